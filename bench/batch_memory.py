#!/usr/bin/env python3
"""The supervisor's memory over batch runs of 1,000, 10,000 and 100,000 small projects with
--jobs 8 on tmpfs: its peak (VmHWM of the kpj5host process started, not of its workers) must
stay flat, at most 40 MB at 100,000 projects. Also runs of one process (--jobs 1), whose peak
holds one project's models too. The peak is read from /proc every few milliseconds while the
process runs and, exactly, once more as it exits: the process is traced for its exit alone
(ptrace's exit stop, before its memory goes), which changes nothing of what it does.

The sets are a few hundred generated projects (and a few of the demo set's, so that reports
and problems are written too) hard-linked under many names, 100 to a folder: writing 100,000
with kpj5samples would take over twenty minutes.

usage: batch_memory.py BENCH_BIN_DIR
Environment (optional): MEMORY_SIZES (default "1000 10000 100000"), MEMORY_ONE_SIZES (the
sizes run with --jobs 1, default "1000 10000"), MEMORY_GOAL_MB (default 40), BASELINE_BIN
(the bin folder of an earlier build: its peaks beside).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import ctypes
import threading
import time

PTRACE_CONT, PTRACE_SEIZE, PTRACE_O_TRACEEXIT, PTRACE_EVENT_EXIT = 7, 0x4206, 0x40, 6
LIBC = ctypes.CDLL(None, use_errno=True)
LIBC.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]

SOURCES = 300  # projects written by kpj5samples
DEMO = ['单位工程/03-商业综合体-总价异常.KPJ5', '单位工程/04-地下车库-缺少工程造价.DWR3',
        '打不开的工程/09-仓库-文件已损坏.KPJ5']


def make_set(sources, demo, folder, count):
    """`count` projects below `folder`: hard links to the sources, a demo project every 997th."""
    for i in range(count):
        sub = os.path.join(folder, '批量工程', '%04d' % (i // 100))
        if i % 100 == 0:
            os.makedirs(sub)
        source = demo[(i // 997) % len(demo)] if i % 997 == 996 else sources[i % len(sources)]
        os.link(source, os.path.join(sub, '工程%06d%s' % (i + 1, os.path.splitext(source)[1])))


def high_water(pid):
    """VmHWM of the process in KiB; 0 when it has none (any more)."""
    try:
        with open('/proc/%d/status' % pid) as f:
            for line in f:
                if line.startswith('VmHWM:'):
                    return int(line.split()[1])
    except OSError:
        pass  # gone between the look and the read
    return 0


def peak_of(command, env, errors):
    """Runs the command (its standard error into the file `errors`); its exit code, seconds and
    peak resident memory (MB) as the system keeps it for that process alone."""
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=errors)
    pid = process.pid
    peak = [0]
    ended = threading.Event()

    def poll():
        while not ended.is_set():
            peak[0] = max(peak[0], high_water(pid))
            time.sleep(0.005)
    watcher = threading.Thread(target=poll)
    watcher.start()
    # Traced for its exit only: stopped there, its peak is read, and it goes on; every signal it
    # gets is handed on as it came. Without the tracing (not allowed here) the polls tell.
    traced = LIBC.ptrace(PTRACE_SEIZE, pid, None, ctypes.c_void_p(PTRACE_O_TRACEEXIT)) == 0
    code = None
    while code is None:
        _, status = os.waitpid(pid, 0)
        if os.WIFEXITED(status):
            code = os.WEXITSTATUS(status)
        elif os.WIFSIGNALED(status):
            code = 128 + os.WTERMSIG(status)
        elif os.WIFSTOPPED(status):
            signal_number = os.WSTOPSIG(status)
            if status >> 16 == PTRACE_EVENT_EXIT:
                peak[0] = max(peak[0], high_water(pid))
                signal_number = 0
            elif status >> 16:
                signal_number = 0  # another event's stop, no signal
            LIBC.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(signal_number))
    process.returncode = code
    ended.set()
    watcher.join()
    if not traced:
        print('  (not traced: the peaks are polled only)', flush=True)
    return code, time.monotonic() - started, peak[0] / 1024


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build-bench/bin')
    sizes = [int(n) for n in os.environ.get('MEMORY_SIZES', '1000 10000 100000').split()]
    one_sizes = [int(n) for n in os.environ.get('MEMORY_ONE_SIZES', '1000 10000').split()]
    goal = float(os.environ.get('MEMORY_GOAL_MB', '40'))
    baseline = os.environ.get('BASELINE_BIN')
    builds = [('this build', bin_dir)] + ([('earlier build', os.path.abspath(baseline))] if baseline else [])
    root = '/dev/shm' if os.path.isdir('/dev/shm') else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix='kpj5-memory-bench.', dir=root)
    try:
        temp = os.path.join(work, 'tmp')
        os.makedirs(temp, mode=0o700)
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env.update(TMPDIR=temp, QT_QPA_PLATFORM='offscreen')
        samples = os.path.join(bin_dir, 'kpj5samples')
        generated, demo = os.path.join(work, 'generated'), os.path.join(work, 'demo')
        print('writing %d projects and the demo set ...' % SOURCES, flush=True)
        subprocess.run([samples, generated, '--projects', str(SOURCES), '--records', '1'], check=True,
                       capture_output=True, env=env)
        subprocess.run([samples, demo], check=True, capture_output=True, env=env)
        sources = sorted(os.path.join(base, name) for base, _, names in os.walk(generated)
                         for name in names if name != 'kpj5samples.manifest')
        demo_files = [os.path.join(demo, name) for name in DEMO]
        sets = {}
        for count in sorted(set(sizes) | set(one_sizes)):
            sets[count] = os.path.join(work, 'set-%d' % count)
            make_set(sources, demo_files, sets[count], count)
        empty = os.path.join(work, 'empty')
        os.makedirs(empty)

        def run(host_bin, projects, jobs):
            reports = os.path.join(work, 'reports')
            shutil.rmtree(reports, ignore_errors=True)
            os.makedirs(reports)
            command = [os.path.join(host_bin, 'kpj5host'), '--run-tool', '--projects', projects, '--reports',
                       reports, '--progress', 'never', '--quiet', '--jobs', str(jobs)]
            with open(os.path.join(work, 'stderr'), 'w+') as errors:
                code, seconds, peak = peak_of(command, env, errors)
                if code not in (0, 4, 5):
                    errors.seek(0)
                    sys.exit('the run failed: exit %d\n%s' % (code, errors.read()[-2000:]))
            return seconds, peak

        results = {}
        for label, host_bin in builds:
            for jobs, counts in ((8, sizes), (1, one_sizes)):
                if not counts:
                    continue
                print('\n%s, --jobs %d: the supervisor\'s peak resident memory' % (label, jobs))
                print('  projects   seconds   peak MB')
                seconds, peak = run(host_bin, empty, jobs)
                print('  %8d  %8.1f  %8.1f' % (0, seconds, peak), flush=True)
                for count in counts:
                    seconds, peak = run(host_bin, sets[count], jobs)
                    results[(label, jobs, count)] = peak
                    print('  %8d  %8.1f  %8.1f' % (count, seconds, peak), flush=True)
        largest = max(sizes) if sizes else None
        met = True
        if largest:
            peak = results[('this build', 8, largest)]
            smallest = results[('this build', 8, min(sizes))]
            met = peak <= goal
            print('\ngoal: at most %.0f MB at %d projects with --jobs 8 (%.1f MB at %d): %.1f MB, %s' % (
                goal, largest, smallest, min(sizes), peak, 'met' if met else 'MISSED'))
        return 0 if met else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())

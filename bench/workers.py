#!/usr/bin/env python3
"""Batch runs with worker processes: 1,000 generated projects with --jobs 1, 2, 4 and 8, pinned
to the cores of WORKERS_CPUS (taskset -c, default 0-3) and unpinned, on tmpfs. Prints the min
and median seconds of the rounds of each, the speedup over --jobs 1 (of the mins and of the
medians) against its goal (at least 3.3 x with 4 jobs on 4 cores, at least 0.85 x N up to the
number of cores), and the peak memory of the largest process of a run (supervisor or worker)
for 250 and for 1,000 projects, which must stay flat (goal: at most 10 % more). With
BASELINE_BIN (the bin folder of an earlier build) it also times that build's run of one
process against --jobs 1 of this one (goal: within 2 %). Each goal is met or missed by the
medians; the exit status is 1 when one is missed.

usage: workers.py BENCH_BIN_DIR
Environment (optional): WORKERS_PROJECTS (default 1000), WORKERS_ROUNDS (default 3),
WORKERS_CPUS (default 0-3: any list taskset takes, such as 4-7 or 0,2,8-11), BASELINE_BIN.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def parse_cpu_list(text):
    """The cores of a CPU list as taskset takes it ("0-3", "1,4-7", "0-11:2")."""
    cores = set()
    for part in text.split(','):
        part = part.strip()
        if not part:
            continue
        span, _, stride = part.partition(':')
        first, _, last = span.partition('-')
        try:
            low = int(first)
            high = int(last) if last else low
            step = int(stride) if stride else 1
        except ValueError:
            sys.exit('WORKERS_CPUS: not a CPU list: %r' % text)
        if low > high or step < 1:
            sys.exit('WORKERS_CPUS: not a CPU list: %r' % text)
        cores.update(range(low, high + 1, step))
    if not cores:
        sys.exit('WORKERS_CPUS: no core in %r' % text)
    return cores


def verdict(met):
    return 'met' if met else 'MISSED'


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build-bench/bin')
    projects = int(os.environ.get('WORKERS_PROJECTS', '1000'))
    rounds = int(os.environ.get('WORKERS_ROUNDS', '3'))
    cpus = os.environ.get('WORKERS_CPUS', '0-3')
    # Only the cores of the list that this process may run on take part.
    pinned_cores = len(os.sched_getaffinity(0) & parse_cpu_list(cpus))
    if pinned_cores == 0:
        sys.exit('WORKERS_CPUS: none of %s is available here' % cpus)
    cores = len(os.sched_getaffinity(0))
    root = '/dev/shm' if os.path.isdir('/dev/shm') else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix='kpj5-workers-bench.', dir=root)
    try:
        temp = os.path.join(work, 'tmp')
        os.makedirs(temp, mode=0o700)
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env.update(TMPDIR=temp, QT_QPA_PLATFORM='offscreen')
        folder = os.path.join(work, 'projects')
        print('writing %d projects ...' % projects, flush=True)
        subprocess.run([os.path.join(bin_dir, 'kpj5samples'), folder, '--projects', str(projects)],
                       check=True, capture_output=True)
        os.remove(os.path.join(folder, 'kpj5samples.manifest'))
        quarter = os.path.join(work, 'quarter')
        os.makedirs(quarter)
        files = sorted(os.path.join(base, name) for base, _, names in os.walk(folder) for name in names)
        for path in files[:projects // 4]:
            os.link(path, os.path.join(quarter, os.path.basename(path)))

        def run(jobs, pinned, source=folder, host_bin=bin_dir):
            reports = os.path.join(work, 'reports')
            shutil.rmtree(reports, ignore_errors=True)
            os.makedirs(reports)
            timing = os.path.join(work, 'time')
            command = ['/usr/bin/time', '-f', '%e %M', '-o', timing,
                       os.path.join(host_bin, 'kpj5host'), '--run-tool', '--projects', source, '--reports',
                       reports, '--progress', 'never', '--quiet', '--jobs', str(jobs)]
            if host_bin != bin_dir:
                command = command[:-2]  # an earlier build knows no --jobs
            if pinned:
                command = ['taskset', '-c', cpus] + command
            status = subprocess.run(command, env=env, stdin=subprocess.DEVNULL).returncode
            if status not in (0, 4, 5):
                sys.exit('the run failed: exit %d' % status)
            with open(timing) as f:
                wall, peak = f.read().split()
            return float(wall), int(peak) / 1024

        def rounds_of(jobs, pinned, **kw):
            """(min, median) of the seconds and of the peak memory over the rounds."""
            runs = [run(jobs, pinned, **kw) for _ in range(rounds)]
            walls = [wall for wall, _ in runs]
            peaks = [peak for _, peak in runs]
            return (min(walls), statistics.median(walls)), (min(peaks), statistics.median(peaks))

        failed = False
        for pinned in (True, False):
            usable = pinned_cores if pinned else cores
            print('\n%s (%d cores): %d projects, %d rounds' % (
                'pinned to ' + cpus if pinned else 'unpinned', usable, projects, rounds))
            print('  jobs   min s  median s   speedup min  median   goal')
            one = None
            for jobs in (1, 2, 4, 8):
                (fast, middle), _ = rounds_of(jobs, pinned)
                one = one or (fast, middle)
                speedup = (one[0] / fast, one[1] / middle)
                goal = (3.3 if jobs == 4 and pinned and usable == 4 else 0.85 * jobs) if 1 < jobs <= usable else None
                line = '  %4d  %6.2f  %8.2f   %6.2fx  %6.2fx' % (jobs, fast, middle, speedup[0], speedup[1])
                if goal is not None:
                    line += '   >= %.2f %s' % (goal, verdict(speedup[1] >= goal))
                    failed = failed or speedup[1] < goal
                print(line, flush=True)
        print('\npeak memory of the largest process, --jobs 4 (min and median of %d rounds):' % rounds)
        _, small = rounds_of(4, False, source=quarter)
        _, large = rounds_of(4, False)
        growth = 100 * (large[1] / small[1] - 1)
        print('  %5d projects: %.1f MB  %.1f MB\n  %5d projects: %.1f MB  %.1f MB  (%+.1f %%, goal at most +10 %%: %s)' % (
            projects // 4, small[0], small[1], projects, large[0], large[1], growth, verdict(growth <= 10)))
        failed = failed or growth > 10
        baseline = os.environ.get('BASELINE_BIN')
        if baseline:
            (before_min, before), _ = rounds_of(1, True, host_bin=os.path.abspath(baseline))
            (now_min, now), _ = rounds_of(1, True)
            change = 100 * (now / before - 1)
            print('\n--jobs 1 against the earlier build, pinned: min %.2f s against %.2f s, median %.2f s against '
                  '%.2f s: %+.1f %% (goal within 2 %%: %s)' % (now_min, before_min, now, before, change,
                                                            verdict(change <= 2)))
            failed = failed or change > 2
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())

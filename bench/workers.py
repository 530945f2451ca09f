#!/usr/bin/env python3
"""Batch runs with worker processes: 1,000 generated projects with --jobs 1, 2, 4 and 8, pinned
to four cores (taskset -c 0-3) and unpinned, on tmpfs. Prints the fastest of the rounds of
each, its speedup over --jobs 1 against its goal (at least 3.3 x with 4 jobs on 4 cores, at
least 0.85 x N up to the number of cores), and the peak memory of the largest process of a
run (supervisor or worker) for 250 and for 1,000 projects, which must stay flat. With
BASELINE_BIN (the bin folder of an earlier build) it also times that build's run of one
process against --jobs 1 of this one (goal: within 2 %).

usage: workers.py BENCH_BIN_DIR
Environment (optional): WORKERS_PROJECTS (default 1000), WORKERS_ROUNDS (default 3),
WORKERS_CPUS (default 0-3), BASELINE_BIN.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build-bench/bin')
    projects = int(os.environ.get('WORKERS_PROJECTS', '1000'))
    rounds = int(os.environ.get('WORKERS_ROUNDS', '3'))
    cpus = os.environ.get('WORKERS_CPUS', '0-3')
    pinned_cores = len(os.sched_getaffinity(0) & set(range(0, 4))) if cpus == '0-3' else None
    cores = os.cpu_count()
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

        def fastest(jobs, pinned, **kw):
            return min(run(jobs, pinned, **kw) for _ in range(rounds))

        failed = False
        for pinned in (True, False):
            usable = pinned_cores if pinned else cores
            print('\n%s (%d cores): %d projects, fastest of %d' % (
                'pinned to ' + cpus if pinned else 'unpinned', usable, projects, rounds))
            print('  jobs   seconds   speedup   goal')
            one = None
            for jobs in (1, 2, 4, 8):
                wall, _ = fastest(jobs, pinned)
                one = one or wall
                speedup = one / wall
                goal = (3.3 if jobs == 4 and pinned and usable == 4 else 0.85 * jobs) if 1 < jobs <= usable else None
                verdict = '' if goal is None else ('  >= %.2f ok' % goal if speedup >= goal else '  >= %.2f MISSED' % goal)
                failed = failed or (goal is not None and speedup < goal)
                print('  %4d  %8.2f   %6.2fx%s' % (jobs, wall, speedup, verdict), flush=True)
        print('\npeak memory of the largest process, --jobs 4:')
        small = fastest(4, False, source=quarter)[1]
        large = fastest(4, False)[1]
        print('  %5d projects: %.1f MB\n  %5d projects: %.1f MB  (%+.1f %%)' % (
            projects // 4, small, projects, large, 100 * (large / small - 1)))
        baseline = os.environ.get('BASELINE_BIN')
        if baseline:
            before = fastest(1, True, host_bin=os.path.abspath(baseline))[0]
            now = fastest(1, True)[0]
            ratio = now / before
            print('\n--jobs 1 against the earlier build, pinned: %.2f s against %.2f s: %+.1f %% (goal within 2 %%)' % (
                now, before, 100 * (ratio - 1)))
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""How batch runs scale with worker processes: --jobs N pinned to N cores against --jobs 1 on
one core, for N = 2, 4 and 8 (as many as WORKERS_CPUS holds), on 1,000 small generated projects
and on 10,000 (the 1,000 linked under ten folders), on tmpfs; and against GNU parallel running N
shards of --jobs 1 and the merge of their report folders. Prints per run the median seconds of
the rounds, the speedup over --jobs 1 against its goal (at least 0.9 x N), how far ahead of GNU
parallel it is, the kernel's share of the CPU time and the cores left idle. With BASELINE_BIN
(the bin folder of an earlier build) that build runs beside this one, round by round, so that
before and after are measured together. The exit status is 1 when a goal is missed.

usage: workers_scaling.py BENCH_BIN_DIR
Environment (optional): WORKERS_CPUS (default 0-7), WORKERS_ROUNDS (default 3),
WORKERS_SETS (default 1000,10000), BASELINE_BIN.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from workers import parse_cpu_list, verdict


def link_copies(source, target, copies):
    """`copies` folders below `target`, each holding every file of `source` (hard links)."""
    files = sorted(os.path.join(base, name) for base, _, names in os.walk(source) for name in names)
    for copy in range(copies):
        for path in files:
            place = os.path.join(target, 'c%02d' % copy, os.path.relpath(path, source))
            os.makedirs(os.path.dirname(place), exist_ok=True)
            os.link(path, place)


class Runner:
    def __init__(self, work, env):
        self.work, self.env = work, env

    def timed(self, command, cores):
        """Seconds of wall, user and system time of `command` pinned to `cores`."""
        timing = os.path.join(self.work, 'time')
        full = ['taskset', '-c', ','.join(map(str, cores)), '/usr/bin/time', '-f', '%e %U %S', '-o', timing]
        status = subprocess.run(full + command, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL).returncode
        if status not in (0, 4, 5):
            sys.exit('the run failed (exit %d): %s' % (status, ' '.join(command)))
        with open(timing) as f:
            return tuple(float(v) for v in f.read().split()[-3:])

    def fresh(self, name):
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def host(self, bin_dir, projects, jobs, cores, baseline):
        reports = self.fresh('reports')
        command = [os.path.join(bin_dir, 'kpj5host'), '--run-tool', '--projects', projects, '--reports', reports,
                   '--progress', 'never', '--quiet']
        if jobs > 1 or not baseline:
            command += ['--jobs', str(jobs)]
        return self.timed(command, cores)

    def parallel(self, bin_dir, projects, shards, cores):
        """GNU parallel: the shards side by side, each in one process, then their merge."""
        host = os.path.join(bin_dir, 'kpj5host')
        folders = [self.fresh('shard%d' % k) for k in range(1, shards + 1)]
        run = subprocess.list2cmdline([host, '--run-tool', '--projects', projects, '--progress', 'never',
                                       '--quiet', '--reports']) + ' {1} --shard {2}/%d' % shards
        script = ('parallel --will-cite -j %d --link %s ::: %s ::: %s; test $? -le 5 && %s' % (
            shards, subprocess.list2cmdline([run]), ' '.join(folders), ' '.join(map(str, range(1, shards + 1))),
            subprocess.list2cmdline([host, '--progress', 'never', '--quiet', '--merge-reports',
                                     self.fresh('merged')] + folders)))
        return self.timed(['sh', '-c', script], cores)


def main():
    bin_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build-bench/bin')
    baseline = os.environ.get('BASELINE_BIN')
    baseline = os.path.abspath(baseline) if baseline else None
    rounds = int(os.environ.get('WORKERS_ROUNDS', '3'))
    cores = sorted(os.sched_getaffinity(0) & parse_cpu_list(os.environ.get('WORKERS_CPUS', '0-7')))
    sets = [int(n) for n in os.environ.get('WORKERS_SETS', '1000,10000').split(',')]
    if shutil.which('parallel') is None:
        sys.exit('GNU parallel is needed (apt-get install parallel)')
    root = '/dev/shm' if os.path.isdir('/dev/shm') else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix='kpj5-scaling-bench.', dir=root)
    failed = False
    try:
        temp = os.path.join(work, 'tmp')
        os.makedirs(temp, mode=0o700)
        env = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        env.update(TMPDIR=temp, QT_QPA_PLATFORM='offscreen')
        runner = Runner(work, env)
        base = os.path.join(work, 'p1000')
        print('writing 1,000 projects ...', flush=True)
        subprocess.run([os.path.join(bin_dir, 'kpj5samples'), base, '--projects', '1000'], check=True,
                       capture_output=True)
        os.remove(os.path.join(base, 'kpj5samples.manifest'))
        builds = [('this build', bin_dir, False)] + ([('earlier build', baseline, True)] if baseline else [])
        widths = [n for n in (2, 4, 8) if n <= len(cores)]
        for count in sets:
            projects = base if count == 1000 else os.path.join(work, 'p%d' % count)
            if count != 1000:
                link_copies(base, projects, count // 1000)
            # name -> samples of (wall, user, system), the builds and the kinds taking turns
            samples = {}
            for _ in range(rounds):
                for label, build, old in builds:
                    samples.setdefault((label, 1), []).append(runner.host(build, projects, 1, cores[:1], old))
                    for n in widths:
                        samples.setdefault((label, n), []).append(runner.host(build, projects, n, cores[:n], old))
                for n in widths:
                    samples.setdefault(('parallel', n), []).append(runner.parallel(bin_dir, projects, n, cores[:n]))
            median = {key: tuple(statistics.median(s[i] for s in values) for i in range(3))
                      for key, values in samples.items()}
            print('\n%d projects, %d rounds (median seconds):' % (count, rounds))
            print('  build           jobs  cores   wall s  speedup  goal          vs parallel  kernel  idle')
            for label, _, _ in builds:
                one = median[(label, 1)][0]
                for n in [1] + widths:
                    wall, user, system = median[(label, n)]
                    line = '  %-14s %5d %6d %8.2f' % (label, n, n, wall)
                    cpu = user + system
                    share = 100 * system / cpu if cpu else 0
                    idle = 100 * max(0.0, 1 - cpu / (wall * n)) if wall else 0
                    if n > 1:
                        speedup = one / wall
                        goal = 0.9 * n
                        ahead = 100 * (median[('parallel', n)][0] / wall - 1)
                        line += '  %6.2fx  >= %4.2f %-6s  %+6.1f %%' % (speedup, goal, verdict(speedup >= goal), ahead)
                        if label == 'this build':
                            failed = failed or speedup < goal or ahead <= 0
                    else:
                        line += ' ' * 40
                    print(line + '  %5.1f %%  %4.1f %%' % (share, idle), flush=True)
            for n in widths:
                print('  GNU parallel   %5d %6d %8.2f  (%d shards of --jobs 1 and their merge)' % (
                    n, n, median[('parallel', n)][0], n))
            if count != 1000:
                shutil.rmtree(projects, ignore_errors=True)
        return 1 if failed else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())

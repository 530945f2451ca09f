#!/usr/bin/env python3
"""Runs that choose what they run, tell their progress to programs and take their shard from
the CI's variables, with the built host, against one run over the whole project folder:

  select   --only and --exclude (against Python's fnmatch, case ignored), --rerun-failed (the
           lone run's problem projects), each project's record the lone run's; what is no
           results file refused alike by --rerun-failed, --shard-by-time and --baseline, naming
           it (exit 1); --resume refusing another selection, naming it
  maxfail  --max-fail N: no project after the Nth problem, the rest not run (exit 5), with one
           process and with workers; resumed without it, the tree is the lone run's
  json     --progress json: JSON Lines on standard output read with Python's json
  auto     --shard auto from each engine's variables (and auto/N), merged: the lone run's tree;
           no variable set is an error naming them
  time     --shard-by-time: contiguous slices of about equal seconds of an earlier results.json
           whose times are set here, merged: the lone run's tree; shards of other times refused

usage: select_runs.py --bin BIN_DIR [--only NAME]
"""
import argparse
import fnmatch
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import scale_runs as scale
from scale_runs import check, read_bytes, snapshot, same_tree

VARIABLES = ('TEST_SHARD_INDEX', 'TEST_TOTAL_SHARDS', 'TEST_SHARD_STATUS_FILE', 'CI_NODE_INDEX', 'CI_NODE_TOTAL',
             'JOB_COMPLETION_INDEX', 'SLURM_ARRAY_TASK_ID', 'SLURM_ARRAY_TASK_COUNT', 'SLURM_ARRAY_TASK_MIN',
             'SLURM_ARRAY_TASK_STEP')


def clean_env(**variables):
    env = {k: v for k, v in os.environ.items() if k not in VARIABLES}
    env.update(variables)
    return env


def run(*arguments, env=None, progress='never'):
    return subprocess.run([scale.HOST, '--progress', progress, *arguments], capture_output=True, text=True,
                          env=env or clean_env())


def results(reports):
    with open(os.path.join(reports, '升级报告', 'results.json'), encoding='utf-8') as f:
        return json.load(f)


def records(reports):
    """The projects of results.json by path, without their seconds."""
    return {p['path']: {k: v for k, v in p.items() if k != 'seconds'} for p in results(reports)['projects']}


def header(reports):
    with open(os.path.join(reports, '升级报告', 'run-journal.log'), 'rb') as f:
        first = f.readline().decode()
    return dict(field.split('=', 1) for field in first.rstrip('\n').split('\t')[1:])


class Setup:
    def __init__(self, bin_dir, work, passwords):
        self.work = work
        self.passwords = passwords
        self.projects = os.path.join(work, 'projects')
        os.makedirs(work)
        scale.make_projects(bin_dir, self.projects, 1)
        # Into the folder that the runs compared with it write too: the results name it.
        out = self.fresh('out')
        result = run(*self.args(out))
        self.status = result.returncode
        self.told = result.stderr
        self.reference = snapshot(out)
        self.lone = os.path.join(work, 'lone')
        shutil.move(out, self.lone)
        self.records = records(self.lone)
        self.order = [p['path'] for p in results(self.lone)['projects']]

    def args(self, reports, *extra):
        return ['--run-tool', '--quiet', '--projects', self.projects, '--reports', reports,
                '--password-file', self.passwords] + list(extra)

    def fresh(self, name):
        folder = os.path.join(self.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder


def selected(paths, only, exclude):
    """What the globs select, as Python's fnmatch (without its own "[!...]" quirks) reads them,
    case ignored."""
    def match(pattern, path):
        return re.match(fnmatch.translate(pattern), path, re.IGNORECASE | re.DOTALL) is not None
    return [p for p in paths if (not only or any(match(g, p) for g in only)) and not any(match(g, p) for g in exclude)]


def case_select(s):
    table = [
        (['d1/*'], []),
        (['*.kpj5'], ['*/打不开的工程/*']),
        (['D2/单位工程/0[1-5]*', 'b00/*'], ['*B00/批量工程/?0*']),
        ([], ['d1/*', 'b*']),
    ]
    for only, exclude in table:
        out = s.fresh('select')
        arguments = [a for g in only for a in ('--only', g)] + [a for g in exclude for a in ('--exclude', g)]
        result = run(*s.args(out, *arguments))
        want = selected(s.order, only, exclude)
        check(want, 'the globs %s %s select something' % (only, exclude))
        got = results(out)
        check([p['path'] for p in got['projects']] == want,
              '--only %s --exclude %s runs what fnmatch selects, in the run\'s order' % (only, exclude))
        check(all(records(out)[p] == s.records[p] for p in want), 'each selected project\'s record is the lone run\'s')
        check(got['run']['selection'] == {'only': only, 'exclude': exclude, 'rerunFailed': None},
              'results.json names the selection (%s)' % got['run'].get('selection'))
        check(header(out).get('listed') == str(len(want)), 'the journal lists the selected projects alone')
        expected = 5 if any(s.records[p]['outcome'] in ('opening-error', 'skipped', 'failed') for p in want) else \
            4 if any(s.records[p]['outcome'] in ('abnormal', 'no-total') for p in want) else 0
        check(result.returncode == expected, 'a selected run ends by its own projects (%d, %d)'
              % (result.returncode, expected))

    # The problem projects of the lone run, from its report folder or its results.json.
    problems = [p for p in s.order if s.records[p]['outcome'] not in ('equal', 'within-tolerance')]
    for source in (s.lone, os.path.join(s.lone, '升级报告', 'results.json')):
        out = s.fresh('rerun')
        result = run(*s.args(out, '--rerun-failed', source))
        check([p['path'] for p in results(out)['projects']] == problems,
              '--rerun-failed %s runs the problem projects alone' % source)
        check(all(records(out)[p] == s.records[p] for p in problems), 'each rerun project\'s record is the lone run\'s')
        rerun = results(out)['run']['selection']['rerunFailed']
        check(rerun == {'file': os.path.join(s.lone, '升级报告', 'results.json'), 'projects': len(problems)},
              'results.json names the rerun (%s)' % rerun)
        check(result.returncode == s.status, '--rerun-failed ends as the lone run (%d)' % result.returncode)
    # With --only too: both choose.
    out = s.fresh('rerun')
    run(*s.args(out, '--rerun-failed', s.lone, '--only', 'd2/*'))
    check([p['path'] for p in results(out)['projects']] == [p for p in problems if p.startswith('d2/')],
          '--rerun-failed and --only choose together')
    # What is no results file of ours, or none at all, is refused before anything is written,
    # naming it as what it was given as: exit 1, nothing ran, whichever option read it.
    foreign = os.path.join(s.work, 'foreign.json')
    missing = os.path.join(s.work, 'none.json')
    empty = s.fresh('no-results')
    options = ((['--rerun-failed'], '--rerun-failed 指定的上次结果'),
               (['--shard', '1/2', '--shard-by-time'], '--shard-by-time 指定的上次结果'),
               (['--baseline'], '基线'))
    for content, what, refusal in (
            ('{"schema": "junit/1", "run": {}, "projects": []}', 'another schema', '[%s]不是升级测试的结果文件：格式为 junit/1'),
            ('not json', 'not JSON', '[%s]不是升级测试的结果文件：应为“{”（第 0 字节）'),
            ('{"schema": "kpj5-upgrade-test-results/1", "run": {}, "projects": [{"path": "a"}]}', 'a project cut',
             '[%s]不是升级测试的结果文件：工程缺少 path 或 outcome'),
            (None, 'no file', '[%s]不存在'),
            (None, 'a folder without one', '[%s]中没有结果文件 results.json')):
        given = foreign if content is not None else missing if what == 'no file' else empty
        if content is not None:
            with open(foreign, 'w') as f:
                f.write(content)
        for option, word in options:
            out = s.fresh('refused')
            result = run(*s.args(out, *option, given))
            check(result.returncode == 1 and word + refusal % given in result.stderr,
                  '%s of %s is refused naming it (%d, %s)' % (option[-1], what, result.returncode, result.stderr))
            check(os.listdir(out) == [], 'a refused run writes nothing')
    # Its own report tree, which the run deletes, is refused too.
    result = run(*s.args(s.lone, '--rerun-failed', s.lone))
    check(result.returncode == 3 and '运行开始时会删除或改写它' in result.stderr,
          'a rerun of the run\'s own tree is refused (%s)' % result.stderr)
    check(snapshot(s.lone) == s.reference, 'the refusal touches nothing')

    # --resume of another selection is refused, naming what differs; the same one goes on.
    out = s.fresh('resume')
    base = s.args(out, '--only', 'd1/*', '--exclude', '*.WNX2')
    run(*base)
    before = snapshot(out)
    for extra, message in [(['--only', 'd1/*'], '--exclude 的模式不同（日志中为[*.WNX2]，这次为[无]）'),
                           (['--only', 'd2/*', '--exclude', '*.WNX2'], '--only 的模式不同（日志中为[d1/*]，这次为[d2/*]）'),
                           (['--only', 'd1/*', '--exclude', '*.WNX2', '--rerun-failed', s.lone],
                            '--rerun-failed 的工程不同（日志中为[不重跑]')]:
        result = run(*s.args(out, *extra), '--resume')
        check(result.returncode == 3 and message in result.stderr,
              'a resume with %s is refused naming it (%d, %s)' % (extra, result.returncode, result.stderr))
    check(snapshot(out) == before, 'refused resumes touch nothing')
    result = run(*base, '--resume')
    check(result.returncode in (0, 4, 5) and snapshot(out) == before, 'the same selection resumes (%s)' % result.stderr)
    # The whole run resumed with a selection is another run too.
    result = run(*s.args(s.lone, '--only', '*'), '--resume')
    check(result.returncode == 3 and '--only 的模式不同（日志中为[无]，这次为[*]）' in result.stderr,
          'a whole run resumed with --only is refused (%s)' % result.stderr)


def case_maxfail(s):
    problems = [i for i, p in enumerate(s.order) if s.records[p]['outcome'] not in ('equal', 'within-tolerance')]
    limit = 3
    stop = problems[limit - 1] + 1  # one process: the projects up to the third problem
    for jobs in ('1', '3'):
        out = s.fresh('out')
        result = run(*s.args(out, '--max-fail', str(limit), '--jobs', jobs))
        got = results(out)
        done = [p['path'] for p in got['projects']]
        check(result.returncode == 5, '--max-fail ends with 5 (%d, jobs %s)' % (result.returncode, jobs))
        check(got['run']['complete'] is False and got['run']['maxFail'] == limit and got['run']['summary'] is None,
              'results.json tells the run that --max-fail stopped')
        check(done + got['run']['notRun'] == s.order, 'the projects run and not run are the run\'s, in order')
        check(sum(1 for p in got['projects'] if p['outcome'] not in ('equal', 'within-tolerance')) >= limit,
              'the run had its problem projects')
        if jobs == '1':
            check(done == s.order[:stop], 'no project starts after the third problem (%d, %d)' % (len(done), stop))
        else:
            # The workers' projects in flight finish; no other starts.
            check(stop <= len(done) <= stop + 2, 'with workers at most those in flight finish (%d, %d)'
                  % (len(done), stop))
        check(all(records(out)[p] == s.records[p] for p in done), 'each project run has the lone run\'s record')
        with open(os.path.join(out, '升级报告', 'results.xml'), encoding='utf-8') as f:
            xml = f.read()
        check(xml.count('type="not-run"') == len(got['run']['notRun']) and '<property name="maxFail" value="3"/>' in xml,
              'results.xml lists the projects not run')
        check('finished\t' not in read_bytes(os.path.join(out, '升级报告', 'run-journal.log')).decode(),
              'the journal does not say finished')
        resumed = run(*s.args(out), '--resume')
        check(resumed.returncode == s.status, 'resumed without --max-fail, the run ends as the lone run (%d, %s)'
              % (resumed.returncode, resumed.stderr))
        same_tree(out, s.reference, '--max-fail stopped and resumed (jobs %s)' % jobs)


def events(stdout):
    lines = stdout.splitlines()
    parsed = [json.loads(line) for line in lines]
    check(all(isinstance(e, dict) and isinstance(e.get('type'), str) and
              re.fullmatch(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d', e.get('time', '')) for e in parsed),
          'every event is an object with a type and a time')
    return parsed


def case_json(s):
    for jobs in ('1', '2'):
        out = s.fresh('json')
        result = run(*s.args(out, '--jobs', jobs), progress='json')
        check(result.returncode == s.status, '--progress json ends as the lone run (%d)' % result.returncode)
        got = events(result.stdout)
        types = [e['type'] for e in got]
        check(types[0] == 'run-start' and types[-1] == 'run-end', 'the run starts and ends the events')
        check(got[0]['projects'] == len(s.order), 'the run start has the count')
        starts = [e for e in got if e['type'] == 'project-start']
        ends = [e for e in got if e['type'] == 'project-end']
        check(sorted(e['path'] for e in starts) == sorted(s.order) == sorted(e['path'] for e in ends),
              'every project starts and ends once')
        check(sorted(e['index'] for e in starts) == list(range(1, len(s.order) + 1)) and
              all(e['count'] == len(s.order) for e in starts), 'the starts count the run\'s projects')
        workers = {e['worker'] for e in starts}
        check(workers == ({0} if jobs == '1' else {1, 2}), 'the starts name their worker (%s, jobs %s)' % (workers, jobs))
        for e in ends:
            check(e['outcome'] == s.records[e['path']]['outcome'] and isinstance(e['seconds'], (int, float)),
                  'a project end has its outcome and seconds')
        first_end = {e['path']: i for i, e in reversed(list(enumerate(got))) if e['type'] == 'project-end'}
        first_start = {e['path']: i for i, e in reversed(list(enumerate(got))) if e['type'] == 'project-start'}
        check(all(first_start[p] < first_end[p] for p in s.order), 'each project ends after it starts')
        counts = got[-1]['counts']
        check(counts == results(out)['run']['counts'] and got[-1]['complete'] is True,
              'the run end has the counts of results.json')
        # (With workers in the order the projects finish.)
        check(sorted(result.stderr.splitlines()) == sorted(s.told.splitlines()),
              'standard error tells what a run without events tells (%s)' % result.stderr)
    # A resumed run tells the projects taken from its journal as ends of their own.
    journal = os.path.join(out, '升级报告', 'run-journal.log')
    lines = read_bytes(journal).split(b'\n')
    kept = [l for l in lines if not l.startswith(b'finished')]
    cut = [i for i, l in enumerate(kept) if l.startswith(b'end\t')][-3]
    with open(journal, 'wb') as f:
        f.write(b'\n'.join(kept[:cut]) + b'\n')
    resumed = run(*s.args(out), '--resume', progress='json')
    got = events(resumed.stdout)
    check(got[0]['type'] == 'run-start' and got[0]['projects'] == len(s.order) and
          got[0].get('resumed') == len(s.order) - 3, 'the resumed run counts the whole run and what it took: %s' % got[0])
    starts = [e for e in got if e['type'] == 'project-start']
    check(sorted(e['index'] for e in starts) == list(range(len(s.order) - 2, len(s.order) + 1)) and
          all(e['count'] == len(s.order) for e in starts), 'the resumed run\'s starts count the whole run')
    check(sum(1 for e in got if e['type'] == 'project-end' and e.get('resumed')) == len(s.order) - 3,
          'the journal\'s projects are told as resumed ends')


def merge_of(s, out, shards):
    result = subprocess.run([scale.HOST, '--progress', 'never', '--quiet', '--merge-reports', out, *shards],
                            capture_output=True, text=True)
    return result


def case_auto(s):
    sources = [
        ('bazel', 3, lambda k: {'TEST_SHARD_INDEX': str(k - 1), 'TEST_TOTAL_SHARDS': '3'}, 'auto'),
        ('gitlab', 2, lambda k: {'CI_NODE_INDEX': str(k), 'CI_NODE_TOTAL': '2'}, 'auto'),
        ('kubernetes', 3, lambda k: {'JOB_COMPLETION_INDEX': str(k - 1)}, 'auto/3'),
        ('slurm', 2, lambda k: {'SLURM_ARRAY_TASK_ID': str(k), 'SLURM_ARRAY_TASK_COUNT': '2',
                                'SLURM_ARRAY_TASK_MIN': '1'}, 'auto'),
    ]
    for name, count, variables, option in sources:
        shards = []
        for k in range(count, 0, -1):
            folder = s.fresh('%s-%d' % (name, k))
            env = variables(k)
            status = os.path.join(s.work, 'status-%s-%d' % (name, k))
            if name == 'bazel':
                env['TEST_SHARD_STATUS_FILE'] = status
            result = run(*s.args(folder, '--shard', option), env=clean_env(**env))
            check(result.returncode in (0, 4, 5), '%s shard %d runs (%d, %s)' % (name, k, result.returncode, result.stderr))
            check(header(folder)['shard'] == '%d/%d' % (k, count), '%s shard %d is %d/%d (%s)'
                  % (name, k, k, count, header(folder)['shard']))
            if name == 'bazel':
                check(os.path.exists(status), 'the test runner\'s status file is touched')
            shards.append(folder)
        out = s.fresh('out')
        result = merge_of(s, out, shards)
        check(result.returncode == s.status, '%s: the merge ends as the lone run (%d, %s)'
              % (name, result.returncode, result.stderr))
        same_tree(out, s.reference, '%s: the merged shards' % name)
    # Without a variable: an error naming them; a pair half set names its other half.
    for env, message in [({}, 'TEST_SHARD_INDEX/TEST_TOTAL_SHARDS、CI_NODE_INDEX/CI_NODE_TOTAL'),
                         ({'CI_NODE_INDEX': '1'}, '没有设置 CI_NODE_TOTAL'),
                         ({'JOB_COMPLETION_INDEX': '0'}, '请用 --shard auto/N 给出分片数')]:
        folder = s.fresh('auto-refused')
        result = run(*s.args(folder, '--shard', 'auto'), env=clean_env(**env))
        check(result.returncode == 3 and message in result.stderr, '--shard auto with %s is refused (%d, %s)'
              % (env, result.returncode, result.stderr))
        check(os.listdir(folder) == [], 'a refused shard writes nothing')


def expected_bounds(times, count):
    """The slices of equal parts of the time, each bound the nearest project boundary (the
    earlier on a tie): computed here on their own, in whole milliseconds."""
    sums = [0]
    for t in times:
        sums.append(sums[-1] + t)
    whole = sums[-1]
    bounds = [0]
    for k in range(1, count):
        bounds.append(min(range(len(sums)), key=lambda i: (abs(sums[i] * count - whole * k), i)))
    return bounds + [len(times)]


def case_time(s):
    earlier = results(s.lone)
    # The times an earlier run had: the first projects of each set slow, the rest quick; a few
    # projects it did not have (the median stands for them).
    seconds = {}
    for i, path in enumerate(s.order):
        seconds[path] = 30.0 if path.startswith('d1/') else 0.5 + (i % 3)
    earlier['projects'] = [dict(p, seconds=seconds[p['path']]) for p in earlier['projects'] if not p['path'].startswith('b00/批量工程/1')]
    times_file = os.path.join(s.work, 'earlier.json')
    with open(times_file, 'w', encoding='utf-8') as f:
        json.dump(earlier, f, ensure_ascii=False)
    known = sorted(round(p['seconds'] * 1000) for p in earlier['projects'])
    half = len(known) // 2
    median = known[half] if len(known) % 2 else (known[half - 1] + known[half]) // 2
    times = [round(seconds[p] * 1000) if any(q['path'] == p for q in earlier['projects']) else median for p in s.order]
    count = 3
    bounds = expected_bounds(times, count)
    shards = []
    for k in (2, 3, 1):
        folder = s.fresh('time-%d' % k)
        result = run(*s.args(folder, '--shard', '%d/%d' % (k, count), '--shard-by-time', times_file))
        check(result.returncode in (0, 4, 5), 'shard %d by time runs (%s)' % (k, result.stderr))
        check(header(folder)['slice'] == '%d%%7C%d' % (bounds[k - 1], bounds[k]),
              'shard %d takes [%d, %d) (%s)' % (k, bounds[k - 1], bounds[k], header(folder)['slice']))
        shards.append(folder)
    parts = [sum(times[bounds[k]:bounds[k + 1]]) for k in range(count)]
    check(max(parts) - min(parts) <= 2 * max(times), 'the slices take about equal times (%s)' % parts)
    check(bounds != [len(s.order) * k // count for k in range(count + 1)], 'the time slices are not the count slices')
    out = s.fresh('out')
    result = merge_of(s, out, shards)
    check(result.returncode == s.status, 'the shards cut by time merge (%d, %s)' % (result.returncode, result.stderr))
    same_tree(out, s.reference, 'shards cut by time, merged')
    # A shard cut by other times, or by counts, is of another run.
    other = s.fresh('time-other')
    run(*s.args(other, '--shard', '2/3'))
    result = merge_of(s, s.fresh('time-refused'), [shards[2], other, shards[1]])
    check(result.returncode == 3 and '分片方式不同' in result.stderr, 'a shard cut by count is refused (%s)' % result.stderr)
    # Resumed, the same times go on; other times are refused naming the slicing.
    resumed = run(*s.args(shards[0], '--shard', '2/3', '--shard-by-time', times_file), '--resume')
    check(resumed.returncode in (0, 4, 5), 'a shard cut by time resumes (%s)' % resumed.stderr)
    resumed = run(*s.args(shards[0], '--shard', '2/3', '--shard-by-time', s.lone), '--resume')
    check(resumed.returncode == 3 and '分片方式不同' in resumed.stderr, 'a resume by other times is refused (%s)'
          % resumed.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--only')
    options = parser.parse_args()
    scale.HOST = os.path.join(options.bin, 'kpj5host')
    root = tempfile.mkdtemp(prefix='select-runs-')
    try:
        passwords = os.path.join(root, 'passwords')
        with open(os.open(passwords, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write('*\tdemo1234\n')
        setup = Setup(options.bin, os.path.join(root, 'work'), passwords)
        cases = {'select': case_select, 'maxfail': case_maxfail, 'json': case_json, 'auto': case_auto,
                 'time': case_time}
        for name, case in cases.items():
            if options.only and name != options.only:
                continue
            started = time.monotonic()
            case(setup)
            print('%s: %.1f s' % (name, time.monotonic() - started))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    if scale.FAILURES:
        print('%d failures' % len(scale.FAILURES), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Night after night with the host: runs over a folder of demo projects with --history, then
against the last night's results with --baseline and --fail-on new, with a project added, one
removed and known problems (one past its date), a history whose last line a write cut short,
and the refusals of a baseline, a known-problems file and a history that are not ours; each
time the exit code, the closing lines and what results.json, results.xml and the history say.

usage: nightly_runs.py --bin BIN_DIR
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='nightly-')
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
        return condition

    try:
        samples = os.path.join(work, 'samples')
        subprocess.run([os.path.join(options.bin, 'kpj5samples'), samples], check=True, capture_output=True)
        demo = {}
        for folder, _, files in os.walk(samples):
            for name in files:
                demo[name[:3]] = os.path.join(folder, name)
        projects = os.path.join(work, 'projects')
        reports = os.path.join(work, 'reports')
        os.makedirs(reports)
        for number, folder in (('01-', 'a/'), ('03-', 'a/'), ('14-', 'b/')):
            os.makedirs(os.path.join(projects, folder), exist_ok=True)
            shutil.copy(demo[number], os.path.join(projects, folder))
        history = os.path.join(reports, 'history.jsonl')
        run_folder = os.path.join(reports, '升级报告')
        environment = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
        environment['QT_QPA_PLATFORM'] = 'offscreen'

        def night(*extra):
            run = subprocess.run([os.path.join(options.bin, 'kpj5host'), '--run-tool', '--projects', projects,
                                  '--reports', reports, '--progress', 'never', *extra],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, env=environment)
            return run.returncode, run.stderr

        def results():
            with open(os.path.join(run_folder, 'results.json'), encoding='utf-8') as f:
                return json.load(f)

        def history_lines():
            with open(history, encoding='utf-8') as f:
                return [json.loads(line) for line in f]

        # The first night: no baseline; abnormal project 03 fails the run either way.
        status, err = night('--history', history, '--fail-on', 'new')
        check(status == 4, 'night 1: exit %d\n%s' % (status, err))
        check('历史记录：' + history in err, 'night 1: no history line:\n' + err)
        lines = history_lines()
        check(len(lines) == 1 and len(lines[0]['projects']) == 3, 'night 1: history %r' % lines)
        first = results()
        check(all(len(p['sha256'] or '') == 64 for p in first['projects']), 'night 1: no file hashes')
        last_night = os.path.join(work, 'last-night.json')
        shutil.copy(os.path.join(run_folder, 'results.json'), last_night)

        # The second night, nothing changed: the same problem does not fail with --fail-on new.
        status, err = night('--baseline', last_night, '--history', history, '--fail-on', 'new')
        check(status == 0, 'night 2: exit %d\n%s' % (status, err))
        check('与基线相比：新问题 0，问题有变化 0，老问题 1，已修复 0，新工程 0，已消失 0，没有变化 2' in err,
              'night 2: closing lines\n' + err)
        second = results()
        changes = {p['path']: (p['baseline']['change'], p['baseline']['fileChanged']) for p in second['projects']}
        check(changes == {'a/01-住宅楼土建-总价相同.KPJ5': ('unchanged', False),
                          'a/03-商业综合体-总价异常.KPJ5': ('same-problem', False),
                          'b/14-实验小学-总价相同.WNS7': ('unchanged', False)}, 'night 2: %r' % changes)
        check(second['run']['baseline']['counts']['sameProblems'] == 1, 'night 2: run baseline block')
        abnormal = [p for p in second['projects'] if p['outcome'] == 'abnormal'][0]
        check(abnormal['history']['problemSince'] == first['run']['start'] and
              [o for _, o in abnormal['history']['last']] == ['abnormal', 'abnormal'],
              'night 2: history of 03 %r' % abnormal['history'])
        status, _ = night('--baseline', last_night)
        check(status == 4, 'night 2 with --fail-on any: exit %d' % status)
        shutil.copytree(reports, os.path.join(work, 'night-2'), ignore=shutil.ignore_patterns('history.jsonl'))

        # The third night: 09 (damaged) is new, 14 is gone; a write of the history was cut short.
        shutil.copy(demo['09-'], os.path.join(projects, 'a/'))
        os.remove(os.path.join(projects, 'b', os.path.basename(demo['14-'])))
        with open(history, 'a', encoding='utf-8') as f:
            f.write('{"schema": "kpj5-upgrade-test-history/1", "start": "20')
        baseline = os.path.join(work, 'night-2')  # a report folder names its results.json
        status, err = night('--baseline', baseline, '--history', history, '--fail-on', 'new')
        check(status == 5, 'night 3: exit %d\n%s' % (status, err))
        check('最后一行不完整' in err, 'night 3: the torn line is not told:\n' + err)
        check('新问题 1，问题有变化 0，老问题 1，已修复 0，新工程 0，已消失 1，没有变化 1' in err,
              'night 3: closing lines\n' + err)
        lines = history_lines()  # a torn line left in the middle would not read
        check(len(lines) == 3, 'night 3: %d history lines' % len(lines))
        third = results()
        check(third['run']['baseline']['gone'] == ['b/14-实验小学-总价相同.WNS7'], 'night 3: gone %r'
              % third['run']['baseline'])

        # Known problems: the damaged project excused until its date; past it, it counts again.
        known = os.path.join(work, 'known.tsv')
        for expires, fail_on, expected in (('2999-12-31', 'new', 0), ('2999-12-31', 'any', 4),
                                           ('2000-01-01', 'new', 5)):
            with open(known, 'w', encoding='utf-8') as f:
                f.write('# 已知问题\na/09-*\topening-error\t样本文件已损坏\tUPG-9\t%s\n'
                        'nowhere/*\t*\t不匹配\t\t2999-12-31\n' % expires)
            status, err = night('--baseline', baseline, '--known', known, '--fail-on', fail_on)
            check(status == expected, 'known %s %s: exit %d, not %d\n%s' % (expires, fail_on, status, expected, err))
            check('第3行（nowhere/*）没有匹配任何工程' in err, 'known: no warning of the unmatched line\n' + err)
            check(('已于 2000-01-01 过期' in err) == (expires == '2000-01-01'), 'known: expiry warning\n' + err)
            data = results()
            damaged = [p for p in data['projects'] if p['path'].startswith('a/09-')][0]
            check(damaged['known'] and damaged['known']['ticket'] == 'UPG-9' and
                  damaged['known']['expired'] == (expires == '2000-01-01'), 'known: %r' % damaged['known'])
            case = [c for c in ET.parse(os.path.join(run_folder, 'results.xml')).getroot().iter('testcase')
                    if c.get('name').startswith('a/09-')][0]
            tags = [c.tag for c in case if c.tag != 'properties']
            check(tags == (['skipped'] if expires == '2999-12-31' else ['error']), 'known: testcase %r' % tags)

        # What is not ours is refused before anything runs: the report tree stays as it was.
        before = sorted(os.listdir(run_folder))
        damaged_json = os.path.join(work, 'damaged.json')
        with open(damaged_json, 'w') as f:
            f.write('{"schema": "kpj5-upgrade-test-results/1", "run": {}, "projects": [')
        bad_known = os.path.join(work, 'bad-known.tsv')
        with open(bad_known, 'w', encoding='utf-8') as f:
            f.write('# x\na/*\tabnormal\t原因\n')
        bad_history = os.path.join(work, 'bad-history.jsonl')
        with open(bad_history, 'w', encoding='utf-8') as f:
            f.write('not json\n' + json.dumps(lines[0]) + '\n')
        for extra, expected, named in ((['--baseline', damaged_json], 1, '基线[' + damaged_json + ']'),
                                       (['--baseline', os.path.join(work, 'none.json')], 1, 'none.json'),
                                       (['--known', bad_known], 1, '已知问题文件[' + bad_known + ']第2行'),
                                       (['--history', bad_history], 1, '历史记录[' + bad_history + ']第1行'),
                                       (['--fail-on', 'some'], 64, '“--fail-on” 的值 “some” 无效')):
            status, err = night(*extra)
            check(status == expected and named in err, '%r: exit %d\n%s' % (extra, status, err))
        check(sorted(os.listdir(run_folder)) == before, 'a refused run touched the report tree')
        check(len(history_lines()) == 3, 'a refused run appended to the history')
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print('FAILED: ' + failure)
    print('%d passed, %d failed' % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

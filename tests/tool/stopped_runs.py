#!/usr/bin/env python3
"""Batch runs stopped by a signal, against a lone run of one process: SIGINT, SIGTERM and SIGHUP,
with one process and with 4 workers, stop the run after the projects in flight with exit status
128 + signal, results files that say so and list the projects not run, the journal kept and no
summary; --resume then gives the lone run's tree. The same signal a second time ends a run of
one process at once; with workers, a project still in flight when the grace is over is stopped
and its partial output removed. A supervisor killed outright takes its workers with it, and
they remove their working folders as they go.

usage: stopped_runs.py --bin BIN_DIR --fault-tool LIBRARY
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from workers import Host, check, exit_code, tree

SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def journal_ends(reports):
    try:
        with open(os.path.join(reports, '升级报告', 'run-journal.log'), 'rb') as f:
            return f.read().count(b'\nend\t')
    except FileNotFoundError:
        return 0


def signal_when(process, reports, ends, signals, pause=0.0):
    """Sends the signals once the journal holds `ends` finished projects; the exit code and the
    output."""
    deadline = time.monotonic() + 120
    while journal_ends(reports) < ends and process.poll() is None and time.monotonic() < deadline:
        time.sleep(0.005)
    for number in signals:
        if process.poll() is None:
            process.send_signal(number)
        time.sleep(pause)
    out, err = process.communicate(timeout=120)
    return process.returncode, out.decode() + err.decode()


def results(reports):
    with open(os.path.join(reports, '升级报告', 'results.json'), encoding='utf-8') as f:
        return json.load(f)


def check_stopped(reports, code, output, number, total, what):
    """What a stopped run leaves: its exit status, results for what it did and the rest listed
    as not run, the journal without its end, no summary."""
    check(code == 128 + number, '%s: exit %d, not %d\n%s' % (what, code, 128 + number, output))
    run = results(reports)['run']
    done, not_run = run['counts']['projects'], run.get('notRun', [])
    check(not run['complete'] and run.get('interrupted') == signal.Signals(number).name,
          '%s: results.json does not say the run was stopped: %s' % (what, run))
    check(done + len(not_run) == total and not_run, '%s: %d done and %d not run of %d' % (what, done, len(not_run), total))
    check('已中断：完成 %d 个，共 %d 个；用 --resume 继续' % (done, total) in output, '%s: no stop line\n%s' % (what, output))
    check(not os.path.exists(os.path.join(reports, '升级报告', '升级报告.txt')), '%s: a summary was written' % what)
    with open(os.path.join(reports, '升级报告', 'results.xml'), encoding='utf-8') as f:
        xml = f.read()
    check(xml.count('type="not-run"') == len(not_run), '%s: results.xml lists %d not run' % (what, xml.count('type="not-run"')))
    with open(os.path.join(reports, '升级报告', 'run-journal.log'), 'rb') as f:
        check(b'\nfinished\t' not in f.read(), '%s: the journal says the run finished' % what)


def same_tree(reports, lone, what):
    got = tree(reports)
    check(sorted(got) == sorted(lone), '%s: files differ: %s' % (what, sorted(set(got) ^ set(lone))[:6]))
    for name in sorted(set(got) & set(lone)):
        check(got[name] == lone[name], '%s: %s differs from the lone run' % (what, name))


def private_folders(temp):
    """The working folders of the tool and the host left in the temp folder."""
    left = []
    for base, folders, _ in os.walk(temp):
        for name in folders:
            if name.startswith('run-') or name[:1].isdigit():
                left.append(os.path.relpath(os.path.join(base, name), temp))
    return left


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--fault-tool', required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='stopped-')
    try:
        temp = os.path.join(work, 'temp')
        os.makedirs(temp)
        host = Host(options.bin, temp, options.fault_tool)
        projects = os.path.join(work, 'projects')
        subprocess.run([os.path.join(options.bin, 'kpj5samples'), projects, '--projects', '240'], check=True,
                       capture_output=True)
        total = 240
        reports = os.path.join(work, 'reports')
        lone_code, _ = host.run(projects, reports)
        lone = tree(reports)

        for jobs in ('1', '4'):
            for number in SIGNALS:
                what = '%s with --jobs %s' % (signal.Signals(number).name, jobs)
                shutil.rmtree(reports)
                process = host.start(projects, reports, '--jobs', jobs)
                code, output = signal_when(process, reports, 30, [number])
                check_stopped(reports, code, output, number, total, what)
                code, output = host.run(projects, reports, '--jobs', jobs, '--resume')
                check(code == lone_code, '%s, resumed: exit %d\n%s' % (what, code, output))
                same_tree(reports, lone, what + ', resumed')

        # A second SIGINT ends a run of one process at once (its project in flight included);
        # the journal holds what was done, and --resume goes on.
        shutil.rmtree(reports)
        process = host.start(projects, reports)
        code, output = signal_when(process, reports, 30, [signal.SIGINT, signal.SIGINT])
        check(code == 130 and '已中断：完成' in output, 'a second SIGINT: exit %d\n%s' % (code, output))
        code, output = host.run(projects, reports, '--resume')
        check(code == lone_code, 'after a second SIGINT, resumed: exit %d\n%s' % (code, output))
        same_tree(reports, lone, 'after a second SIGINT, resumed')

        # With workers, a project that does not end within the grace is stopped: it is not run,
        # and what it wrote is gone.
        hung = '批量工程/001/工程00003.KPJ5'
        shutil.rmtree(reports)
        process = host.start(projects, reports, '--jobs', '2', extra={'KPJ5_WORKER_TEST_FAULT': 'hang:' + hung})
        started = time.monotonic()
        code, output = signal_when(process, reports, 20, [signal.SIGTERM])
        check(time.monotonic() - started < 60, 'the grace was not kept')
        check_stopped(reports, code, output, signal.SIGTERM, total, 'a project past the grace')
        check(hung in results(reports)['run']['notRun'], 'the hung project is not listed as not run')
        check(not os.path.exists(os.path.join(reports, '升级报告', hung)), 'the hung project left its report folder')

        # A supervisor killed outright: its workers end with it and remove their working folders.
        shutil.rmtree(reports)
        process = host.start(projects, reports, '--jobs', '3', extra={'KPJ5_WORKER_TEST_FAULT': 'hang:*'})
        deadline = time.monotonic() + 60
        while len(private_folders(temp)) < 3 and time.monotonic() < deadline:
            time.sleep(0.02)
        check(len(private_folders(temp)) >= 3, 'the workers made no working folders: %s' % private_folders(temp))
        process.kill()
        process.communicate(timeout=60)
        deadline = time.monotonic() + 30
        while private_folders(temp) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(private_folders(temp) == [], 'the workers of a killed supervisor left %s' % private_folders(temp))
        # The host's runtime folder of a killed supervisor is swept by the next host.
        host.run(projects, reports, '--resume')
        check(host.left_in_temp() == [], 'left in the temp folder: %s' % host.left_in_temp())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return exit_code()


if __name__ == '__main__':
    sys.exit(main())

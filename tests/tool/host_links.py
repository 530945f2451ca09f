#!/usr/bin/env python3
"""Runs of the built host started through a symbolic link against runs of the real executable:
on the demo set, through an absolute link, a relative link and a link found on PATH, each with
--jobs 1 and --jobs 2, a run exits as the real executable's run does and writes its report
tree (the results files' times excepted): the engine, the tool and the migrations are found
beside the real executable whatever name the host was called by. Nothing is left in the temp
folder.

usage: host_links.py --bin BIN_DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from workers import check, exit_code, tree


def environment(temp, path=None):
    """The host's environment: no display, a temp folder of the test's own, and nothing that
    would name the engine or the migrations for it (they must be found beside the host)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR', 'KPJ5_WORKER_TEST_FAULT',
                        'RDMEngine', 'KPJ5HOST_MIGRATIONS')}
    env['TMPDIR'] = temp
    env['QT_QPA_PLATFORM'] = 'offscreen'
    if path is not None:
        env['PATH'] = path + os.pathsep + env.get('PATH', '')
    return env


def run(host, projects, reports, passwords, jobs, env, cwd):
    """Runs `host` as called (a path or a bare name) into a fresh report folder: its exit code,
    its output and the report tree."""
    shutil.rmtree(reports, ignore_errors=True)
    os.makedirs(reports)
    process = subprocess.run([host, '--run-tool', '--reports', reports, '--projects', projects,
                              '--progress', 'never', '--password-file', passwords, '--jobs', jobs],
                             env=env, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    return process.returncode, (process.stdout + process.stderr).decode(), tree(reports)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='host-links-')
    try:
        temp = os.path.join(work, 'temp')
        os.makedirs(temp)
        real = os.path.realpath(os.path.join(options.bin, 'kpj5host'))
        samples = os.path.join(work, 'demo')
        written = subprocess.run([os.path.join(options.bin, 'kpj5samples'), samples], check=True,
                                 capture_output=True, text=True).stdout
        password = re.search(r'密码：(\S+)', written).group(1)
        os.remove(os.path.join(samples, 'kpj5samples.manifest'))
        passwords = os.path.join(work, 'passwords')
        with open(os.open(passwords, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write('*受密码保护*\t' + password + '\n')
        reports = os.path.join(work, 'reports')

        # Links in folders that hold nothing of the host: only the real executable's folder does.
        links = os.path.join(work, 'links')
        on_path = os.path.join(work, 'on-path')
        os.makedirs(links)
        os.makedirs(on_path)
        os.symlink(real, os.path.join(links, 'absolute'))
        os.symlink(os.path.relpath(real, links), os.path.join(links, 'relative'))
        os.symlink(real, os.path.join(on_path, 'kpj5host-link'))
        calls = [
            ('an absolute link', os.path.join(links, 'absolute'), None, work),
            ('a relative link', os.path.join('links', 'relative'), None, work),
            ('a link on PATH', 'kpj5host-link', on_path, work),
        ]
        for jobs in ('1', '2'):
            code, output, lone = run(real, samples, reports, passwords, jobs, environment(temp), work)
            # The demo set holds projects that fail on purpose: exit 5, with their reports.
            check(code == 5, 'the real executable --jobs %s: exit %d\n%s' % (jobs, code, output))
            check('平台引擎文件' not in output, 'the real executable --jobs %s: no engine\n%s' % (jobs, output))
            check(os.path.join('升级报告', '升级报告.txt') in lone, 'the real executable --jobs %s: no summary' % jobs)
            for what, host, path, cwd in calls:
                name = '%s --jobs %s' % (what, jobs)
                got_code, got_output, got = run(host, samples, reports, passwords, jobs, environment(temp, path), cwd)
                check(got_code == code, '%s: exit %d, not %d\n%s' % (name, got_code, code, got_output))
                check(sorted(got) == sorted(lone), '%s: files differ: %s' % (name, sorted(set(got) ^ set(lone))))
                differing = [file for file in sorted(set(got) & set(lone)) if got[file] != lone[file]]
                check(not differing, '%s: differ from the real executable\'s: %s' % (name, differing))
                check(os.listdir(temp) == [], '%s: left in the temp folder: %s' % (name, os.listdir(temp)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return exit_code()


if __name__ == '__main__':
    sys.exit(main())

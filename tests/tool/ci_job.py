#!/usr/bin/env python3
"""The CI job of docs/ci.md, run for real: its shell step is taken out of the document and run
without a terminal on three folders of sample projects, which must give the exit codes 0, 4
and 5, each publishing a results.xml that ElementTree reads.

usage: ci_job.py --bin BIN_DIR --docs DOCS_DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def job_step(docs):
    with open(os.path.join(docs, 'ci.md'), encoding='utf-8') as f:
        text = f.read()
    match = re.search(r'```sh\n(# upgrade-test job step\n.*?)```', text, re.S)
    if not match:
        sys.exit('docs/ci.md holds no job step')
    return match.group(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--docs', required=True)
    options = parser.parse_args()
    step = job_step(options.docs)
    work = tempfile.mkdtemp(prefix='ci-job-')
    failures = []
    try:
        samples = os.path.join(work, 'samples')
        written = subprocess.run([os.path.join(options.bin, 'kpj5samples'), samples], check=True,
                                 capture_output=True, text=True).stdout
        password = re.search(r'密码：(\S+)', written).group(1)
        demo = {}
        for folder, _, files in os.walk(samples):
            for name in files:
                demo[name[:3]] = os.path.join(folder, name)
        password_file = os.path.join(work, 'passwords')
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write('protected/*\t' + password + '\n')
        cases = [
            ('clean', {'01-': 'a/', '14-': 'b/', '08-': 'protected/'}, True, 0, {}),
            ('abnormal', {'01-': '', '03-': 'unit/'}, False, 4, {'failure': 1}),
            ('broken', {'01-': '', '03-': '', '09-': 'damaged/', '08-': 'protected/'}, False, 5,
             {'failure': 1, 'error': 1, 'skipped': 1}),
        ]
        step_file = os.path.join(work, 'job.sh')
        with open(step_file, 'w', encoding='utf-8') as f:
            f.write(step)
        for name, projects, with_passwords, expected_status, expected_problems in cases:
            job = os.path.join(work, name)
            project_folder = os.path.join(job, 'projects')
            for number, folder in projects.items():
                os.makedirs(os.path.join(project_folder, folder), exist_ok=True)
                shutil.copy(demo[number], os.path.join(project_folder, folder))
            environment = {k: v for k, v in os.environ.items()
                           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'PASSWORD_FILE', 'REPORTS')}
            environment['PATH'] = options.bin + os.pathsep + environment.get('PATH', '')
            environment['PROJECTS'] = project_folder
            if with_passwords:
                environment['PASSWORD_FILE'] = password_file
            # A new session: no controlling terminal, as on a CI runner.
            run = subprocess.run(['sh', step_file], cwd=job, env=environment, stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, start_new_session=True)
            if run.returncode != expected_status:
                failures.append('%s: exit %d, not %d\n%s%s' % (name, run.returncode, expected_status, run.stdout,
                                                              run.stderr))
                continue
            published = os.path.join(job, 'artifacts', 'results.xml')
            if not os.path.isfile(published):
                failures.append('%s: no artifacts/results.xml' % name)
                continue
            suite = ET.parse(published).getroot().find('testsuite')
            cases_found = suite.findall('testcase')
            problems = {}
            for case in cases_found:
                for child in case:
                    if child.tag in ('failure', 'error', 'skipped'):
                        problems[child.tag] = problems.get(child.tag, 0) + 1
            if len(cases_found) != len(projects) or problems != expected_problems:
                failures.append('%s: %d testcases, problems %r' % (name, len(cases_found), problems))
            if password in run.stdout + run.stderr or password in open(published, encoding='utf-8').read():
                failures.append('%s: the password shows' % name)
            if '[1/%d]' % len(projects) not in run.stderr:
                failures.append('%s: no progress lines in the log:\n%s' % (name, run.stderr))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print('FAILED: ' + failure)
    print('%d passed, %d failed' % (3 - len(failures) if len(failures) <= 3 else 0, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Runs of the built host with worker processes, and runs at the same time, against a lone run
of one process: the demo set and a generated set of 500 small projects give, with --jobs 8,
the report tree, summary and results files of --jobs 1 (the results' times excepted); a worker
that crashes (the test-only hook), aborts or hangs (the hook, and a FIFO in place of a project
file), and with --keep-going a project whose total is a text, each get their error report and
a copy in 异常工程 while the rest of the run completes (exit 5); without --keep-going the text
ends the run (exit 3); a run with workers killed in the middle and resumed gives the lone run; a protected project's password comes through the supervisor; two runs of
one user at the same time write what a lone run writes; nothing is left in the temp folder.

usage: workers.py --bin BIN_DIR --fault-tool LIBRARY
"""
import argparse
import fcntl
import json
import os
import re
import select
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import zipfile

from results_times import RESULTS_FILES, without_times

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
    return condition


def exit_code():
    """The exit code of a test script: 1, after naming every failed check, or 0."""
    for failure in FAILURES:
        print('FAILED:', failure)
    return 1 if FAILURES else 0


def tree(folder):
    """Every file below `folder`, relative, with its bytes; the results files without times, and
    without the run's journal (times, and events in the order they happened)."""
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            if name == 'run-journal.log':
                continue
            path = os.path.join(base, name)
            with open(path, 'rb') as f:
                data = f.read()
            if name in RESULTS_FILES:
                data = without_times(name, data)
            files[os.path.relpath(path, folder)] = data
    return files


class Host:
    def __init__(self, bin_dir, temp, fault_tool=None):
        self.bin = bin_dir
        self.temp = temp
        # The tests' tool library that makes workers fail on projects named in the variable
        # KPJ5_WORKER_TEST_FAULT (the shipped tool reads no such variable).
        self.fault_tool = fault_tool

    def environment(self, extra=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR', 'KPJ5_WORKER_TEST_FAULT')}
        env['TMPDIR'] = self.temp
        env['QT_QPA_PLATFORM'] = 'offscreen'
        env.update(extra or {})
        return env

    def start(self, projects, reports, *options, extra=None):
        os.makedirs(reports, exist_ok=True)
        if extra and 'KPJ5_WORKER_TEST_FAULT' in extra:
            options = ('--tool', self.fault_tool) + options
        return subprocess.Popen([os.path.join(self.bin, 'kpj5host'), '--run-tool', '--reports', reports,
                                 '--projects', projects, '--progress', 'never', *options],
                                env=self.environment(extra), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def run(self, projects, reports, *options, extra=None):
        process = self.start(projects, reports, *options, extra=extra)
        out, err = process.communicate(timeout=300)
        return process.returncode, out.decode() + err.decode()

    def at_once(self, *runs):
        """Starts the runs (each the arguments of start) at the same time; their exit codes and
        their output."""
        started = [self.start(*arguments) for arguments in runs]
        outputs = [b''.join(process.communicate(timeout=300)).decode() for process in started]
        return [process.returncode for process in started], '\n'.join(outputs)

    def left_in_temp(self):
        return sorted(os.listdir(self.temp))


def files_of(reports):
    """The projects that results.json lists, by path."""
    with open(os.path.join(reports, '升级报告', 'results.json'), encoding='utf-8') as f:
        return [p['path'] for p in json.load(f)['projects']]


def same_as_lone(host, projects, reports, lone, *options, what):
    code, output = host.run(projects, reports, *options)
    check(code == lone[0], '%s: exit %d, not %d\n%s' % (what, code, lone[0], output))
    got = tree(os.path.join(reports))
    check(sorted(got) == sorted(lone[1]), '%s: files differ: %s' % (what, sorted(set(got) ^ set(lone[1]))))
    for name in sorted(set(got) & set(lone[1])):
        check(got[name] == lone[1][name], '%s: %s differs from the lone run' % (what, name))


def text_amount_project(source, target):
    """The unit project with its project cost (Summary.Amount) as a text."""
    with zipfile.ZipFile(source) as z:
        info = z.read('ProjectInfo.ini')
        model = z.read('UnitProject.RDM')
    scratch = target + '.rdm'
    with open(scratch, 'wb') as f:
        f.write(model)
    db = sqlite3.connect(scratch)
    db.execute("update Summary set Amount = 'abc' where GrossRateTypeID = 1")
    db.commit()
    db.close()
    with zipfile.ZipFile(target, 'w', zipfile.ZIP_DEFLATED) as out:
        out.writestr('ProjectInfo.ini', info)
        out.write(scratch, 'UnitProject.RDM')
    os.remove(scratch)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--fault-tool', required=True)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix='workers-')
    try:
        temp = os.path.join(work, 'temp')
        os.makedirs(temp)
        host = Host(options.bin, temp, options.fault_tool)
        samples = os.path.join(work, 'demo')
        written = subprocess.run([os.path.join(options.bin, 'kpj5samples'), samples], check=True,
                                 capture_output=True, text=True).stdout
        password = re.search(r'密码：(\S+)', written).group(1)
        os.remove(os.path.join(samples, 'kpj5samples.manifest'))
        reports = os.path.join(work, 'reports')

        # The demo set: --jobs 8 as --jobs 1, with the protected project's password from the
        # password file through the supervisor.
        password_file = os.path.join(work, 'passwords')
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write('*受密码保护*\t' + password + '\n')
        code, output = host.run(samples, reports, '--password-file', password_file)
        lone = (code, tree(reports))
        check(code == 5, 'demo: exit %d\n%s' % (code, output))
        check('跳过：' not in output, 'demo: the protected project was skipped\n' + output)
        same_as_lone(host, samples, reports, lone, '--jobs', '8', '--password-file', password_file,
                     what='demo --jobs 8')
        check(host.left_in_temp() == [], 'demo: left in the temp folder: %s' % host.left_in_temp())

        # Without the file the supervisor asks on its terminal, for the workers, one at a time.
        terminal = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts',
                                'run-with-terminal.py')
        prompted = subprocess.run([sys.executable, terminal, password, '--', os.path.join(options.bin, 'kpj5host'),
                                   '--run-tool', '--reports', reports, '--projects', samples, '--progress', 'never',
                                   '--jobs', '4'], env=host.environment(), capture_output=True, timeout=300)
        check(prompted.returncode == 5, 'prompted: exit %d\n%s' % (prompted.returncode, prompted.stdout.decode()))
        check(prompted.stdout.decode().count('请输入密码') == 1, 'prompted: not one prompt\n' + prompted.stdout.decode())
        check(password.encode() not in prompted.stdout + prompted.stderr, 'prompted: the password was shown')
        check(tree(reports) == lone[1], 'prompted: the tree differs from a lone run')

        # Two runs at the same time, on different report folders.
        other = os.path.join(work, 'other')
        codes, outputs = host.at_once((samples, reports, '--password-file', password_file),
                                      (samples, other, '--password-file', password_file, '--jobs', '3'))
        check(codes == [5, 5], 'concurrent runs: exit %s\n%s' % (codes, outputs))
        check(tree(reports) == lone[1], 'concurrent runs: the first tree differs from a lone run')
        moved = {k: v.replace(other.encode(), reports.encode()) for k, v in tree(other).items()}
        check(moved == lone[1], 'concurrent runs: the second tree differs from a lone run')
        check(host.left_in_temp() == [], 'concurrent runs: left in the temp folder: %s' % host.left_in_temp())

        # Runs into one report folder take turns. While another process holds the folder's
        # lock, a run says so and touches nothing; once the lock goes it writes a lone run's tree.
        # Two runs started at once each end as a lone run, the tree being a lone run's.
        shutil.rmtree(os.path.join(reports, '升级报告'))
        holder = os.open(reports, os.O_RDONLY | os.O_DIRECTORY)
        fcntl.flock(holder, fcntl.LOCK_EX)
        waiting = host.start(samples, reports, '--password-file', password_file, '--jobs', '2')
        told = b''
        deadline = time.monotonic() + 120
        while '正由另一次运行使用'.encode() not in told and time.monotonic() < deadline and waiting.poll() is None:
            if select.select([waiting.stderr], [], [], 0.1)[0]:
                told += os.read(waiting.stderr.fileno(), 4096)
        check('正由另一次运行使用'.encode() in told, 'one report folder: the run did not wait\n' + told.decode())
        check(not os.path.exists(os.path.join(reports, '升级报告')), 'one report folder: the waiting run wrote')
        os.close(holder)
        out, err = waiting.communicate(timeout=300)
        check(waiting.returncode == 5, 'one report folder: exit %d\n%s' % (waiting.returncode, (told + err).decode()))
        check(tree(reports) == lone[1], 'one report folder: the tree differs from a lone run')
        codes, outputs = host.at_once((samples, reports, '--password-file', password_file),
                                      (samples, reports, '--password-file', password_file, '--jobs', '2'))
        check(codes == [5, 5], 'one report folder at once: exit %s\n%s' % (codes, outputs))
        check(tree(reports) == lone[1], 'one report folder at once: the tree differs from a lone run')
        check(host.left_in_temp() == [], 'one report folder: left in the temp folder: %s' % host.left_in_temp())

        # 500 small generated projects.
        # Fifty written, in ten folders (writing is slower than the run).
        written = os.path.join(work, 'written')
        subprocess.run([os.path.join(options.bin, 'kpj5samples'), written, '--projects', '50',
                        '--records', '2'], check=True, capture_output=True)
        os.remove(os.path.join(written, 'kpj5samples.manifest'))
        generated = os.path.join(work, 'generated')
        for i in range(10):
            shutil.copytree(written, os.path.join(generated, 'set%02d' % i))
        check(sum(len(files) for _, _, files in os.walk(generated)) == 500, 'not 500 projects')
        code, output = host.run(generated, reports)
        many = (code, tree(reports))
        same_as_lone(host, generated, reports, many, '--jobs', '8', what='500 projects --jobs 8')

        # Killed (SIGKILL, its workers with it) in the middle, then resumed, with workers: the
        # lone run's tree, and nothing of the killed processes left in the temp folder.
        journal = os.path.join(reports, '升级报告', 'run-journal.log')
        killed = host.start(generated, reports, '--jobs', '4')
        deadline = time.time() + 120
        while time.time() < deadline and killed.poll() is None:
            if os.path.exists(journal) and open(journal, 'rb').read().count(b'\nend\t') >= 100:
                break
            time.sleep(0.02)
        killed.kill()
        killed.communicate()
        check(killed.returncode == -9, 'resume: the run was not killed in the middle (%s)' % killed.returncode)
        same_as_lone(host, generated, reports, many, '--jobs', '4', '--resume', what='500 projects resumed --jobs 4')
        check(host.left_in_temp() == [], 'resume: left in the temp folder: %s' % host.left_in_temp())

        # Failures contained: a crash, an abort and a hang of the test hook, a FIFO in a
        # project's place (refused at once as no regular file, an opening error), and a text
        # amount with --keep-going; the rest as a lone run.
        faults = os.path.join(work, 'faults')
        shutil.copytree(os.path.join(samples, '单位工程'), faults)
        good = sorted(os.listdir(faults))
        text_amount_project(os.path.join(faults, good[0]), os.path.join(faults, 'x1-text.KPJ5'))
        for name in ('x2-crash.KPJ5', 'x3-abort.KPJ5', 'x4-hang.KPJ5', 'x6-bug.KPJ5'):
            shutil.copy(os.path.join(faults, good[0]), os.path.join(faults, name))
        os.mkfifo(os.path.join(faults, 'x5-fifo.KPJ5'))
        expected = {
            'x1-text.KPJ5': '表 Summary 字段 Amount 的值“abc”不是数值',
            'x2-crash.KPJ5': '处理工程时进程异常终止（信号 11）',
            'x3-abort.KPJ5': '处理工程时进程异常终止（信号 6）',
            'x4-hang.KPJ5': '处理工程超时（3 秒）',
            'x5-fifo.KPJ5': '工程文件[%s]不是普通文件（FIFO、设备或套接字），不能打开' % os.path.join(faults, 'x5-fifo.KPJ5'),
            # A bug in a worker costs only that worker: reported as such, the run goes on.
            'x6-bug.KPJ5': '处理工程时进程内部出错：测试中的程序错误',
        }
        hooks = 'crash:x2-crash.KPJ5,abort:x3-abort.KPJ5,hang:x4-hang.KPJ5,bug:x6-bug.KPJ5'
        # The limit leaves a loaded machine time for the projects that do not hang.
        code, output = host.run(faults, reports, '--jobs', '3', '--timeout', '3', '--keep-going',
                                extra={'KPJ5_WORKER_TEST_FAULT': hooks})
        check(code == 5, 'faults: exit %d\n%s' % (code, output))
        files = tree(reports)
        for name, message in expected.items():
            stem = name[:-5]
            report = files.get(os.path.join('升级报告', name, stem + '.txt'), b'').decode()
            check(report == '工程：【%s】 升级失败!失败的原因为：\r\n%s\r\n\r\n' % (os.path.join(faults, name), message),
                  'faults: the report of %s is %r' % (name, report))
            # A FIFO is no file to copy.
            check((os.path.join('异常工程', stem, name) in files) == (name != 'x5-fifo.KPJ5'),
                  'faults: the copy of %s' % name)
            record = [p for p in json.loads(files[os.path.join('升级报告', 'results.json')])['projects']
                      if p['path'] == name]
            outcome = 'opening-error' if name == 'x5-fifo.KPJ5' else 'failed'
            check(record and record[0]['outcome'] == outcome and record[0]['message'] == message,
                  'faults: the record of %s is %s' % (name, record))
        check(host.left_in_temp() == [], 'faults: left in the temp folder: %s' % host.left_in_temp())
        # The projects' reports are the lone run's, the text amount's error report among them;
        # in one process the FIFO is refused at once too (it used to block the run for ever).
        code, output = host.run(faults, reports, '--keep-going')
        check(code == 5, 'keep going in one process: exit %d\n%s' % (code, output))
        check('x5-fifo.KPJ5' in files_of(reports) and not os.path.exists(os.path.join(reports, '异常工程', 'x5-fifo')),
              'one process: the FIFO is not reported alone')
        lone_faults = tree(reports)
        code, output = host.run(faults, reports, '--jobs', '4', '--keep-going')
        check(tree(reports) == lone_faults, 'keep going --jobs 4 differs from one process')
        # Without --keep-going the text amount ends the run, in one process as with workers.
        for jobs in ('1', '4'):
            code, output = host.run(faults, reports, '--jobs', jobs)
            check(code == 3, 'text amount --jobs %s without --keep-going: exit %d\n%s' % (jobs, code, output))
            check('不是数值' in output, 'text amount --jobs %s: the error is not told\n%s' % (jobs, output))
        # A worker that dies on every project stops the run after a bounded number of deaths.
        code, output = host.run(faults, reports, '--jobs', '2', extra={'KPJ5_WORKER_TEST_FAULT': 'crash:*'})
        check(code == 3 and '工作进程连续 5 次异常终止，运行已停止' in output,
              'deaths in a row: exit %d\n%s' % (code, output))
        crashed = [p for p in json.loads(tree(reports)[os.path.join('升级报告', 'results.json')])['projects']]
        check(len(crashed) in (5, 6) and all(p['outcome'] == 'failed' for p in crashed),
              'deaths in a row: the records %s' % crashed)
        check(host.left_in_temp() == [], 'left in the temp folder: %s' % host.left_in_temp())
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return exit_code()


if __name__ == '__main__':
    sys.exit(main())

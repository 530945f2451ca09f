#!/usr/bin/env python3
"""A report folder whose disk fills up in the middle of a run, with one process and with 4
workers: the run ends with the system's error (exit 3), no project hit by it passes for
finished, and once there is room again --resume gives the tree of a run that never met a full
disk. The report folder is a small tmpfs mounted in a mount namespace of the test's own
(unshare), so that nothing else of the machine fills up.

usage: full_disk.py --bin BIN_DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

from workers import Host, check, exit_code, tree


def mount(folder, size, remount=False):
    options = ('remount,' if remount else '') + 'size=' + size
    subprocess.run(['mount', '-t', 'tmpfs', '-o', options, 'tmpfs', folder], check=True)


def inside(bin_dir, work):
    temp = os.path.join(work, 'temp')
    os.makedirs(temp)
    host = Host(bin_dir, temp)
    projects = os.path.join(work, 'projects')
    demo = os.path.join(work, 'demo')
    written = subprocess.run([os.path.join(bin_dir, 'kpj5samples'), demo], check=True, capture_output=True,
                             text=True).stdout
    password = re.search(r'密码：(\S+)', written).group(1)
    os.remove(os.path.join(demo, 'kpj5samples.manifest'))
    for copy in range(10):
        shutil.copytree(demo, os.path.join(projects, 'c%02d' % copy))
    passwords = os.path.join(work, 'passwords')
    with open(os.open(passwords, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
        f.write('*受密码保护*\t' + password + '\n')
    reports = os.path.join(work, 'reports')
    os.makedirs(reports)
    mount(reports, '64m')
    lone_code, _ = host.run(projects, reports, '--password-file', passwords)
    lone = tree(reports)
    for jobs in ('1', '4'):
        subprocess.run(['umount', reports], check=True)
        mount(reports, '6m')
        code, output = host.run(projects, reports, '--password-file', passwords, '--jobs', jobs)
        check(code == 3 and ('设备上没有空间' in output or 'No space left' in output),
              '--jobs %s on a full disk: exit %d\n%s' % (jobs, code, output[-2000:]))
        mount(reports, '64m', remount=True)
        code, output = host.run(projects, reports, '--password-file', passwords, '--jobs', jobs, '--resume')
        check(code == lone_code, '--jobs %s resumed after the disk was freed: exit %d\n%s' % (jobs, code, output[-2000:]))
        got = tree(reports)
        missing = sorted(set(lone) - set(got))
        extra = sorted(set(got) - set(lone))
        check(not missing and not extra, '--jobs %s resumed: missing %s, extra %s' % (jobs, missing[:5], extra[:5]))
        for name in sorted(set(got) & set(lone)):
            check(got[name] == lone[name], '--jobs %s resumed: %s differs from the lone run' % (jobs, name))
    subprocess.run(['umount', reports], check=True)
    check(host.left_in_temp() == [], 'left in the temp folder: %s' % host.left_in_temp())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--inside', help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.inside:
        inside(options.bin, options.inside)
    else:
        work = tempfile.mkdtemp(prefix='full-disk-')
        try:
            # A mount namespace of this test's own, as root or not (a user namespace maps the user).
            probe = subprocess.run(['unshare', '-rm', 'true'], capture_output=True)
            if probe.returncode != 0:
                print('unshare -rm is not possible here: %s' % probe.stderr.decode().strip())
                return 1 if os.environ.get('CI') else 0
            result = subprocess.run(['unshare', '-rm', sys.executable, os.path.abspath(__file__), '--bin', options.bin,
                                     '--inside', work])
            return result.returncode
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return exit_code()


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Runs that are interrupted, resumed, sharded and merged, with the built host, each compared
byte for byte with one uninterrupted run over the same project folder (the results files'
times excepted; the journal, which records times, is compared by its records):

  kill     a run of 500 projects ended with SIGKILL at several moments (before its first
           project, during a resumed run), resumed until it finishes;
  cut      a journal whose last line a kill cut short, with a results file left half written;
  damaged  journal lines cut (their line breaks kept), forged, flipped or without their start:
           their projects done again;
  parallel the GNU parallel recipe of docs/scale.md: N shards at once, then the merge;
  matrix   the CI matrix recipe of docs/scale.md as a plain loop: N shard steps, a merge step;
and what is refused with it: a journal of another project list, shard, format, migration
scripts or password file content, or whose finished projects' files changed; shards missing,
given twice, unfinished, without a trusted record, of other migrations or passwords, links in a
shard or at the output's 异常工程.

usage: scale_runs.py --bin BIN_DIR --docs DOCS_DIR [--only NAME]
(SCALE_RUNS_VERBOSE=1 logs each host call and kill; SCALE_RUNS_KEEP=1 keeps the folders.)
"""
import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib

from results_times import RESULTS_FILES, without_times

HOST = None
FAILURES = []


def log(what):
    if os.environ.get('SCALE_RUNS_VERBOSE'):
        print('%8.1f %s' % (time.monotonic(), what), file=sys.stderr)


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print('FAIL: ' + what, file=sys.stderr)
    return condition


def make_projects(bin_dir, folder, bench_copies):
    """The demo set twice (same names in two folders: their copies in 异常工程 meet, the later
    one stays; one damaged project differs in its bytes) and `bench_copies` copies of 20 small
    generated projects."""
    samples = os.path.join(bin_dir, 'kpj5samples')
    source = folder + '-source'
    for copy, seed in (('d1', '1'), ('d2', '2')):
        subprocess.run([samples, os.path.join(folder, copy), '--seed', seed], check=True, capture_output=True)
    with open(os.path.join(folder, 'd2', '打不开的工程', '09-仓库-文件已损坏.KPJ5'), 'ab') as f:
        f.write(b'\0' * 7)
    subprocess.run([samples, source + '/bench', '--projects', '20', '--records', '1'], check=True,
                   capture_output=True)
    for n in range(bench_copies):
        shutil.copytree(source + '/bench', os.path.join(folder, 'b%02d' % n))
    shutil.rmtree(source)


def host(*arguments):
    command = [HOST, '--progress', 'never', '--quiet'] + list(arguments)
    log('host ' + ' '.join(arguments[:2]))
    return subprocess.run(command, capture_output=True, text=True)


def run_args(projects, reports, passwords, *extra):
    return ['--run-tool', '--projects', projects, '--reports', reports, '--password-file', passwords] + list(extra)


def journal_records(data):
    """The journal's end lines by index (the last of each), without the projects' seconds and
    the lines' checksums."""
    records = {}
    for line in data.decode().split('\n'):
        if line.startswith('end\t'):
            _, index, record = line.split('\t', 2)
            records[int(index)] = re.sub(r'\tseconds=[^\t]*', '', re.sub(r'\tcrc=[0-9a-f]{8}$', '', record))
    return records


def seal(content):
    """A journal line: its content, TAB crc= and the CRC-32 of the content, and LF."""
    return content + b'\tcrc=%08x\n' % zlib.crc32(content)


def content_of(line):
    """A journal line without its checksum field (and line break)."""
    return line[:line.rindex(b'\t')]


def with_header(data, pattern, replacement):
    """The journal's bytes with a field of its first line changed, the line sealed again."""
    first, rest = data.split(b'\n', 1)
    return seal(re.sub(pattern, replacement, content_of(first), count=1)) + rest


def read_bytes(path):
    with open(path, 'rb') as f:
        return f.read()


def write_bytes(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def snapshot(reports):
    """Every folder and file below the report folder: bytes, normalized where times are."""
    tree = {}
    for base in ('升级报告', '异常工程'):
        root = os.path.join(reports, base)
        for folder, folders, files in os.walk(root):
            rel = os.path.relpath(folder, reports)
            tree[rel + '/'] = b''
            for name in files:
                path = os.path.join(folder, name)
                check(not os.path.islink(path), 'no link in the tree: ' + path)
                with open(path, 'rb') as f:
                    data = f.read()
                key = os.path.join(rel, name)
                if rel == '升级报告' and name in RESULTS_FILES:
                    data = without_times(name, data)
                if rel == '升级报告' and name == 'run-journal.log':
                    data = json.dumps(journal_records(data), sort_keys=True).encode()
                tree[key] = data
    return tree


def same_tree(reports, reference, what):
    ours = snapshot(reports)
    differ = sorted(k for k in set(ours) | set(reference) if ours.get(k) != reference.get(k))
    return check(not differ, what + ' equals the lone run; differs in: ' + ', '.join(differ[:8]))


def journal_ends(reports):
    try:
        with open(os.path.join(reports, '升级报告', 'run-journal.log'), 'rb') as f:
            return f.read().count(b'\nend\t')
    except FileNotFoundError:
        return -1


def killed_at(arguments, ends):
    """Starts a run and ends it with SIGKILL once its journal holds `ends` end lines (at once
    for 0); the number of end lines it had."""
    reports = arguments[arguments.index('--reports') + 1]
    # A process ended by SIGKILL cannot remove its working folders: what it made in the temp
    # folder goes with it here, so that the temp folder is left as the other runs leave it.
    temp = tempfile.gettempdir()
    before = set(os.listdir(temp))
    process = subprocess.Popen([HOST, '--progress', 'never', '--quiet'] + arguments,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while ends > 0 and journal_ends(reports) < ends and process.poll() is None:
        time.sleep(0.005)
    log('kill at %d' % ends)
    process.send_signal(signal.SIGKILL)
    process.wait()
    for name in set(os.listdir(temp)) - before:
        shutil.rmtree(os.path.join(temp, name), ignore_errors=True)
    return journal_ends(reports)


def lone_run(work, projects, passwords):
    """One uninterrupted run into work/out, its snapshot, status and folder moved aside."""
    out = os.path.join(work, 'out')
    os.makedirs(out)
    result = host(*run_args(projects, out, passwords))
    reference = snapshot(out)
    shutil.move(out, os.path.join(work, 'lone'))
    return reference, result.returncode, result.stderr


def case_kill(bin_dir, work, passwords):
    projects = os.path.join(work, 'projects')
    make_projects(bin_dir, projects, 24)
    count = sum(len([f for f in files if f.upper().endswith(('.KPJ5', '.DWR3', '.WNX2', '.WNY2', '.WNS7', '.WNR7'))])
                for _, _, files in os.walk(projects))
    check(count >= 500, 'the kill case runs at least 500 projects (%d)' % count)
    reference, status, told = lone_run(work, projects, passwords)
    check(status == 5, 'the lone run ends with 5 (%d)' % status)
    out = os.path.join(work, 'out')
    os.makedirs(out)
    arguments = run_args(projects, out, passwords)
    # At once (before or while the tree is made), then while running, then twice while resumed.
    moments = [killed_at(arguments, 0)]
    for ends in (40, 230, 430):
        moments.append(killed_at(arguments + ['--resume'], ends))
    check(moments[-1] < count, 'the last kill came before the run finished (%s)' % moments)
    resumed = host(*arguments, '--resume')
    check(resumed.returncode == status, 'the resumed run ends as the lone run (%d, %s)' % (resumed.returncode, resumed.stderr))
    same_tree(out, reference, 'a run killed at %s end lines and resumed' % moments)
    check(resumed.stderr == told, 'the resumed run names the projects it could not process as the lone run')
    # A finished run resumed does nothing again and writes the same tree.
    again = host(*arguments, '--resume')
    check(again.returncode == status and again.stderr == told, 'a finished run resumed ends and tells the same (%d)'
          % again.returncode)
    same_tree(out, reference, 'a finished run resumed')

    # A journal whose last line was cut short, two projects in flight that left partial output
    # (a model dump half written, a copy into 异常工程 not renamed yet) and a results file left
    # half written.
    journal = os.path.join(out, '升级报告', 'run-journal.log')
    with open(journal, 'rb') as f:
        lines = f.read().split(b'\n')
    in_flight = ('d1/单位工程/03-商业综合体-总价异常.KPJ5', 'd2/打不开的工程/09-仓库-文件已损坏.KPJ5')
    lines = [line for line in lines if not (line.startswith(b'end\t') and
                                            any(('path=' + p + '\t').encode() in line for p in in_flight))]
    # Drops the finished line and the last project's end line but half of it.
    ends = [i for i, line in enumerate(lines) if line.startswith(b'end\t')]
    cut = b'\n'.join(lines[:ends[-1]]) + b'\n' + lines[ends[-1]][:20]
    with open(journal, 'wb') as f:
        f.write(cut)
    strays = [os.path.join(out, '升级报告', '.kpj5-4242-0.tmp'),
              os.path.join(out, '升级报告', in_flight[0], '03-商业综合体-总价异常_New.RDM'),
              os.path.join(out, '升级报告', in_flight[0], '.kpj5-4242-1.tmp'),
              os.path.join(out, '异常工程', '09-仓库-文件已损坏', '.kpj5-4242-2.tmp')]
    for stray in strays:
        with open(stray, 'wb') as f:
            f.write(b'half')
    os.remove(os.path.join(out, '升级报告', 'results.xml'))
    cut_run = host(*arguments, '--resume')
    check(cut_run.returncode == status, 'the cut journal resumed ends as the lone run (%d)' % cut_run.returncode)
    same_tree(out, reference, 'a run resumed from a journal cut short')
    damaged_records(out, arguments, reference, status)

    # A journal of another project list is refused, and nothing is touched.
    before = snapshot(out)
    extra = os.path.join(projects, 'b00', '批量工程', 'extra.KPJ5')
    shutil.copy(os.path.join(projects, 'd1', '单位工程', '01-住宅楼土建-总价相同.KPJ5'), extra)
    refused = host(*arguments, '--resume')
    check(refused.returncode == 3 and '不属于这次运行' in refused.stderr and '工程清单' in refused.stderr,
          'a journal of another project list is refused (%d, %s)' % (refused.returncode, refused.stderr))
    check(snapshot(out) == before, 'a refused resume touches nothing')
    other_shard = host(*arguments, '--resume', '--shard', '1/2')
    check(other_shard.returncode == 3 and '分片' in other_shard.stderr, 'a journal of another shard is refused')
    os.remove(extra)
    refused_setups(bin_dir, work, out, arguments, passwords, projects, status)
    kept = journal + '.kept'
    os.rename(journal, kept)
    os.symlink(kept, journal)
    linked = host(*arguments, '--resume')
    check(linked.returncode == 3 and '符号链接' in linked.stderr, 'a journal that is a link is refused (%s)' % linked.stderr)
    os.remove(journal)
    os.rename(kept, journal)
    check(snapshot(out) == before, 'refused resumes touch nothing')


def damaged_records(out, arguments, reference, status):
    """Lines of finished projects damaged as a disk, a copy or a hand may damage them, each
    ending in its line break: not trusted, their projects done again and the tree the lone
    run's. All are projects of d2, whose copies in 异常工程 are the ones a lone run leaves."""
    journal = os.path.join(out, '升级报告', 'run-journal.log')
    lines = read_bytes(journal).split(b'\n')

    def end_line(path):
        found = [i for i, line in enumerate(lines) if line.startswith(b'end\t') and
                 ('\tpath=' + path + '\t').encode() in line]
        check(len(found) == 1, 'one end line of ' + path)
        return found[0]

    def flip(line):
        at = line.index(b'\tkind=') + 6
        return line[:at] + bytes([line[at] ^ 0x04]) + line[at + 1:]

    damages = [
        ('d2/单位工程/05-学校教学楼-宏代码丢失.KPJ5', lambda line: line[:line.index(b'\treport=')]),
        ('d2/单位工程/06-医院门诊楼-取费专业缺失.DWR3', lambda line: line[:line.index(b'|138477.74') + 7]),
        ('d2/单位工程/03-商业综合体-总价异常.KPJ5', lambda line: line[:line.index(b'\treport=') + 20]),
        ('d2/单位工程/07-体育馆-单价构成模板缺失.KPJ5',
         lambda line: line.replace(b'outcome=abnormal', b'outcome=equal')),
        ('d2/招投标工程/14-实验小学-总价相同.WNS7', flip),
    ]
    for path, damage in damages:
        at = end_line(path)
        lines[at] = damage(lines[at])
    # An end without its start: every start line of the project goes.
    at = end_line('d2/招投标工程/11-阳光花园-单位工程有变化.WNX2')
    index = lines[at].split(b'\t')[1]
    lines = [line for line in lines if not line.startswith(b'start\t' + index + b'\t')]
    write_bytes(journal, b'\n'.join(lines))
    starts = read_bytes(journal).count(b'\nstart\t')
    resumed = host(*arguments, '--resume')
    check(resumed.returncode == status, 'a journal with damaged records resumed ends as the lone run (%d, %s)'
          % (resumed.returncode, resumed.stderr))
    check('6 行不可信' in resumed.stderr, 'the resumed run tells of the lines it did not trust (%s)' % resumed.stderr)
    check(read_bytes(journal).count(b'\nstart\t') == starts + 6, 'the six projects are done again')
    same_tree(out, reference, 'a run resumed from damaged records')


def refused_setups(bin_dir, work, out, arguments, passwords, projects, status):
    """A resume with other migration scripts or password file content, of a journal of the
    earlier format, or after a finished project changed in place: refused (exit 3) before
    anything is touched, the message naming what differs and never a password."""
    before = snapshot(out)
    journal = os.path.join(out, '升级报告', 'run-journal.log')
    kept = read_bytes(journal)
    migrations = os.path.join(work, 'migrations')
    shutil.copytree(os.path.join(bin_dir, 'migrations'), migrations)
    other_passwords = os.path.join(work, 'passwords-other')
    with open(os.open(other_passwords, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
        f.write('*\tdemo1234\n*.KPJ5\tdemo1234\n')
    changed = os.path.join(projects, 'd1', '单位工程', '01-住宅楼土建-总价相同.KPJ5')
    original = read_bytes(changed)
    times = os.stat(changed)

    def change_in_place():
        write_bytes(changed, original[:100] + bytes([original[100] ^ 1]) + original[101:])
        os.utime(changed, ns=(times.st_atime_ns, times.st_mtime_ns))

    def script(text):
        write_bytes(os.path.join(migrations, 'unit', '0002.sql'), text)

    unit_script = read_bytes(os.path.join(migrations, 'unit', '0002.sql'))
    with_passwords = arguments
    without_passwords = [a for i, a in enumerate(arguments) if a != '--password-file' and
                         (i == 0 or arguments[i - 1] != '--password-file')]
    cases = [
        ('another migrations folder', lambda: script(unit_script + b'\n-- changed\n'),
         with_passwords + ['--migrations', migrations], '迁移脚本不同'),
        ('another password file content', lambda: None,
         [a if a != passwords else other_passwords for a in arguments], '密码文件不同'),
        ('the password file dropped', lambda: None, without_passwords, '这次为[无密码文件]'),
        ('a project changed in place under its name', change_in_place, with_passwords, '工程[%s]' % changed),
        ('a journal of the earlier format',
         lambda: write_bytes(journal, b'kpj5-journal=1' + content_of(kept.split(b'\n', 1)[0])[14:] + b'\n'),
         with_passwords, '日志格式不同（日志中为[kpj5-journal=1]'),
    ]
    for what, make, run, message in cases:
        make()
        refused = host(*run, '--resume')
        check(refused.returncode == 3 and '不属于这次运行' in refused.stderr and message in refused.stderr,
              'a resume with %s is refused (%d, %s)' % (what, refused.returncode, refused.stderr))
        check('demo1234' not in refused.stderr, 'a refusal shows no password (%s)' % what)
        write_bytes(journal, kept)
        script(unit_script)
        write_bytes(changed, original)
        os.utime(changed, ns=(times.st_atime_ns, times.st_mtime_ns))
        check(snapshot(out) == before, 'a refused resume (%s) touches nothing' % what)
    # Another folder with the same scripts, and the same passwords in another file: the same run.
    same = host(*[a if a != passwords else other_passwords for a in arguments], '--resume',
                '--migrations', migrations)
    check(same.returncode == 3 and '密码文件不同' in same.stderr, 'other passwords are refused whatever the folder')
    copy = os.path.join(work, 'passwords-copy')
    shutil.copy(passwords, copy)
    same = host(*[a if a != passwords else copy for a in arguments], '--resume', '--migrations', migrations)
    check(same.returncode == status, 'the same scripts and passwords in other files resume (%d, %s)'
          % (same.returncode, same.stderr))
    check(snapshot(out) == before, 'a resume of the same setup in other files writes the same tree')


def recipe(docs, name):
    with open(os.path.join(docs, 'scale.md'), encoding='utf-8') as f:
        text = f.read()
    match = re.search(r'```sh\n(# recipe: ' + re.escape(name) + r'\n.*?)```', text, re.S)
    if not match:
        sys.exit('docs/scale.md holds no recipe "%s"' % name)
    return match.group(1)


def shard_case(bin_dir, work, passwords, docs, name, shards, steps):
    projects = os.path.join(work, 'projects')
    make_projects(bin_dir, projects, 2)
    reference, status, told = lone_run(work, projects, passwords)
    out = os.path.join(work, 'out')
    os.makedirs(out)
    env = dict(os.environ, KPJ5HOST=HOST, PROJECTS=projects, PASSWORDS=passwords, OUT=out,
               SHARDS=str(shards), WORK=work)
    for step, extra in steps:
        result = subprocess.run(['bash', '-euo', 'pipefail', '-c', recipe(docs, step)], env=dict(env, **extra),
                                capture_output=True, text=True)
        check(result.returncode in (0, status), '%s: step "%s" ends with 0 or %d (%d, %s)'
              % (name, step, status, result.returncode, result.stderr))
    same_tree(out, reference, name + ': the merged shards')
    # The shard trees are left as they were: merging again gives the same.
    shard_folders = sorted(os.path.join(work, d) for d in os.listdir(work) if d.startswith('shard-'))
    check(len(shard_folders) == shards, '%s: %d shard folders' % (name, shards))
    return projects, out, shard_folders, reference, status, told


def case_parallel(bin_dir, work, passwords, docs):
    shard_case(bin_dir, work, passwords, docs, 'parallel', 3, [('parallel', {})])


def case_matrix(bin_dir, work, passwords, docs):
    steps = [('matrix shard step', {'K': str(k)}) for k in (2, 1, 4, 3)] + [('matrix merge step', {})]
    projects, out, shards, reference, status, told = shard_case(bin_dir, work, passwords, docs, 'matrix', 4, steps)
    before = {s: snapshot(s) for s in shards}

    def merge(*folders):
        return host('--merge-reports', out, *folders)

    table = [
        ('a shard missing', shards[:2] + shards[3:], '缺少分片 3/4'),
        ('a shard twice', shards + [shards[0]], '同一分片'),
        ('a folder that is no shard', shards + [projects], '没有运行日志'),
        ('the output inside a shard', None, '相互包含'),
    ]
    for what, folders, message in table:
        if folders is None:
            result = host('--merge-reports', os.path.join(shards[0], '升级报告'), *shards)
        else:
            result = merge(*folders)
        check(result.returncode == 3 and message in result.stderr,
              'merge refuses %s (%d, %s)' % (what, result.returncode, result.stderr.strip()))
    # An unfinished shard (its journal without its last lines) and a link in a shard tree.
    journal = os.path.join(shards[1], '升级报告', 'run-journal.log')
    with open(journal, 'rb') as f:
        kept = f.read()
    with open(journal, 'wb') as f:
        f.write(kept[:kept.rindex(b'\nfinished') + 1])
    result = merge(*shards)
    check(result.returncode == 3 and '没有完成' in result.stderr, 'merge refuses an unfinished shard (%s)' % result.stderr)
    # A shard journal read with the checks of a resume, and of the same setup as the others.
    last_end = kept.rindex(b'\nend\t') + 1
    flipped = kept[:last_end + 10] + bytes([kept[last_end + 10] ^ 0x04]) + kept[last_end + 11:]
    first_line = kept.split(b'\n', 1)[0]
    for what, data, message in [
            ('a record that fails its checksum', flipped, '可信的结果'),
            ('other migration scripts', with_header(kept, rb'\tmigrations=[0-9a-f]*', b'\tmigrations=' + b'0' * 64),
             '迁移脚本不同'),
            ('another password file content', with_header(kept, rb'\tpasswords=[0-9a-f]*', b'\tpasswords=' + b'1' * 64),
             '密码文件不同'),
            ('a journal of the earlier format', b'kpj5-journal=1' + content_of(first_line)[14:] + b'\n', '另一种格式'),
            ('a first line that fails its checksum', kept.replace(first_line, first_line.replace(b'listed=', b'listed=1', 1)),
             '未通过校验')]:
        write_bytes(journal, data)
        result = merge(*shards)
        check(result.returncode == 3 and message in result.stderr,
              'merge refuses a shard with %s (%d, %s)' % (what, result.returncode, result.stderr))
    with open(journal, 'wb') as f:
        f.write(kept)
    # A file of one shard's tree in another's too: the shards overlap.
    theirs = next(os.path.join(f, n) for s in shards for f, _, ns in os.walk(os.path.join(s, '升级报告'))
                  for n in ns if os.path.dirname(f) != s)
    owner = next(s for s in shards if theirs.startswith(s + os.sep))
    other = shards[0] if owner != shards[0] else shards[1]
    ours = os.path.join(other, os.path.relpath(theirs, owner))
    made = []
    folder = os.path.dirname(ours)
    while not os.path.isdir(folder):
        made.append(folder)
        folder = os.path.dirname(folder)
    os.makedirs(os.path.dirname(ours), exist_ok=True)
    shutil.copy(theirs, ours)
    result = merge(*shards)
    check(result.returncode == 3 and '分片重叠' in result.stderr, 'merge refuses overlapping shards (%s)' % result.stderr)
    os.remove(ours)
    for folder in made:
        os.rmdir(folder)
    link = os.path.join(shards[2], '升级报告', 'elsewhere')
    os.symlink('/', link)
    result = merge(*shards)
    check(result.returncode == 3 and '符号链接' in result.stderr, 'merge refuses a link in a shard (%s)' % result.stderr)
    os.remove(link)
    abnormal = os.path.join(out, '异常工程')
    shutil.rmtree(abnormal)
    os.symlink(os.path.join(work, 'lone'), abnormal)
    result = merge(*shards)
    check(result.returncode == 3 and '符号链接' in result.stderr, 'merge refuses a link at 异常工程 (%s)' % result.stderr)
    os.remove(abnormal)
    check(all(snapshot(s) == before[s] for s in shards), 'the shard trees are untouched')
    result = merge(*reversed(shards))
    check(result.returncode == status, 'merge in any order ends as the lone run (%d)' % result.returncode)
    check(result.stderr == told, 'the merge names the projects it could not process as the lone run: %r, not %r'
          % (result.stderr, told))
    same_tree(out, reference, 'matrix: merged again, shards given in another order')
    # The merged tree resumes as a whole run's.
    resumed = host(*run_args(projects, out, passwords, '--resume'))
    check(resumed.returncode == status, 'the merged tree resumes as a finished run (%d, %s)'
          % (resumed.returncode, resumed.stderr))
    same_tree(out, reference, 'matrix: the merged tree resumed')
    # A journal of an earlier boot of the system is not trusted: the run starts afresh.
    journal = os.path.join(out, '升级报告', 'run-journal.log')
    with open(journal, 'rb') as f:
        data = f.read()
    check(re.search(rb'\tboot=[0-9a-f-]{8,}\t', data.split(b'\n')[0]), 'the journal records the boot')
    write_bytes(journal, with_header(data, rb'\tboot=[^\t]*', b'\tboot=an-earlier-boot'))
    os.remove(os.path.join(out, '升级报告', 'results.json'))
    rebooted = host(*run_args(projects, out, passwords, '--resume'))
    check(rebooted.returncode == status and '写于系统上次启动之前' in rebooted.stderr,
          'a journal of an earlier boot starts the run afresh (%d, %s)' % (rebooted.returncode, rebooted.stderr))
    same_tree(out, reference, 'matrix: the run after a reboot')


def main():
    global HOST
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--docs', required=True)
    parser.add_argument('--only')
    options = parser.parse_args()
    HOST = os.path.join(options.bin, 'kpj5host')
    root = tempfile.mkdtemp(prefix='scale-runs-')
    try:
        passwords = os.path.join(root, 'passwords')
        with open(os.open(passwords, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write('*\tdemo1234\n')
        cases = {
            'kill': lambda w: case_kill(options.bin, w, passwords),
            'parallel': lambda w: case_parallel(options.bin, w, passwords, options.docs),
            'matrix': lambda w: case_matrix(options.bin, w, passwords, options.docs),
        }
        for name, case in cases.items():
            if options.only and name != options.only:
                continue
            work = os.path.join(root, name)
            os.makedirs(work)
            started = time.monotonic()
            case(work)
            print('%s: %.1f s' % (name, time.monotonic() - started))
    finally:
        if not os.environ.get('SCALE_RUNS_KEEP'):
            shutil.rmtree(root, ignore_errors=True)
        else:
            print('kept ' + root, file=sys.stderr)
    if FAILURES:
        print('%d failures' % len(FAILURES), file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())

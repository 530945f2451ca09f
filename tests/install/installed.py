#!/usr/bin/env python3
"""The installation, as a user meets it: `cmake --install --strip` of the build below a
temporary prefix (as the Debian package does: /usr under a staging folder), then moved elsewhere. The
installed tree must hold exactly the programs, the libraries, the migrations, the man pages and
the completion scripts, name no file of the build, and work from wherever it lies:

- each man page renders without a warning and is indexed by its NAME line, and lists every
  option that the program's --help lists; every line of --help fits 80 columns;
- the bash completion offers exactly the options of --help;
- scripts/demo.sh --installed, with the installed programs found on PATH and nothing in the
  environment naming the engine or the migrations, prints what the demo of the build tree
  prints and writes the same report tree (the results files' times excepted).

Nothing is left in the temp folder.

usage: installed.py --build BUILD_DIR --source SOURCE_DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tool'))
from workers import FAILURES, check, tree  # noqa: E402

PROGRAMS = ('kpj5host', 'kpj5samples', 'tarvozip')
LIBRARIES = ('libUpdateTest.so', 'libRDMEngine.so', 'libTarvoRuntime.so')


def environment(temp, path=None):
    """No display, a temp folder of the test's own, and nothing that names the engine or the
    migrations: the installed host must find them from its own folder."""
    env = {k: v for k, v in os.environ.items()
           if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'XDG_RUNTIME_DIR', 'RDMEngine', 'KPJ5HOST_MIGRATIONS',
                        'QT_QPA_PLATFORM', 'MANPAGER', 'PAGER')}
    env['TMPDIR'] = temp
    env['LANG'] = 'C.UTF-8'
    if path is not None:
        env['PATH'] = path + os.pathsep + env.get('PATH', '')
    return env


def run(command, env, cwd=None):
    result = subprocess.run(command, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    return result.returncode, result.stdout.decode('utf-8'), result.stderr.decode('utf-8')


def files_below(root):
    found = set()
    for base, folders, names in os.walk(root):
        for name in names + [f for f in folders if not os.listdir(os.path.join(base, f))]:
            found.add(os.path.relpath(os.path.join(base, name), root))
    return found


def width(line):
    return sum(2 if unicodedata.east_asian_width(c) in 'WF' else 1 for c in line)


def help_options(help_text):
    """The long options of the help's option section."""
    section = help_text.split('\n选项：\n', 1)[1].split('\n\n', 1)[0]
    return set(re.findall(r'^  (?:-\w, )?(--[\w-]+)', section, re.M))


def completion_words(completion, words, env):
    script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _%s; '
              'printf "%%s\\n" "${COMPREPLY[@]}"' % words[0])
    code, out, err = run(['bash', '--norc', '-c', script, 'bash', completion] + words, env)
    check(code == 0 and err == '', f'completion {words}: {code} {err}')
    return set(out.split())


def check_layout(prefix, build, source):
    expected = {f'bin/{p}' for p in PROGRAMS}
    expected |= {f'lib/kpj5/{lib}' for lib in LIBRARIES}
    expected |= {f'share/man/man1/{p}.1' for p in PROGRAMS}
    expected |= {f'share/bash-completion/completions/{p}' for p in PROGRAMS}
    migrations = os.path.join(source, 'Host', 'migrations')
    expected |= {'share/kpj5/migrations/' + f for f in files_below(migrations) if f.endswith('.sql')}
    check(files_below(prefix) == expected,
          f'installed files: extra {sorted(files_below(prefix) - expected)}, '
          f'missing {sorted(expected - files_below(prefix))}')
    for name in files_below(prefix):
        path = os.path.join(prefix, name)
        with open(path, 'rb') as f:
            data = f.read()
        if data.startswith(b'\x7fELF'):
            code, out, err = run(['readelf', '-d', path], os.environ)
            paths = re.findall(r'\((?:RUNPATH|RPATH)\).*\[(.*)\]', out)
            check(code == 0 and paths and all(p.startswith('$ORIGIN') for p in ':'.join(paths).split(':')),
                  f'{name}: run path {paths}')
        # A sanitizer's build keeps the names of its source files, generated ones among them,
        # in the programs; nothing else may name the build.
        if b'__asan_init' not in data:
            check(os.path.realpath(build).encode() not in data, f'{name} names the build folder')
        if name.startswith('share/kpj5/migrations/'):
            with open(os.path.join(migrations, name[len('share/kpj5/migrations/'):]), 'rb') as f:
                check(f.read() == data, f'{name} differs from its source')


def check_manuals(prefix, env):
    bin_dir = os.path.join(prefix, 'bin')
    for program in PROGRAMS:
        page = os.path.join(prefix, 'share', 'man', 'man1', program + '.1')
        code, help_text, err = run([os.path.join(bin_dir, program), '--help'], env)
        check(code == 0 and err == '', f'{program} --help: {code} {err}')
        for line in help_text.splitlines():
            check(width(line) <= 80, f'{program} --help: a line of {width(line)} columns: {line}')
        options = help_options(help_text)
        check('--help' in options and '--version' in options and len(options) > 2, f'{program}: {options}')
        for columns in ('60', '80', '120'):
            code, text, err = run(['man', '--warnings', '-l', page], dict(env, MANWIDTH=columns, MAN_KEEP_FORMATTING=''))
            check(code == 0 and err == '', f'man -l {program}.1 at {columns} columns: {code} {err}')
        check(all(option in text for option in options), f'{program}.1 lacks options of --help')
        check(re.search(r'^退出状态$', text, re.M) is not None, f'{program}.1 has no exit status')
        code, out, err = run(['lexgrog', page], env)
        check(code == 0 and f'"{program} - ' in out, f'lexgrog {program}.1: {out} {err}')
        completion = os.path.join(prefix, 'share', 'bash-completion', 'completions', program)
        if program == 'tarvozip':
            offered = set()
            for command in ('list', 'test', 'extract', 'create'):
                offered |= completion_words(completion, [program, command, '--'], env)
            check({'list', 'test', 'extract', 'create'} <= completion_words(completion, [program, ''], env),
                  'tarvozip: the commands are not offered')
        else:
            offered = completion_words(completion, [program, '--'], env)
        check(offered == options, f'{program}: completion offers {sorted(offered)}, --help has {sorted(options)}')


def demo_output(text):
    """The demo's own lines: without the run's (its progress and times), from the line that
    starts it to the demo's line on how it ended."""
    start = text.index('\n== 无人值守运行升级测试：')
    end = text.index('\n运行', start + 1)
    return text[:start], text[end:]


def check_demo(prefix, source, build, temp):
    demo = os.path.join(temp, 'demo')
    demo_script = os.path.join(source, 'scripts', 'demo.sh')
    code, built, err = run([demo_script, os.path.relpath(build, source), demo], environment(temp))
    check(code == 0, f'the demo of the build: {code} {err}')
    built_tree = tree(os.path.join(demo, 'reports'))
    shutil.rmtree(demo)
    env = environment(temp, os.path.join(prefix, 'bin'))
    code, installed, err = run([demo_script, '--installed', demo], env, cwd=temp)
    check(code == 0, f'the demo of the installation: {code} {err}')
    check('== 无人值守运行升级测试：kpj5host --run-tool --config ' in installed, installed)
    check('运行结束，有无法处理的工程（退出状态 5）。' in installed, installed)
    check(demo_output(installed) == demo_output(built), 'the demos print differently:\n' + installed)
    installed_tree = tree(os.path.join(demo, 'reports'))
    check(len(installed_tree) > 10 and installed_tree == built_tree,
          f'the report trees differ: {sorted(set(installed_tree) ^ set(built_tree))}')
    shutil.rmtree(demo)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--source', required=True)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    source = os.path.abspath(args.source)
    temp = tempfile.mkdtemp(prefix='installed-')
    try:
        stage = os.path.join(temp, 'stage')
        code, out, err = run(['cmake', '--install', build, '--prefix', '/usr', '--strip'],
                             dict(environment(temp), DESTDIR=stage))
        check(code == 0, f'cmake --install: {code} {out} {err}')
        # An installation works wherever it lies: moved away from where it was installed.
        prefix = os.path.join(temp, 'elsewhere', 'kpj5')
        os.makedirs(os.path.dirname(prefix))
        os.rename(os.path.join(stage, 'usr'), prefix)
        check_layout(prefix, build, source)
        check_manuals(prefix, environment(temp))
        check_demo(prefix, source, build, temp)
    finally:
        shutil.rmtree(temp, ignore_errors=True)
    if FAILURES:
        print(f'{len(FAILURES)} failed:', *FAILURES, sep='\n  ')
        return 1
    print('the installation holds what it should and runs the demo from PATH')
    return 0


if __name__ == '__main__':
    sys.exit(main())

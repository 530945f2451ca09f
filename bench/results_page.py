#!/usr/bin/env python3
"""The results page of 100,000 projects (1 % of them with problems, against a baseline, with a
history of 10 runs and known problems) in headless Chromium, from a file:// URL: the time until
the page has loaded and drawn its first rows, and the time a filter, a sort and a search take
to answer (each until the rows are drawn and laid out), over several rounds; goal: each within
2 s. Prints the goal, every figure and their worst, and whether the goal is met.

usage: results_page.py BIN_DIR [--chromium PATH] [--rounds N]
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'tool'))
from results_page import DevTools  # noqa: E402

GOAL = 2.0
PROJECTS = 100000


def measure(devtools, url):
    target = devtools.call('Target.createTarget', {'url': 'about:blank'})['targetId']
    session = devtools.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
    devtools.call('Page.enable', session=session)
    devtools.call('Runtime.enable', session=session)

    def evaluate(expression):
        result = devtools.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                    'awaitPromise': True}, session=session)
        if 'exceptionDetails' in result:
            raise RuntimeError(json.dumps(result['exceptionDetails'])[:300])
        return result['result'].get('value')

    start = time.monotonic()
    devtools.call('Page.navigate', {'url': url}, session=session)
    devtools.wait_for('Page.loadEventFired', session)
    rows = evaluate("document.querySelectorAll('#projects tbody tr').length")
    opened = time.monotonic() - start
    # Each action until its rows are laid out.
    timed = """(() => { const t = performance.now(); %s;
        document.body.offsetHeight; return [performance.now() - t,
        document.getElementById('shown').textContent]; })()"""
    actions = {
        'filter': "const f = document.getElementById('filter'); f.value = 'abnormal'; f.dispatchEvent(new Event('change'))",
        'unfilter': "const f = document.getElementById('filter'); f.value = ''; f.dispatchEvent(new Event('change'))",
        'sort': "document.querySelectorAll('#projects thead th')[7].click()",
        'search': "const s = document.getElementById('search'); s.value = '工程0123'; s.dispatchEvent(new Event('input'))",
    }
    figures = {'open': opened}
    for name, script in actions.items():
        milliseconds, shown = evaluate(timed % script)
        figures[name] = milliseconds / 1000
    devtools.call('Target.closeTarget', {'targetId': target})
    return figures, rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('bin')
    parser.add_argument('--chromium', default=os.environ.get('CHROMIUM') or shutil.which('chromium')
                        or shutil.which('chromium-browser'))
    parser.add_argument('--rounds', type=int, default=3)
    options = parser.parse_args()
    if not options.chromium:
        sys.exit('no chromium on PATH (scripts/setup.sh installs it)')
    work = tempfile.mkdtemp(prefix='bench-page-')
    browser_temp = tempfile.mkdtemp(prefix='kpj5-page-', dir='/tmp')
    try:
        run_folder = os.path.join(work, '升级报告')
        subprocess.run([os.path.join(options.bin, 'kpj5resultsgen'), run_folder, '--projects', str(PROJECTS),
                        '--problems', '10', '--baseline', '--history', '9', '--known'], check=True,
                       capture_output=True)
        size = os.path.getsize(os.path.join(run_folder, 'index.html'))
        print('goal: index.html of %d projects (%.0f MB) opens, and answers a filter, a sort and a search, '
              'each within %.1f s in headless Chromium' % (PROJECTS, size / 1e6, GOAL))
        profile = os.path.join(browser_temp, 'profile')
        os.makedirs(profile)
        devtools = DevTools(options.chromium, profile, browser_temp)
        worst = {}
        try:
            for round_ in range(options.rounds):
                figures, rows = measure(devtools, 'file://' + os.path.join(run_folder, 'index.html'))
                print('round %d (%d rows drawn): %s' % (round_ + 1, rows, ', '.join(
                    '%s %.3f s' % item for item in figures.items())))
                for name, value in figures.items():
                    worst[name] = max(worst.get(name, 0), value)
        finally:
            devtools.close()
        met = all(value <= GOAL for value in worst.values())
        print('worst: %s: goal %s' % (', '.join('%s %.3f s' % item for item in worst.items()),
                                      'met' if met else 'NOT met'))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(browser_temp, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())

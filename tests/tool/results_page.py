#!/usr/bin/env python3
"""The results page in a real browser: writes the demo projects, runs the upgrade test over
them with the host (a password file answering the protected project), opens the run's
index.html in headless Chromium through the DevTools protocol on a pipe, and checks that it
loads without a console error, lists every project of results.json (problems first, page by
page), and that the outcome filter, the search and the sorting work; then the same, with the
since-the-baseline filter, on the page of a generated run of 2,000 projects against a
baseline, a history and known problems. With --screenshot FILE it also saves a picture of the
demo's page.

usage: results_page.py --bin BIN_DIR [--chromium PATH] [--screenshot FILE]
"""
import argparse
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60.0


class DevTools:
    """The browser's DevTools protocol over --remote-debugging-pipe (fd 3 in, fd 4 out)."""

    def __init__(self, chromium, profile, temp):
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        arguments = [chromium, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                     '--disable-background-networking', '--disable-component-update', '--disable-sync',
                     '--user-data-dir=' + profile, '--remote-debugging-pipe', '--hide-scrollbars']
        if hasattr(os, 'geteuid') and os.geteuid() == 0:
            arguments.append('--no-sandbox')  # Chromium refuses to start as root otherwise
        arguments.append('about:blank')

        def child_fds():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        environment = dict(os.environ, TMPDIR=temp)
        self.process = subprocess.Popen(arguments, preexec_fn=child_fds, pass_fds=(3, 4), env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b''
        self.next_id = 0
        self.events = []

    def _read_message(self, deadline):
        while b'\0' not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError('the browser did not answer')
            ready, _, _ = select.select([self.from_browser], [], [], left)
            if ready:
                chunk = os.read(self.from_browser, 65536)
                if not chunk:
                    raise RuntimeError('the browser closed its pipe')
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + TIMEOUT
        while True:
            answer = self._read_message(deadline)
            if answer.get('id') == self.next_id:
                if 'error' in answer:
                    raise RuntimeError(method + ': ' + json.dumps(answer['error']))
                return answer.get('result', {})
            self.events.append(answer)

    def wait_for(self, method, session=None):
        deadline = time.monotonic() + TIMEOUT

        def wanted(event):
            return event.get('method') == method and (session is None or event.get('sessionId') == session)
        for event in self.events:
            if wanted(event):
                return event
        while True:
            event = self._read_message(deadline)
            self.events.append(event)
            if wanted(event):
                return event

    def close(self):
        try:
            self.call('Browser.close')
        except (RuntimeError, TimeoutError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)


def run_demo(bin_dir, work):
    """The demo run whose page is looked at; returns the run's folder."""
    projects = os.path.join(work, 'projects')
    reports = os.path.join(work, 'reports')
    os.makedirs(reports)
    written = subprocess.run([os.path.join(bin_dir, 'kpj5samples'), projects], check=True,
                             capture_output=True, text=True).stdout
    password = re.search(r'密码：(\S+)', written).group(1)
    password_file = os.path.join(work, 'passwords')
    with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
        f.write('*\t' + password + '\n')
    environment = {k: v for k, v in os.environ.items() if k not in ('DISPLAY', 'WAYLAND_DISPLAY')}
    environment['QT_QPA_PLATFORM'] = 'offscreen'
    run = subprocess.run([os.path.join(bin_dir, 'kpj5host'), '--run-tool', '--reports', reports, '--projects',
                          projects, '--password-file', password_file, '--quiet'],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, env=environment)
    if run.returncode not in (4, 5):
        sys.exit('the demo run gave %d, not 4 or 5:\n%s' % (run.returncode, run.stderr))
    return os.path.join(reports, '升级报告')


def generated_run(bin_dir, work):
    """The results files of a generated run of 2,000 projects against a baseline, with a history
    and known problems; returns its run folder."""
    run_folder = os.path.join(work, 'generated', '升级报告')
    subprocess.run([os.path.join(bin_dir, 'kpj5resultsgen'), run_folder, '--projects', '2000', '--problems', '30',
                    '--baseline', '--history', '12', '--known'], check=True, capture_output=True)
    return run_folder


def check_page(devtools, page_url, expected, screenshot):
    target = devtools.call('Target.createTarget', {'url': 'about:blank'})['targetId']
    session = devtools.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
    for domain in ('Page', 'Runtime', 'Log'):
        devtools.call(domain + '.enable', session=session)
    devtools.call('Emulation.setDeviceMetricsOverride',
                  {'width': 1200, 'height': 900, 'deviceScaleFactor': 1, 'mobile': False}, session=session)
    devtools.call('Page.navigate', {'url': page_url}, session=session)
    devtools.wait_for('Page.loadEventFired', session)

    def evaluate(expression):
        result = devtools.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True},
                               session=session)
        if 'exceptionDetails' in result:
            raise RuntimeError('page script failed: ' + json.dumps(result['exceptionDetails']))
        return result['result'].get('value')

    failures = []
    # Every row, page by page.
    all_rows = """(() => {
        const rows = [];
        while (document.getElementById('prev').click(), !/^第 1 \\//.test(document.getElementById('page').textContent)) {}
        for (;;) {
          document.querySelectorAll('#projects tbody tr').forEach(r => rows.push(
              [r.cells[1].textContent, r.getAttribute('data-outcome'), r.querySelectorAll('a').length,
               r.getAttribute('data-change')]));
          const before = document.getElementById('page').textContent;
          document.getElementById('next').click();
          if (document.getElementById('page').textContent === before) return rows;
        }
    })()"""
    rows = evaluate(all_rows)
    listed = [[p['path'], p['outcome']] for p in expected['projects']]
    if sorted(r[:2] for r in rows) != sorted(listed):
        failures.append('the table lists %r, results.json %r' % (rows, listed))
    problems = ('abnormal', 'no-total', 'opening-error', 'skipped', 'failed')
    known = {p['path'] for p in expected['projects'] if p.get('known') and not p['known']['expired']}
    ranks = [0 if r[1] in problems and r[0] not in known else 1 for r in rows]
    if ranks != sorted(ranks):
        failures.append('problems are not first: %r' % rows)
    if 'baseline' in expected['run']:
        order = {'new-problem': 0, 'changed-problem': 1}
        firsts = [order.get(r[3], 2) for r in rows if r[1] in problems and r[0] not in known]
        if firsts != sorted(firsts):
            failures.append('new problems are not first: %r' % rows[:20])
        changes = {p['path']: p['baseline']['change'] for p in expected['projects']}
        if any(changes[r[0]] != r[3] for r in rows):
            failures.append('the since-the-baseline column does not say what results.json does')
    with_report = [p for p in expected['projects'] if p['report']]
    if sum(r[2] for r in rows) != len(with_report):
        failures.append('%d links for %d reports' % (sum(r[2] for r in rows), len(with_report)))
    # Sorted by number: processing order, as results.json lists them.
    evaluate("document.querySelectorAll('#projects thead th')[0].click()")
    if [r[:2] for r in evaluate(all_rows)] != listed:
        failures.append('sorted by number, the table is not in the order of results.json')

    def shown_after(script):
        return evaluate("""(() => {%s
            return [Array.from(document.querySelectorAll('#projects tbody tr')).map(r => r.cells[1].textContent),
                    document.getElementById('shown').textContent];
        })()""" % script)

    abnormal = [p['path'] for p in expected['projects'] if p['outcome'] == 'abnormal']
    visible = shown_after("""const filter = document.getElementById('filter');
        filter.value = 'abnormal'; filter.dispatchEvent(new Event('change'));""")
    if visible != [abnormal[:100], str(len(abnormal))]:
        failures.append('the filter on abnormal shows %r, not %r' % (visible, abnormal))
    if 'baseline' in expected['run']:
        new = [p['path'] for p in expected['projects'] if p['baseline']['change'] == 'new-problem']
        visible = shown_after("""const f = document.getElementById('filter'); f.value = '';
            f.dispatchEvent(new Event('change'));
            const c = document.getElementById('change-filter'); c.value = 'new-problem';
            c.dispatchEvent(new Event('change'));""")
        if visible != [new[:100], str(len(new))]:
            failures.append('the filter on new problems shows %r, not %r' % (visible, new))
        evaluate("""(() => { const c = document.getElementById('change-filter'); c.value = '';
                     c.dispatchEvent(new Event('change')); })()""")
    # The search: a part of one path finds it (and whatever else holds that part).
    target = expected['projects'][len(expected['projects']) // 2]['path']
    part = target[-12:]
    found = [p['path'] for p in expected['projects'] if part.lower() in p['path'].lower()]
    visible = shown_after("""const f = document.getElementById('filter'); f.value = '';
        f.dispatchEvent(new Event('change'));
        const s = document.getElementById('search'); s.value = %s; s.dispatchEvent(new Event('input'));"""
                          % json.dumps(part))
    if visible != [found[:100], str(len(found))]:
        failures.append('the search for %r shows %r, not %r' % (part, visible, found))
    evaluate("""(() => { const s = document.getElementById('search'); s.value = '';
                 s.dispatchEvent(new Event('input')); })()""")
    bars = evaluate("document.querySelectorAll('#chart g.bar').length")
    if bars != min(200, len([p for p in expected['projects']
                             if p['outcome'] == 'abnormal' and p['totals']
                             and p['totals']['relativeDifference'] is not None])):
        failures.append('%r bars in the chart' % bars)
    # Sorting by the relative difference, twice: descending order.
    order = evaluate("""(() => {
        const th = document.querySelectorAll('#projects thead th')[7];
        th.click(); th.click();
        return Array.from(document.querySelectorAll('#projects tbody tr')).map(r => r.cells[7].getAttribute('data-value'));
    })()""")
    numbers = [float(v) for v in order if v != '']
    with_relative = [p for p in expected['projects'] if p['totals'] and p['totals']['relativeDifference'] is not None]
    if numbers != sorted(numbers, reverse=True) or len(numbers) != min(100, len(with_relative)):
        failures.append('sorted descending gives %r' % order)
    evaluate("document.querySelectorAll('#projects thead th')[0].click()")
    if screenshot:
        height = evaluate('document.documentElement.scrollHeight')
        devtools.call('Emulation.setDeviceMetricsOverride',
                      {'width': 1200, 'height': min(int(height), 2400), 'deviceScaleFactor': 1, 'mobile': False},
                      session=session)
        shot = devtools.call('Page.captureScreenshot', {'format': 'png'}, session=session)
        import base64
        with open(screenshot, 'wb') as f:
            f.write(base64.b64decode(shot['data']))

    for event in devtools.events:
        if event.get('sessionId') != session:
            continue
        method, params = event.get('method'), event.get('params', {})
        if method == 'Runtime.exceptionThrown':
            failures.append('exception: ' + json.dumps(params.get('exceptionDetails', {}))[:300])
        elif method == 'Runtime.consoleAPICalled' and params.get('type') in ('error', 'assert', 'warning'):
            failures.append('console %s: %s' % (params['type'], json.dumps(params.get('args'))[:300]))
        elif method == 'Log.entryAdded' and params.get('entry', {}).get('level') in ('error', 'warning'):
            failures.append('log: ' + json.dumps(params['entry'])[:300])
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bin', required=True)
    parser.add_argument('--chromium', default=os.environ.get('CHROMIUM') or shutil.which('chromium')
                        or shutil.which('chromium-browser'))
    parser.add_argument('--screenshot')
    options = parser.parse_args()
    if not options.chromium:
        sys.exit('no chromium on PATH (scripts/setup.sh installs it)')
    work = tempfile.mkdtemp(prefix='results-page-')
    try:
        run_folder = run_demo(options.bin, work)
        with open(os.path.join(run_folder, 'results.json'), encoding='utf-8') as f:
            expected = json.load(f)
        # Chromium puts Unix sockets in its temp folder and its profile, whose paths may not pass
        # about 100 bytes: both in a short private folder of their own, whatever the test's path.
        browser_temp = tempfile.mkdtemp(prefix='kpj5-page-', dir='/tmp')
        try:
            profile = os.path.join(browser_temp, 'profile')
            os.makedirs(profile)
            devtools = DevTools(options.chromium, profile, browser_temp)
            try:
                failures = check_page(devtools, 'file://' + os.path.join(run_folder, 'index.html'), expected,
                                      options.screenshot)
                generated = generated_run(options.bin, work)
                with open(os.path.join(generated, 'results.json'), encoding='utf-8') as f:
                    expected = json.load(f)
                failures += ['2,000 projects: ' + failure for failure in
                             check_page(devtools, 'file://' + os.path.join(generated, 'index.html'), expected,
                                        None)]
            finally:
                devtools.close()
        finally:
            shutil.rmtree(browser_temp, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print('FAILED: ' + failure)
    print('%d passed, %d failed' % (1 if not failures else 0, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

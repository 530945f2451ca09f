"""The results files of a run without what differs from run to run: its times."""
import json
import re

RESULTS_FILES = ('results.json', 'results.xml', 'index.html')
TIME = re.compile(r'\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d')


def without_times(name, data):
    """A results file's bytes without the run's start, end and seconds and each project's
    seconds."""
    if name == 'results.json':
        results = json.loads(data)
        for key in ('start', 'end', 'seconds'):
            results['run'].pop(key)
        for project in results['projects']:
            project.pop('seconds')
        return json.dumps(results, ensure_ascii=False, sort_keys=True).encode()
    text = data.decode()
    if name == 'results.xml':
        text = re.sub(r' (time|timestamp)="[^"]*"', ' \\1=""', text)
    elif name == 'index.html':
        def row(match):
            cells = match.group(0).split('<td')
            cells[9] = ' class="n">'  # the seconds column
            return '<td'.join(cells)
        text = re.sub(r'<tr data-outcome=.*?</tr>', row, text)
    return TIME.sub('TIME', text).encode()

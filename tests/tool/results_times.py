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
        # The page's data: each project's seconds (docs/results.md, "index.html").
        def data(match):
            page = json.loads(match.group(2))
            for project in page['projects']:
                project[13] = 0
            return match.group(1) + json.dumps(page, ensure_ascii=False, sort_keys=True) + match.group(3)
        text = re.sub(r'(<script type="application/json" id="data">)(.*?)(</script>)', data, text, flags=re.S)
    return TIME.sub('TIME', text).encode()

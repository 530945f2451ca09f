// index.html: one static page, for people, that works offline (nothing is fetched): the run's
// counts (against the baseline, the known problems and the history too, when given), a chart of
// the relative differences of the abnormal projects (SVG written here, so that it shows without
// scripts), and a table of every project linked to its report, drawn by pages by a small script
// from the projects' data, held once as JSON: problems first, sorted by any column, filtered by
// outcome and change class (also from "#outcome=NAME&change=NAME&q=TEXT") and searched by path.
// Divided into: style and script; the data; the chart and the sections; the page.
#include <algorithm>
#include <cmath>

#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsWriters.h"

using namespace KPJ5ResultsText;

namespace {

// The order is part of the page's data: DataHead writes the names in it, OutcomeIndex gives a
// position in it, and the script looks up a past result as outcomes[n]. The counts and the
// filter's options follow it too. An outcome added here needs a case in CountOf as well.
constexpr TKPJ5Outcome kOutcomes[] = {
    TKPJ5Outcome::Equal,        TKPJ5Outcome::WithinTolerance, TKPJ5Outcome::Abnormal, TKPJ5Outcome::NoTotal,
    TKPJ5Outcome::OpeningError, TKPJ5Outcome::Skipped,         TKPJ5Outcome::Failed};
// BaselineSection and THtmlWriter::Begin each hold an array of counts in exactly this order and
// pair them with it by index, so the three change together. Gone projects have no class here
// because they have no row to filter.
constexpr TKPJ5Change kChanges[] = {TKPJ5Change::NewProblem,  TKPJ5Change::ChangedProblem,
                                    TKPJ5Change::SameProblem, TKPJ5Change::Fixed,
                                    TKPJ5Change::NewProject,  TKPJ5Change::Unchanged};
// The chart's bars at most: the largest differences; the table has them all.
constexpr size_t kMaxBars = 200;

// The o- and c- classes are those prefixes joined to what OutcomeName and ChangeName return, both
// in the C++ below and in the script's cells, so a renamed outcome needs its rule renamed. Their
// !important is needed: "#counts a" holds an id and would otherwise win with its grey background.
// The wide second column is the path, found by its position.
constexpr char kStyle[] = R"(
body { font-family: "Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.1em; margin: 1.2em 0 .4em; }
.run { color: #555; margin: 0; font-size: .9em; }
.error { color: #b00; font-weight: bold; }
.warning { color: #8a5300; }
#counts, #changes { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: .5em; }
#counts a, #changes a { display: block; padding: .4em .8em; border-radius: 4px; background: #eee; color: inherit;
            text-decoration: none; }
#counts b, #changes b { font-size: 1.3em; margin-left: .3em; }
.o-equal, .o-within-tolerance, .c-fixed { background: #e6f4e6 !important; }
.o-abnormal, .o-no-total, .c-changed-problem { background: #fde8d8 !important; }
.o-opening-error, .o-failed, .c-new-problem { background: #fbd5d5 !important; }
.o-skipped { background: #eceff4 !important; }
table { border-collapse: collapse; width: 100%; font-size: .9em; }
th, td { border: 1px solid #ccc; padding: .3em .5em; text-align: left; vertical-align: top; }
th { background: #f3f3f3; cursor: pointer; user-select: none; white-space: nowrap; }
th[aria-sort="ascending"]::after { content: " ▲"; }
th[aria-sort="descending"]::after { content: " ▼"; }
td:nth-child(2) { min-width: 18em; word-break: break-all; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
tr[hidden] { display: none; }
.filter { margin: .8em 0; }
.filter input { width: 16em; }
.pager { margin: .5em 0; }
.known { display: inline-block; margin-left: .4em; padding: 0 .3em; border-radius: 3px; background: #dde6f5;
         font-size: .85em; }
.known.expired { background: #f5dddd; }
.flaky { display: inline-block; margin-left: .4em; padding: 0 .3em; border-radius: 3px; background: #f5ecc8;
         font-size: .85em; }
.strip span.s { display: inline-block; width: .7em; height: 1em; margin-right: 1px; vertical-align: middle;
                border: 1px solid #bbb; }
.since { font-size: .85em; color: #555; white-space: nowrap; }
svg text { font-size: 12px; }
)";

// The table is drawn by pages from the data, held once as JSON; filters, search and sorting
// work on the data, so that 100,000 projects answer at once.
constexpr char kScript[] = R"(
(function () {
  var data = JSON.parse(document.getElementById('data').textContent);
  var rows = data.projects;
  var table = document.getElementById('projects');
  var body = table.tBodies[0];
  var filter = document.getElementById('filter');
  var change = document.getElementById('change-filter');
  var search = document.getElementById('search');
  var shown = document.getElementById('shown');
  var pageText = document.getElementById('page');
  var pageSize = document.getElementById('page-size');
  var headings = table.tHead.rows[0].cells;
  var outcomes = data.outcomes, captions = data.captions;
  var view = [], page = 0, sortColumn = -1, ascending = true;
  function esc(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;'}[c];
    });
  }
  // Problems first: new ones, changed ones, the others, then known ones, then fixed ones.
  function rank(p) {
    var problem = data.problems.indexOf(p[4]) >= 0, excused = p[16] && !p[16][3];
    if (problem && !excused) return p[15] === 'new-problem' ? 0 : p[15] === 'changed-problem' ? 1 : 2;
    if (problem) return 3;
    return p[15] === 'fixed' ? 4 : 5;
  }
  // The value a column sorts by; numbers as numbers, none lowest.
  function key(p, column) {
    switch (column) {
      case 0: return p[0];
      case 1: return p[1];
      case 2: return p[3];
      case 3: return p[4];
      case 4: return p[5];
      case 5: return p[7];
      case 6: return p[9];
      case 7: return p[11];
      case 8: return p[13];
      case 9: return p[14];
      default: return headings[column].getAttribute('data-key') === 'change' ? p[15] :
                      headings[column].getAttribute('data-key') === 'known' ? (p[16] ? p[16][0] : '') :
                      p[17] ? p[17][1] : '';
    }
  }
  function compare(a, b) {
    var order;
    if (sortColumn < 0) {
      order = rank(a) - rank(b);
    } else {
      var x = key(a, sortColumn), y = key(b, sortColumn);
      if (headings[sortColumn].getAttribute('data-type') === 'number') {
        x = x === null ? -Infinity : x;
        y = y === null ? -Infinity : y;
        order = x < y ? -1 : x > y ? 1 : 0;
      } else {
        order = x === y ? 0 : String(x).localeCompare(String(y), 'zh-CN');
      }
      if (!ascending) order = -order;
    }
    return order !== 0 ? order : (sortColumn < 0 || ascending ? a[0] - b[0] : b[0] - a[0]);
  }
  function number(value, text) {
    return '<td class="n" data-value="' + (value === null ? '' : value) + '">' + esc(text) + '</td>';
  }
  function cell(value, html) { return '<td data-value="' + esc(value) + '">' + html + '</td>'; }
  function rowHtml(p) {
    var html = '<tr data-outcome="' + p[4] + '"' + (p[15] ? ' data-change="' + p[15] + '"' : '') + '>';
    html += number(p[0], String(p[0]));
    html += cell(p[1], p[2] ? '<a href="' + esc(p[2]) + '">' + esc(p[1]) + '</a>' : esc(p[1]));
    html += cell(data.kinds[p[3]], data.kinds[p[3]]);
    var known = p[16] ? ' <span class="known' + (p[16][3] ? ' expired' : '') + '" title="' +
        esc(p[16][0] + (p[16][1] ? '（' + p[16][1] + '）' : '') + ' 到期 ' + p[16][2]) + '">' +
        (p[16][3] ? '已知（已过期）' : '已知') + '</span>' : '';
    var retried = p[18] ? ' <span class="flaky" title="' + esc(p[18].join('\n')) + '">' +
        (data.problems.indexOf(p[4]) < 0 ? '重试后通过' : '重试 ' + p[18].length + ' 次') + '</span>' : '';
    html += '<td class="o-' + p[4] + '" data-value="' + p[4] + '">' + captions[p[4]] + known + retried + '</td>';
    html += number(p[5], p[6]) + number(p[7], p[8]) + number(p[9], p[10]) + number(p[11], p[12]);
    html += number(p[13], p[13].toFixed(2));
    html += cell(p[14], esc(p[14]));
    if (data.baseline) html += '<td class="c-' + p[15] + '" data-value="' + p[15] + '">' + data.changes[p[15]] + '</td>';
    if (data.known) html += cell(p[16] ? p[16][0] : '', p[16] ? esc(p[16][0]) + (p[16][1] ? '（' + esc(p[16][1]) + '）' : '') : '');
    if (data.runs) {
      var h = p[17], strip = '';
      if (h) {
        h[0].forEach(function (entry) {
          strip += '<span class="s o-' + outcomes[entry[1]] + '" title="' + esc(data.runs[entry[0]] + ' ' +
              captions[outcomes[entry[1]]]) + '"></span>';
        });
      }
      html += '<td class="strip" data-value="' + (h ? esc(h[1]) : '') + '">' + strip +
          (h && h[2] ? '<span class="flaky">不稳定</span>' : '') +
          (h && h[1] ? ' <span class="since">问题始于 ' + esc(h[1].slice(0, 10)) + '</span>' : '') + '</td>';
    }
    return html + '</tr>';
  }
  function pages() { return Math.max(1, Math.ceil(view.length / Number(pageSize.value))); }
  function draw() {
    var size = Number(pageSize.value);
    if (page >= pages()) page = pages() - 1;
    var html = [];
    for (var i = page * size; i < view.length && i < (page + 1) * size; i++) html.push(rowHtml(view[i]));
    body.innerHTML = html.join('');
    shown.textContent = String(view.length);
    pageText.textContent = '第 ' + (page + 1) + ' / ' + pages() + ' 页';
  }
  function apply() {
    var wanted = filter.value, since = change ? change.value : '', text = search.value.toLowerCase();
    view = rows.filter(function (p) {
      return (!wanted || p[4] === wanted) && (!since || p[15] === since) &&
             (!text || p[1].toLowerCase().indexOf(text) >= 0);
    });
    view.sort(compare);
    page = 0;
    draw();
  }
  function toHash() {
    var parts = [];
    if (filter.value) parts.push('outcome=' + filter.value);
    if (change && change.value) parts.push('change=' + change.value);
    if (search.value) parts.push('q=' + encodeURIComponent(search.value));
    history.replaceState(null, '', '#' + parts.join('&'));
  }
  function fromHash() {
    var found = {outcome: '', change: '', q: ''};
    window.location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var eq = part.indexOf('=');
      if (eq > 0 && part.slice(0, eq) in found) found[part.slice(0, eq)] = decodeURIComponent(part.slice(eq + 1));
    });
    filter.value = /^[a-z-]*$/.test(found.outcome) ? found.outcome : '';
    if (change) change.value = /^[a-z-]*$/.test(found.change) ? found.change : '';
    search.value = found.q;
    apply();
  }
  [filter, change].forEach(function (select) {
    if (select) select.addEventListener('change', function () { toHash(); apply(); });
  });
  search.addEventListener('input', function () { toHash(); apply(); });
  pageSize.addEventListener('change', draw);
  document.getElementById('prev').addEventListener('click', function () { if (page > 0) { page--; draw(); } });
  document.getElementById('next').addEventListener('click', function () { if (page + 1 < pages()) { page++; draw(); } });
  window.addEventListener('hashchange', fromHash);
  Array.prototype.forEach.call(headings, function (th, column) {
    th.addEventListener('click', function () {
      ascending = !(sortColumn === column && ascending);
      sortColumn = column;
      Array.prototype.forEach.call(headings, function (other) { other.removeAttribute('aria-sort'); });
      th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
      view.sort(compare);
      page = 0;
      draw();
    });
  });
  fromHash();
})();
)";

// A path as a relative URL: every byte but the unreserved ones and "/" percent-encoded.
Text UrlPath(const Text& path) {
  // Works byte by byte, so a path that is not valid UTF-8 still gives a link to the same bytes. "a
  // b#1.html" becomes "a%20b%231.html"; a bare "#" would start the fragment and a bare "?" the
  // query. "/" stays as it is, to keep separating folders.
  Text out;
  for (const char c : path) {
    // Where char is signed, a byte from 0x80 up is negative, and would be widened as such before
    // it reached IntToHex.
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += IntToHex(byte, 2);
    }
  }
  return out;
}

// Ties each outcome to its counter, so that the lists of counts can be written by looping over
// kOutcomes. The switch has no default, which lets a compiler warn about an outcome without a
// case.
int CountOf(const TToolRunCounts& c, TKPJ5Outcome outcome) {
  switch (outcome) {
    case TKPJ5Outcome::Equal:
      return c.Equal;
    case TKPJ5Outcome::WithinTolerance:
      return c.WithinTolerance;
    case TKPJ5Outcome::Abnormal:
      return c.Abnormal;
    case TKPJ5Outcome::NoTotal:
      return c.NoTotal;
    case TKPJ5Outcome::OpeningError:
      return c.OpeningErrors;
    case TKPJ5Outcome::Skipped:
      return c.Skipped;
    case TKPJ5Outcome::Failed:
      return c.Failed;
  }
  // Reached only with a value outside the cases above.
  return 0;
}

// Takes a fraction, not a percentage, and shows the sign for gains too: 0.0125 gives "+1.2500%"
// and -0.5 gives "-50.0000%".
Text Percent(double relative) { return Format("%+.4f%%", relative * 100); }

// null keeps "no value" apart from a real 0: the script sorts null below every number and leaves
// the cell's data-value empty.
Text OptionalNumber(bool known, double value) { return known ? JsonNumber(value) : Text("null"); }

// Readable has to come first: JsonString passes bytes from 0x80 up unchanged, so a stray one in a
// path or message would leave the page's JSON invalid UTF-8.
Text Readably(const Text& text) { return JsonString(Readable(text)); }

// The history stores this number instead of the name, which keeps the rows short; the script turns
// it back through data.outcomes. A value not in kOutcomes gives 0, the same as the first outcome.
int OutcomeIndex(TKPJ5Outcome outcome) {
  for (size_t i = 0; i < std::size(kOutcomes); ++i) {
    if (kOutcomes[i] == outcome) return static_cast<int>(i);
  }
  return 0;
}

// A project as the page's data holds it: [index, path, report URL, kind, outcome, old, old
// shown, new, new shown, difference, difference shown, relative difference, shown, seconds,
// message, change, known, history] (docs/results.md).
Text DataRow(int index, const TKPJ5ProjectRecord& record, const TKPJ5RunStanding& standing,
             const TKPJ5ProjectStanding* project) {
  // Without totals the old, new and difference columns hold null with an empty text beside it,
  // whatever the record's fields contain.
  const bool totals = record.HasTotals;
  // Missing also when the old total is 0, so a row can show all three totals and still have no
  // relative difference.
  const auto relative = RelativeDifference(record);
  // The script reads the fields by position (p[4] is the outcome, p[14] the message), so one added
  // in the middle shifts every later index in rank, key and rowHtml. Each amount goes in twice, as
  // a number to sort by and as the text to show. The kind is an index into the "kinds" of
  // DataHead: 1 for TenderBid, 0 for the rest.
  Text row = "[" + IntToStr(index) + "," + Readably(record.Path) + "," +
             JsonString(record.Report.empty() ? Text() : UrlPath(record.Report)) + "," +
             (record.Kind == TKPJ5ProjectFileKind::TenderBid ? "1" : "0") + ",\"" +
             OutcomeName(record.Outcome) + "\"," + OptionalNumber(totals, record.OldTotal) + "," +
             JsonString(totals ? FloatToStr(record.OldTotal) : Text()) + "," +
             OptionalNumber(totals, record.NewTotal) + "," +
             JsonString(totals ? FloatToStr(record.NewTotal) : Text()) + "," +
             OptionalNumber(totals, record.Difference) + "," +
             JsonString(totals ? FloatToStr(record.Difference) : Text()) + "," +
             OptionalNumber(relative.has_value(), relative.value_or(0)) + "," +
             JsonString(relative ? Percent(*relative) : Text()) + "," + JsonNumber(record.Seconds) + "," +
             Readably(record.Message) + ",";
  // The empty string counts as false in the script: the row gets no data-change attribute, and
  // rank places it by its outcome alone, 2 for an unexcused problem and 5 for a project without
  // one.
  row += standing.Baseline && project ? "\"" + Text(ChangeName(project->Change)) + "\"," : Text("\"\",");
  // The last element, the expiry flag, decides the rank: a problem with a valid entry is excused
  // and sorts after the open ones (3), while one whose entry has expired counts as open again.
  // null means that no entry matches.
  if (project && project->Known) {
    const TKPJ5KnownEntry& entry = *project->Known;
    row += "[" + Readably(entry.Reason) + "," + Readably(entry.Ticket) + "," + JsonString(entry.Expires) +
           "," + (project->KnownExpired ? "1" : "0") + "],";
  } else {
    row += "null,";
  }
  // Three parts: the past results as pairs of run and outcome, the start of the run where the
  // problem began, and the flaky flag. With [[0,0],[1,2]] the project was equal in run 0 and
  // abnormal in run 1. Run numbers are positions in History->Runs(), the same list from which
  // DataHead writes "runs", so both must keep its order.
  if (standing.History && project && !project->History.Last.empty()) {
    const TKPJ5HistoryView& history = project->History;
    Text last;
    for (const auto& [run, outcome] : history.Last)
      last +=
          Text(last.empty() ? "" : ",") + "[" + IntToStr(run) + "," + IntToStr(OutcomeIndex(outcome)) + "]";
    row += "[[" + last + "]," +
           JsonString(history.ProblemSince ? standing.History->Runs()[*history.ProblemSince].Start : Text()) +
           "," + (history.Flaky ? "1" : "0") + "]";
  } else {
    row += "null";
  }
  // The attempts a worker's death or timeout ended (--retries): their messages.
  if (record.FailedAttempts.empty()) return row + ",null]";
  // The page shows these messages as the mark's tooltip and takes their number as the count of
  // retries. The mark's wording depends on the final outcome: passed after a retry, or still a
  // problem after so many.
  Text attempts;
  for (const TKPJ5FailedAttempt& failed : record.FailedAttempts)
    attempts += (attempts.empty() ? "" : ",") + Readably(failed.Message);
  return row + ",[" + attempts + "]]";
}

// What the script needs besides the projects: names, captions and the history's runs.
Text DataHead(const TKPJ5RunStanding& standing) {
  // Returns bare members without the outer braces; Begin adds the opening one and the "projects"
  // array after them. "baseline", "known" and "runs" are present only when the run has them, and
  // the script tests them to decide which extra cells a row gets. Begin adds the headings under
  // the same conditions.
  Text outcomes, captions, problems;
  for (const TKPJ5Outcome outcome : kOutcomes) {
    const Text name = JsonString(OutcomeName(outcome));
    outcomes += (outcomes.empty() ? "" : ",") + name;
    captions += (captions.empty() ? "" : ",") + name + ":" + JsonString(OutcomeCaption(outcome));
    // Sent as data so that the script's sorting and IsProblemOutcome cannot disagree on what a
    // problem is.
    if (IsProblemOutcome(outcome)) problems += (problems.empty() ? "" : ",") + name;
  }
  // The kinds stand in the order of DataRow's 0 and 1.
  Text head = "\"outcomes\":[" + outcomes + "],\"captions\":{" + captions + "},\"problems\":[" + problems +
              "],\"kinds\":[\"单位工程\",\"招投标工程\"]";
  if (standing.Baseline) {
    Text changes;
    for (const TKPJ5Change change : kChanges)
      changes += (changes.empty() ? "" : ",") + JsonString(ChangeName(change)) + ":" +
                 JsonString(ChangeCaption(change));
    head += ",\"baseline\":true,\"changes\":{" + changes + "}";
  }
  if (standing.Known) head += ",\"known\":true";
  if (standing.History) {
    // Ten characters are the date part of an ISO 8601 time, "2024-05-01". Readable is applied
    // after the cut, which could split a character in other text. The script finds a run here by
    // its position, so none may be skipped.
    Text runs;
    for (const TKPJ5HistoryRun& run : standing.History->Runs())
      runs += (runs.empty() ? "" : ",") + JsonString(Readable(run.Start.substr(0, 10)));
    head += ",\"runs\":[" + runs + "]";
  }
  return head;
}

// The chart's bars: the abnormal projects with a relative difference, the largest first (in
// the run's order among equal ones), at most kMaxBars of them kept as the records come.
class TChartBars {
 public:
  // Called for each record of the first reading, whatever its outcome; the test below picks those
  // that get a bar.
  void Add(const TKPJ5ProjectRecord& record) {
    const auto relative = RelativeDifference(record);
    if (record.Outcome != TKPJ5Outcome::Abnormal || !relative) return;
    FBars.emplace_back(*relative, record.Path);
    // Counted before trimming, so that Chart can tell how many bars were left out.
    ++FAll;
    // Trimming at twice the limit bounds the memory for a run of any size and sorts just once per
    // 200 added bars, not at each one. A bar dropped here already has 200 before it that are at
    // least as large, so it could not have been drawn in the end.
    if (FBars.size() >= 2 * kMaxBars) Keep(kMaxBars);
  }
  // The bars to draw, the largest first.
  const std::vector<std::pair<double, Text>>& Largest() {
    // Sorts and cuts the list in place, which is why this is not const. The reference returned
    // shows later changes too, so the drawing is done before anything more is added.
    Keep(kMaxBars);
    return FBars;
  }
  size_t All() const { return FAll; }

 private:
  void Keep(size_t count) {
    // Stable: the bars kept came before those added since, as in the run's order.
    std::stable_sort(FBars.begin(), FBars.end(),
                     [](const auto& a, const auto& b) { return std::fabs(a.first) > std::fabs(b.first); });
    // Does nothing to a list that is already short enough, so a run with three bars keeps all
    // three, sorted.
    if (FBars.size() > count) FBars.resize(count);
  }

  // The sign is kept although the order ignores it: Chart picks the colour by it.
  std::vector<std::pair<double, Text>> FBars;  // relative difference, path
  size_t FAll = 0;
};

// Horizontal bars, one per abnormal project with a relative difference, largest first.
Text Chart(TChartBars& chart) {
  const auto& bars = chart.Largest();
  // A run without bars gets a sentence in place of an empty drawing.
  if (bars.empty()) return "<p id=\"chart-none\">没有总价超出允许误差的工程。</p>\n";
  const size_t all = chart.All();
  // The scale of all the bars: the project with this difference gets the full kBar width. It stays
  // 0 when every difference is 0.
  double largest = 0;
  for (const auto& bar : bars) largest = std::max(largest, std::fabs(bar.first));
  // In pixels: 260 for the names, 380 for the longest bar and 90 for the percentage after it, 730
  // in all. Each bar takes a row of 22, so three bars give a height of 3 * 22 + 10 = 76.
  constexpr int kLabel = 260, kBar = 380, kRow = 22, kWidth = kLabel + kBar + 90;
  const int height = static_cast<int>(bars.size()) * kRow + 10;
  Text svg = Format(
      "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" role=\"img\" "
      "aria-label=\"异常工程的总价相对差额\">\n",
      kWidth, height);
  int y = 5;
  for (const auto& [relative, path] : bars) {
    // With 0.2 as the largest, a difference of 0.05 gives 0.25 * 380 = 95 pixels. At least one
    // pixel is drawn, so that a tiny difference beside a huge one stays visible, and the test of
    // largest avoids dividing by 0.
    const int length =
        largest > 0 ? std::max(1, static_cast<int>(std::lround(std::fabs(relative) / largest * kBar))) : 1;
    // Only the file name fits beside the bar; the title element holds the whole path, which
    // browsers show on hovering without any script.
    Text label = ExtractFileName(path);
    svg += "<g class=\"bar\"><title>" + MarkupText(path + "  " + Percent(relative)) + "</title>";
    svg += Format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">", kLabel - 6, y + 15) + MarkupText(label) +
           "</text>";
    // Red when the new total is higher or the same, blue when it is lower; the length tells only
    // the size.
    svg += Format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>", kLabel, y + 3, length,
                  kRow - 6, relative >= 0 ? "#d9534f" : "#337ab7");
    svg += Format("<text x=\"%d\" y=\"%d\">", kLabel + length + 6, y + 15) + MarkupText(Percent(relative)) +
           "</text></g>\n";
    y += kRow;
  }
  svg += "</svg>\n";
  // all counts every bar offered, bars only those kept: with 350 abnormal projects the note says
  // 200 of 350.
  if (all > bars.size())
    svg += Format(
        "<p class=\"run\" id=\"chart-more\">只画出相对差额最大的 %d 个，共 %d 个（全部见下表）。</p>\n",
        static_cast<int>(bars.size()), static_cast<int>(all));
  return svg;
}

// Against the baseline: the counts by change class (each a link that filters the table), and
// the projects gone.
Text BaselineSection(const TKPJ5RunStanding& standing) {
  // The caller checks standing.Baseline first, since it is dereferenced below without a test.
  const TKPJ5ChangeCounts& c = standing.Changes;
  // Must follow the order of kChanges: the loop below takes caption and number by the same index.
  const int counts[] = {c.NewProblems, c.ChangedProblems, c.SameProblems,
                        c.Fixed,       c.NewProjects,     c.Unchanged};
  Text out = "<h2>与基线相比</h2>\n<p class=\"run\">基线：" + MarkupText(standing.Baseline->FileName) + "（" +
             MarkupText(standing.Baseline->Start) + "）</p>\n<ul id=\"changes\">\n";
  // The links carry no handler: following one changes the page's hash, and the script's hashchange
  // listener filters by it. A part absent from the hash is cleared, so "#change=fixed" also resets
  // the outcome and the search.
  for (size_t i = 0; i < std::size(kChanges); ++i) {
    const Text name = ChangeName(kChanges[i]);
    out += "<li><a class=\"c-" + name + "\" href=\"#change=" + name + "\" data-change=\"" + name + "\">" +
           ChangeCaption(kChanges[i]) + Format(" <b>%d</b></a></li>\n", counts[i]);
  }
  // Stands outside the loop because it leads to the list below and not to a filter: these projects
  // were not in this run, so the table has no rows for them.
  out += Format("<li><a href=\"#gone\">%s <b>%d</b></a></li>\n</ul>\n", Text(GoneChangeCaption), c.Gone);
  if (!standing.Gone.empty()) {
    out += "<details><summary>已消失的工程（只在基线中）</summary>\n<ul id=\"gone\">\n";
    for (const Text& path : standing.Gone) out += "<li>" + MarkupText(path) + "</li>\n";
    out += "</ul></details>\n";
  }
  return out;
}

// index.html: the page's head and sections, the projects' data as they come, the script.
class THtmlWriter : public TKPJ5ResultsWriter {
 public:
  // Keeps a reference, not a copy, so the run information must outlive the writer.
  explicit THtmlWriter(const TKPJ5RunInfo& run) : FRun(run) {}
  // Belongs to the first reading of the records. All of them must have been surveyed before Begin,
  // which draws the chart ahead of the first project.
  void Survey(const TKPJ5ProjectRecord& record, const TKPJ5ProjectStanding*) override { FChart.Add(record); }
  void Begin(TKPJ5BufferedOut& out) override;
  // Called once per record after Begin, in the order in which the rows are to be numbered. The
  // standing may be null: the row then has no change, known entry or history.
  void Project(TKPJ5BufferedOut& out, const TKPJ5ProjectRecord& record,
               const TKPJ5ProjectStanding* standing) override {
    // The comma goes before every row but the first, since JSON.parse refuses one after the last.
    if (FRows > 0) out << ",\n";
    // Raised before use, so the numbers shown start at 1. The script also falls back on this
    // number when two rows compare equal.
    out << DataRow(++FRows, record, FRun.Standing, standing);
  }
  // Closes what Begin left open. The script comes after the data and the table because it runs as
  // soon as it is parsed and looks up both at once. A run without projects still ends as a valid,
  // empty array.
  void End(TKPJ5BufferedOut& out) override {
    if (FRows > 0) out << "\n";
    out << "]}</script>\n<script>" << kScript << "</script>\n</body>\n</html>\n";
  }

 private:
  const TKPJ5RunInfo& FRun;
  TChartBars FChart;
  int FRows = 0;
};

// Called once, between the surveys and the first Project. The head is built in memory and written
// in one go, which stays affordable because the project rows are not part of it. Texts that come
// from the run, such as paths and messages, pass through MarkupText, as a "<" or "&" in them would
// otherwise be read as markup.
void THtmlWriter::Begin(TKPJ5BufferedOut& page) {
  const TKPJ5RunInfo& run = FRun;
  Text out = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>升级测试结果</title>\n<style>" + Text(kStyle) + "</style>\n</head>\n<body>\n";
  out += "<h1>升级测试结果</h1>\n";
  out += "<p class=\"run\">工程目录：" + MarkupText(run.ProjectFolder) + "</p>\n";
  out += "<p class=\"run\">报告目录：" + MarkupText(run.RunFolder) + "</p>\n";
  out += "<p class=\"run\">开始：" + MarkupText(run.Start) + "　结束：" + MarkupText(run.End) +
         "　升级测试工具 " + MarkupText(run.ToolVersion) +
         (run.HostVersion.empty() ? Text() : "　主程序 " + MarkupText(run.HostVersion)) + "</p>\n";
  if (!run.Error.empty()) out += "<p class=\"error\">运行因错误中止：" + MarkupText(run.Error) + "</p>\n";
  const int notRun = static_cast<int>(run.NotRun.size());
  // At most one reason is shown, and the order decides: a signal comes before the user's stop, and
  // that before the limit on problems. Only the signal's text advises resuming.
  if (run.Counts.StopSignal != 0) {
    out += "<p class=\"error\" id=\"interrupted\">运行被信号 " +
           MarkupText(SignalName(run.Counts.StopSignal)) +
           Format(" 中断：完成 %d 个，%d 个没有运行；用 --resume 继续</p>\n", run.Counts.Projects, notRun);
  } else if (run.StoppedByUser) {
    out += Format("<p class=\"error\" id=\"interrupted\">批量测试被用户停止：完成 %d 个，%d 个没有运行</p>\n",
                  run.Counts.Projects, notRun);
  } else if (run.MaxFail != 0) {
    out += Format(
        "<p class=\"error\" id=\"interrupted\">问题工程已达 --max-fail 的 %d 个，运行停止：完成 %d 个，%d "
        "个没有运行</p>\n",
        run.MaxFail, run.Counts.Projects, notRun);
  }
  // The same three cases as above, since InterruptionName covers the signal and the user's stop
  // but not the limit. The list is folded, as it can be long.
  if (!InterruptionName(run).empty() || run.MaxFail != 0) {
    out += "<details><summary>没有运行的工程</summary>\n<ul id=\"not-run\">\n";
    for (const Text& path : run.NotRun) out += "<li>" + MarkupText(path) + "</li>\n";
    out += "</ul></details>\n";
  }

  out += "<ul id=\"counts\">\n";
  // An empty value clears the filter: the script treats "#outcome=" as no outcome wanted, so this
  // link brings back all rows.
  out += Format("<li><a href=\"#outcome=\">全部 <b>%d</b></a></li>\n", run.Counts.Projects);
  // Outcomes with no projects are listed too, so the row of counts looks the same in every run.
  for (const TKPJ5Outcome outcome : kOutcomes) {
    const Text name = OutcomeName(outcome);
    out += "<li><a class=\"o-" + name + "\" href=\"#outcome=" + name + "\" data-outcome=\"" + name + "\">" +
           OutcomeCaption(outcome) + Format(" <b>%d</b></a></li>\n", CountOf(run.Counts, outcome));
  }
  out += "</ul>\n";
  if (!run.UnlistedFolders.empty()) {
    out += "<h2>无法列出的文件夹（其中的工程没有测试）</h2>\n<ul id=\"unlisted\">\n";
    for (const TKPJ5UnlistedFolder& folder : run.UnlistedFolders) {
      out += "<li class=\"error\">" + MarkupText(folder.Message) + "</li>\n";
    }
    out += "</ul>\n";
  }

  // Baseline, known problems and history are each optional and independent of one another; a
  // section appears only for what was given.
  const TKPJ5RunStanding& standing = run.Standing;
  if (standing.Baseline) out += BaselineSection(standing);
  if (standing.Known) {
    out += "<p class=\"run\">已知问题：" + MarkupText(standing.Known->FileName()) +
           Format("，%d 个工程（不计入退出码）</p>\n", standing.KnownProjects);
    if (!standing.KnownWarnings.empty()) {
      out += "<ul id=\"known-warnings\">\n";
      for (const TKPJ5KnownWarning& warning : standing.KnownWarnings)
        out += "<li class=\"warning\">" + MarkupText(warning.Message) + "</li>\n";
      out += "</ul>\n";
    }
  }
  if (standing.History) {
    out += "<p class=\"run\">历史记录：" + MarkupText(standing.History->FileName()) +
           Format("，共 %d 次运行；不稳定的工程（文件没有变化，结果却变了）%d 个</p>\n",
                  static_cast<int>(standing.History->Runs().size()), standing.Flaky);
  }

  // The chart is complete here only because Survey has seen every record by now.
  out += "<h2>总价超出允许误差的工程：相对差额</h2>\n" + Chart(FChart);

  // The ids from here on (filter, search, shown, page, page-size, prev, next, projects) are looked
  // up by the script, which stops at its first use of one that is missing.
  out += "<h2>全部工程</h2>\n<p class=\"filter\"><label>按结果筛选：<select id=\"filter\">\n";
  out += "<option value=\"\">全部</option>\n";
  for (const TKPJ5Outcome outcome : kOutcomes) {
    // The value must be the outcome's name as DataRow writes it, because the script compares the
    // two directly and also sets this box from the hash.
    const Text name = OutcomeName(outcome);
    out += "<option value=\"" + name + "\">" + OutcomeCaption(outcome) +
           Format("（%d）</option>\n", CountOf(run.Counts, outcome));
  }
  out += "</select></label>";
  // Without a baseline the box does not exist; the script then gets null for it and tests for that
  // before each use.
  if (standing.Baseline) {
    const TKPJ5ChangeCounts& c = standing.Changes;
    // Again in the order of kChanges, as in BaselineSection.
    const int counts[] = {c.NewProblems, c.ChangedProblems, c.SameProblems,
                          c.Fixed,       c.NewProjects,     c.Unchanged};
    out += "　<label>与基线相比：<select id=\"change-filter\">\n<option value=\"\">全部</option>\n";
    for (size_t i = 0; i < std::size(kChanges); ++i) {
      out += "<option value=\"" + Text(ChangeName(kChanges[i])) + "\">" + ChangeCaption(kChanges[i]) +
             Format("（%d）</option>\n", counts[i]);
    }
    out += "</select></label>";
  }
  out += "　<label>搜索路径：<input id=\"search\" type=\"search\" placeholder=\"工程路径的一部分\"></label>";
  // A first value for the page as loaded; the script replaces it with the number of rows that pass
  // the filters each time it draws.
  out += Format("　显示 <span id=\"shown\">%d</span> 个工程</p>\n", run.Counts.Projects);
  // The options have no value attribute, so their text is what the script turns into a number: it
  // must stay plain digits. The first one is the default; with it, 250 rows make 3 pages.
  out +=
      "<p class=\"pager\"><button id=\"prev\" type=\"button\">上一页</button> <span id=\"page\"></span> "
      "<button id=\"next\" type=\"button\">下一页</button>　<label>每页 <select id=\"page-size\">"
      "<option>100</option><option>500</option><option>1000</option></select> 个</label></p>\n";
  out += "<noscript><p class=\"error\">工程表由页面中的脚本画出：请允许脚本运行。</p></noscript>\n";
  out += "<table id=\"projects\">\n<thead><tr>";
  // Numeric makes the script sort the column as numbers, not as text. Key names the optional
  // columns, whose positions depend on which of them are present; the fixed ones leave it empty.
  struct TColumn {
    const char* Caption;
    bool Numeric;
    const char* Key;
  };
  // These ten match cases 0 to 9 of the script's key function and the first ten cells of rowHtml.
  // A column added or moved here must be changed in both.
  std::vector<TColumn> columns = {
      {"序号", true, ""},       {"工程", false, ""},      {"类型", false, ""}, {"结果", false, ""},
      {"升级前总价", true, ""}, {"升级后总价", true, ""}, {"差额", true, ""},  {"相对差额", true, ""},
      {"用时（秒）", true, ""}, {"说明", false, ""},
  };
  // The order must be that of the cells in rowHtml: change, known, history. With known problems
  // and history but no baseline they are columns 10 and 11, which is why the script goes by
  // data-key there. It takes any key but "change" and "known" for the history.
  if (standing.Baseline) columns.push_back({"与基线相比", false, "change"});
  if (standing.Known) columns.push_back({"已知问题", false, "known"});
  if (standing.History) columns.push_back({"最近结果", false, "history"});
  for (const TColumn& column : columns) {
    out += Text("<th") + (column.Numeric ? " data-type=\"number\"" : "") +
           (*column.Key ? Text(" data-key=\"") + column.Key + "\"" : Text()) + ">" + column.Caption + "</th>";
  }
  // The body stays empty in the file; the script fills it with one page of rows at a time.
  out += "</tr></thead>\n<tbody></tbody>\n</table>\n";
  // The data once, as JSON ("<" is written as \u003c, so that nothing in it ends the element).
  out += "<script type=\"application/json\" id=\"data\">{" + DataHead(standing) + ",\"projects\":[\n";
  // The array, the object and the script element are still open at this point: Project adds the
  // rows and End closes them.
  page << out;
}
}  // namespace

// Hands out the writer through its base class, so THtmlWriter stays private to the page. The
// caller owns the result and must keep run alive as long as it.
std::unique_ptr<TKPJ5ResultsWriter> ResultsHtmlWriter(const TKPJ5RunInfo& run) {
  return std::make_unique<THtmlWriter>(run);
}

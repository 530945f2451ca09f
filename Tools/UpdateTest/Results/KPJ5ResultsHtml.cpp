// index.html: one static page, for people, that works offline (nothing is fetched): the run's
// counts, a chart of the relative differences of the abnormal projects (SVG written here, so
// that it shows without scripts), and a table of every project linked to its report. A small
// script sorts the table by any column and filters it by outcome (also from "#outcome=NAME").
#include <algorithm>
#include <cmath>

#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"

using namespace KPJ5ResultsText;

namespace {

constexpr TKPJ5Outcome kOutcomes[] = {
    TKPJ5Outcome::Equal,        TKPJ5Outcome::WithinTolerance, TKPJ5Outcome::Abnormal, TKPJ5Outcome::NoTotal,
    TKPJ5Outcome::OpeningError, TKPJ5Outcome::Skipped,         TKPJ5Outcome::Failed};

constexpr char kStyle[] = R"(
body { font-family: "Noto Sans CJK SC", "WenQuanYi Zen Hei", sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .3em; }
h2 { font-size: 1.1em; margin: 1.2em 0 .4em; }
.run { color: #555; margin: 0; font-size: .9em; }
.error { color: #b00; font-weight: bold; }
#counts { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: .5em; }
#counts a { display: block; padding: .4em .8em; border-radius: 4px; background: #eee; color: inherit;
            text-decoration: none; }
#counts b { font-size: 1.3em; margin-left: .3em; }
.o-equal, .o-within-tolerance { background: #e6f4e6 !important; }
.o-abnormal, .o-no-total { background: #fde8d8 !important; }
.o-opening-error, .o-failed { background: #fbd5d5 !important; }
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
svg text { font-size: 12px; }
)";

constexpr char kScript[] = R"(
(function () {
  var table = document.getElementById('projects');
  var body = table.tBodies[0];
  var filter = document.getElementById('filter');
  var shown = document.getElementById('shown');
  function applyFilter() {
    var wanted = filter.value, count = 0;
    Array.prototype.forEach.call(body.rows, function (row) {
      var visible = !wanted || row.getAttribute('data-outcome') === wanted;
      row.hidden = !visible;
      if (visible) count++;
    });
    shown.textContent = String(count);
  }
  function fromHash() {
    var match = /^#outcome=([a-z-]*)$/.exec(window.location.hash);
    if (match) { filter.value = match[1]; applyFilter(); }
  }
  filter.addEventListener('change', function () {
    history.replaceState(null, '', filter.value ? '#outcome=' + filter.value : '#');
    applyFilter();
  });
  window.addEventListener('hashchange', fromHash);
  Array.prototype.forEach.call(table.tHead.rows[0].cells, function (th, column) {
    th.addEventListener('click', function () {
      var ascending = th.getAttribute('aria-sort') !== 'ascending';
      var numeric = th.getAttribute('data-type') === 'number';
      Array.prototype.forEach.call(table.tHead.rows[0].cells, function (other) {
        other.removeAttribute('aria-sort');
      });
      th.setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
      var rows = Array.prototype.slice.call(body.rows);
      rows.sort(function (a, b) {
        var x = a.cells[column].getAttribute('data-value'), y = b.cells[column].getAttribute('data-value');
        var order;
        if (numeric) {
          x = x === '' ? -Infinity : Number(x);
          y = y === '' ? -Infinity : Number(y);
          order = x < y ? -1 : x > y ? 1 : 0;
        } else {
          order = x.localeCompare(y, 'zh-CN');
        }
        if (order === 0) order = Number(a.cells[0].getAttribute('data-value')) - Number(b.cells[0].getAttribute('data-value'));
        return ascending ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
  fromHash();
  applyFilter();
})();
)";

// A path as a relative URL: every byte but the unreserved ones and "/" percent-encoded.
Text UrlPath(const Text& path) {
  Text out;
  for (const char c : path) {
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
  return 0;
}

Text Percent(double relative) { return Format("%+.4f%%", relative * 100); }

Text NumberCell(bool known, double value, const Text& shown) {
  return known ? "<td class=\"n\" data-value=\"" + JsonNumber(value) + "\">" + MarkupText(shown) + "</td>"
               : Text("<td class=\"n\" data-value=\"\"></td>");
}

Text TextCell(const Text& value, const Text& html) {
  return "<td data-value=\"" + MarkupText(value) + "\">" + html + "</td>";
}

Text Row(int index, const TKPJ5ProjectRecord& record) {
  const Text outcome = OutcomeName(record.Outcome);
  Text row = "<tr data-outcome=\"" + outcome + "\">";
  row += NumberCell(true, index, IntToStr(index));
  const Text name = MarkupText(record.Path);
  row +=
      TextCell(record.Path,
               record.Report.empty() ? name : "<a href=\"" + UrlPath(record.Report) + "\">" + name + "</a>");
  const Text kind = record.Kind == TKPJ5ProjectFileKind::TenderBid ? "招投标工程" : "单位工程";
  row += TextCell(kind, kind);
  row += "<td class=\"o-" + outcome + "\" data-value=\"" + outcome + "\">" + OutcomeCaption(record.Outcome) +
         "</td>";
  // The totals as the report prints them.
  row += NumberCell(record.HasTotals, record.OldTotal, FloatToStr(record.OldTotal));
  row += NumberCell(record.HasTotals, record.NewTotal, FloatToStr(record.NewTotal));
  row += NumberCell(record.HasTotals, record.Difference, FloatToStr(record.Difference));
  const auto relative = RelativeDifference(record);
  row += NumberCell(relative.has_value(), relative.value_or(0), relative ? Percent(*relative) : Text());
  row += NumberCell(true, record.Seconds, Format("%.2f", record.Seconds));
  row += TextCell(record.Message, MarkupText(record.Message));
  return row + "</tr>\n";
}

// Horizontal bars, one per abnormal project with a relative difference, largest first.
Text Chart(const std::vector<TKPJ5ProjectRecord>& records) {
  std::vector<std::pair<double, const TKPJ5ProjectRecord*>> bars;
  for (const TKPJ5ProjectRecord& record : records) {
    const auto relative = RelativeDifference(record);
    if (record.Outcome == TKPJ5Outcome::Abnormal && relative) bars.emplace_back(*relative, &record);
  }
  if (bars.empty()) return "<p id=\"chart-none\">没有总价超出允许误差的工程。</p>\n";
  std::stable_sort(bars.begin(), bars.end(),
                   [](const auto& a, const auto& b) { return std::fabs(a.first) > std::fabs(b.first); });
  double largest = 0;
  for (const auto& bar : bars) largest = std::max(largest, std::fabs(bar.first));
  constexpr int kLabel = 260, kBar = 380, kRow = 22, kWidth = kLabel + kBar + 90;
  const int height = static_cast<int>(bars.size()) * kRow + 10;
  Text svg = Format(
      "<svg id=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" role=\"img\" "
      "aria-label=\"异常工程的总价相对差额\">\n",
      kWidth, height);
  int y = 5;
  for (const auto& [relative, record] : bars) {
    const int length =
        largest > 0 ? std::max(1, static_cast<int>(std::lround(std::fabs(relative) / largest * kBar))) : 1;
    Text label = ExtractFileName(record->Path);
    svg += "<g class=\"bar\"><title>" + MarkupText(record->Path + "  " + Percent(relative)) + "</title>";
    svg += Format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">", kLabel - 6, y + 15) + MarkupText(label) +
           "</text>";
    svg += Format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>", kLabel, y + 3, length,
                  kRow - 6, relative >= 0 ? "#d9534f" : "#337ab7");
    svg += Format("<text x=\"%d\" y=\"%d\">", kLabel + length + 6, y + 15) + MarkupText(Percent(relative)) +
           "</text></g>\n";
    y += kRow;
  }
  return svg + "</svg>\n";
}

}  // namespace

Text ResultsHtml(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records) {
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
  if (run.Counts.StopSignal != 0 || run.MaxFail != 0) {
    if (run.Counts.StopSignal != 0) {
      out += "<p class=\"error\" id=\"interrupted\">运行被信号 " +
             MarkupText(SignalName(run.Counts.StopSignal)) +
             Format(" 中断：完成 %d 个，%d 个没有运行；用 --resume 继续</p>\n", run.Counts.Projects,
                    static_cast<int>(run.NotRun.size()));
    } else {
      out += Format(
          "<p class=\"error\" id=\"interrupted\">问题工程已达 --max-fail 的 %d 个，运行停止：完成 %d "
          "个，%d 个没有运行</p>\n",
          run.MaxFail, run.Counts.Projects, static_cast<int>(run.NotRun.size()));
    }
    out += "<details><summary>没有运行的工程</summary>\n<ul id=\"not-run\">\n";
    for (const Text& path : run.NotRun) out += "<li>" + MarkupText(path) + "</li>\n";
    out += "</ul></details>\n";
  }

  out += "<ul id=\"counts\">\n";
  out += Format("<li><a href=\"#outcome=\">全部 <b>%d</b></a></li>\n", run.Counts.Projects);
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

  out += "<h2>总价超出允许误差的工程：相对差额</h2>\n" + Chart(records);

  out += "<h2>全部工程</h2>\n<p class=\"filter\"><label>按结果筛选：<select id=\"filter\">\n";
  out += "<option value=\"\">全部</option>\n";
  for (const TKPJ5Outcome outcome : kOutcomes) {
    const Text name = OutcomeName(outcome);
    out += "<option value=\"" + name + "\">" + OutcomeCaption(outcome) +
           Format("（%d）</option>\n", CountOf(run.Counts, outcome));
  }
  out += Format("</select></label>　显示 <span id=\"shown\">%d</span> 个工程</p>\n", run.Counts.Projects);
  out += "<table id=\"projects\">\n<thead><tr>";
  const std::pair<const char*, bool> columns[] = {
      {"序号", true},       {"工程", false}, {"类型", false},    {"结果", false},      {"升级前总价", true},
      {"升级后总价", true}, {"差额", true},  {"相对差额", true}, {"用时（秒）", true}, {"说明", false},
  };
  for (const auto& [caption, numeric] : columns) {
    out += Text("<th") + (numeric ? " data-type=\"number\"" : "") + ">" + caption + "</th>";
  }
  out += "</tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < records.size(); ++i) out += Row(static_cast<int>(i) + 1, records[i]);
  out += "</tbody>\n</table>\n<script>" + Text(kScript) + "</script>\n</body>\n</html>\n";
  return out;
}

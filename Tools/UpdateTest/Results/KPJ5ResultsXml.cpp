// results.xml: the run as JUnit XML, the form CI servers read. One testsuite; one testcase per
// project, named by its path; "failure" for an abnormal project, "error" for an opening error
// or a failure, "skipped" for a skipped project; the report's text as the element's body.
#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"

using namespace KPJ5ResultsText;

namespace {

Text Seconds(double seconds) { return Format("%.3f", seconds); }

Text Attribute(const char* name, const Text& value) {
  return Text(" ") + name + "=\"" + MarkupText(value) + "\"";
}

// Why the testcase did not pass, as its element's message.
Text ProblemMessage(const TKPJ5ProjectRecord& record) {
  if (!record.Message.empty()) return record.Message;
  if (record.Outcome == TKPJ5Outcome::NoTotal) return "计价程序表没有费用类别为[工程造价]的记录";
  if (record.HasTotals) {
    return Format("升级前总价为:%s 升级后总价为:%s 差额为:%s", FloatToStr(record.OldTotal),
                  FloatToStr(record.NewTotal), FloatToStr(record.Difference));
  }
  return OutcomeCaption(record.Outcome);
}

Text Testcase(const TKPJ5RunInfo& run, const TKPJ5ProjectRecord& record) {
  const Text classname = record.Kind == TKPJ5ProjectFileKind::TenderBid ? "招投标工程" : "单位工程";
  Text out = "    <testcase" + Attribute("classname", classname) + Attribute("name", record.Path) +
             Attribute("time", Seconds(record.Seconds));
  const Text report = ReportText(run.RunFolder, record);
  const char* element = nullptr;
  if (IsAbnormalOutcome(record.Outcome)) {
    element = "failure";
  } else if (record.Outcome == TKPJ5Outcome::Skipped) {
    element = "skipped";
  } else if (IsUnprocessedOutcome(record.Outcome)) {
    element = "error";
  }
  if (!element && report.empty()) return out + "/>\n";
  out += ">\n";
  if (element) {
    out += Text("      <") + element + Attribute("message", ProblemMessage(record)) +
           Attribute("type", OutcomeName(record.Outcome));
    out += report.empty() ? "/>\n" : ">" + MarkupText(report) + Text("</") + element + ">\n";
  } else {
    out += "      <system-out>" + MarkupText(report) + "</system-out>\n";
  }
  return out + "    </testcase>\n";
}
}  // namespace

Text ResultsXml(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records) {
  const TToolRunCounts& c = run.Counts;
  const int failures = c.Abnormal + c.NoTotal;
  const int unlisted = static_cast<int>(run.UnlistedFolders.size());
  const int errors = c.OpeningErrors + c.Failed + unlisted;
  const int notRun = static_cast<int>(run.NotRun.size());
  Text counts = Attribute("tests", IntToStr(c.Projects + unlisted + notRun)) +
                Attribute("failures", IntToStr(failures)) + Attribute("errors", IntToStr(errors)) +
                Attribute("skipped", IntToStr(c.Skipped + notRun)) + Attribute("time", Seconds(run.Seconds));
  Text out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<testsuites" + Attribute("name", KPJ5Text::SuiteName) + counts + ">\n";
  out += "  <testsuite" + Attribute("name", KPJ5Text::SuiteName) + counts +
         Attribute("timestamp", run.Start) + ">\n";
  out += "    <properties>\n";
  const std::pair<const char*, Text> properties[] = {
      {"projectFolder", run.ProjectFolder},
      {"reportFolder", run.ReportFolder},
      {"toolVersion", run.ToolVersion},
      {"hostVersion", run.HostVersion},
      {"summary", run.SummaryFile},
      {"error", run.Error},
      {"interrupted", run.Counts.StopSignal != 0 ? SignalName(run.Counts.StopSignal) : Text()},
      {"maxFail", run.MaxFail != 0 ? IntToStr(run.MaxFail) : Text()},
  };
  for (const auto& [name, value] : properties) {
    if (!value.empty())
      out += "      <property" + Attribute("name", name) + Attribute("value", value) + "/>\n";
  }
  out += "    </properties>\n";
  for (const TKPJ5ProjectRecord& record : records) out += Testcase(run, record);
  // A folder that could not be listed hides projects nobody tested: an error of its own.
  for (const TKPJ5UnlistedFolder& folder : run.UnlistedFolders) {
    out += "    <testcase" + Attribute("classname", "文件夹") + Attribute("name", folder.Folder) +
           Attribute("time", Seconds(0)) + ">\n      <error" + Attribute("message", folder.Message) +
           Attribute("type", "unlisted-folder") + "/>\n    </testcase>\n";
  }
  // The projects that a stop signal or --max-fail kept from being processed: skipped, so that a CI server
  // counts them and says why.
  for (const Text& path : run.NotRun) {
    out += "    <testcase" + Attribute("classname", KPJ5Text::NotRunClass) + Attribute("name", path) +
           Attribute("time", Seconds(0)) + ">\n      <skipped" +
           Attribute("message", run.MaxFail != 0 ? Format(KPJ5Text::NotRunAfterMaxFail, run.MaxFail)
                                                 : Text(KPJ5Text::NotRunMessage)) +
           Attribute("type", "not-run") + "/>\n    </testcase>\n";
  }
  out += "  </testsuite>\n</testsuites>\n";
  return out;
}

// results.xml: the run as JUnit XML, the form CI servers read. One testsuite; one testcase per
// project, named by its path (made unique where texts that are not UTF-8 meet); "failure" for
// an abnormal project, "error" for an opening error or a failure, "skipped" for a skipped
// project and a known problem; the report's text, its first 64 KiB, as the element's body.
// A testcase that is more than a pass has its properties; a plain pass has none, so that a run
// of 100,000 projects stays a file that CI servers take.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <unordered_set>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsWriters.h"

using namespace KPJ5ResultsText;

namespace {

// The most of a report a testcase's body holds; the rest is named by the report's path.
constexpr size_t kMaxBody = 64 * 1024;

Text Seconds(double seconds) { return Format("%.3f", seconds); }

// An amount as people read it: in decimals, the shortest that reads back the same.
Text Amount(double value) {
  if (!std::isfinite(value)) return JsonNumber(value);
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return result.ec == std::errc() ? Text(buffer, result.ptr) : JsonNumber(value);
}

// The report as an element's body: its first kMaxBody bytes as XML holds them (never cut
// inside a character or an entity), then a line naming the whole report.
Text Body(const Text& report, const Text& fullPath) {
  Text text = MarkupText(report);
  if (text.size() <= kMaxBody) return text;
  size_t cut = kMaxBody;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  const size_t amp = text.rfind('&', cut - 1);
  if (amp != Text::npos && text.find(';', amp) >= cut) cut = amp;
  text.resize(cut);
  return text + "\n" + MarkupText(Format(KPJ5Text::ReportCut, static_cast<int>(kMaxBody), fullPath));
}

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

Text Property(const char* name, const Text& value, const char* indent) {
  return indent + Text("<property") + Attribute("name", name) + Attribute("value", value) + "/>\n";
}

// The testcase's properties: what it is, and how it stands.
Text Properties(const TKPJ5RunInfo& run, const TKPJ5ProjectRecord& record,
                const TKPJ5ProjectStanding* standing) {
  constexpr char kIndent[] = "        ";
  Text out = "      <properties>\n";
  out += Property("kind", record.Kind == TKPJ5ProjectFileKind::TenderBid ? "tender-bid" : "unit", kIndent);
  out += Property("outcome", OutcomeName(record.Outcome), kIndent);
  if (record.HasTotals) {
    out += Property("oldTotal", Amount(record.OldTotal), kIndent);
    out += Property("newTotal", Amount(record.NewTotal), kIndent);
  }
  if (const auto relative = RelativeDifference(record))
    out += Property("relativeDifference", JsonNumber(*relative), kIndent);
  if (!record.Sha256.empty()) out += Property("sha256", record.Sha256, kIndent);
  if (standing && run.Standing.Baseline) {
    out += Property("change", ChangeName(standing->Change), kIndent);
    if (standing->FileChanged)
      out += Property("fileChanged", *standing->FileChanged ? "true" : "false", kIndent);
  }
  if (standing && standing->Known) {
    out += Property("known", standing->Known->Reason, kIndent);
    if (!standing->Known->Ticket.empty()) out += Property("knownTicket", standing->Known->Ticket, kIndent);
    out += Property("knownExpires", standing->Known->Expires, kIndent);
    if (standing->KnownExpired) out += Property("knownExpired", "true", kIndent);
  }
  if (standing && run.Standing.History) {
    if (standing->History.ProblemSince)
      out += Property("problemSince", run.Standing.History->Runs()[*standing->History.ProblemSince].Start,
                      kIndent);
    if (standing->History.Flaky) out += Property("flaky", "true", kIndent);
  }
  if (!record.FailedAttempts.empty()) {
    out += Property("attempts", IntToStr(static_cast<int>(record.FailedAttempts.size()) + 1), kIndent);
    if (PassedOnRetry(record)) out += Property("passedOnRetry", "true", kIndent);
  }
  return out + "      </properties>\n";
}

// Names as XML holds them, each once: a name that another took (two paths that differ only in
// bytes that are not UTF-8, or in control characters XML cannot hold) gets a number. Only the
// names that another may take are kept: those that share what XML holds of them with another
// name (found by surveying every name first, by a hash of it), and those that end as a number
// given would; every other name is unique as it is.
class TCaseNames {
 public:
  // Before the first Unique: every name that will be asked for.
  void Survey(const Text& name) { FHashes.push_back(Hash(MarkupText(name))); }
  void EndSurvey() {
    std::sort(FHashes.begin(), FHashes.end());
    for (size_t i = 1; i < FHashes.size(); ++i) {
      if (FHashes[i] == FHashes[i - 1] && (FShared.empty() || FShared.back() != FHashes[i]))
        FShared.push_back(FHashes[i]);
    }
    std::vector<std::uint64_t>().swap(FHashes);
  }
  // The name to write (as Attribute writes it); what XML holds of it is unique.
  Text Unique(const Text& name) {
    const Text held = MarkupText(name);
    if (!MayBeTaken(held)) return name;
    if (FTaken.insert(held).second) return name;
    for (int n = 2;; ++n) {
      const Text suffix = " #" + IntToStr(n);
      if (FTaken.insert(held + suffix).second) return name + suffix;
    }
  }

 private:
  static std::uint64_t Hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return hash;
  }
  // Held by another surveyed name too, or ending as " #N" does.
  bool MayBeTaken(const Text& held) const {
    if (std::binary_search(FShared.begin(), FShared.end(), Hash(held))) return true;
    size_t digits = held.size();
    while (digits > 0 && held[digits - 1] >= '0' && held[digits - 1] <= '9') --digits;
    return digits < held.size() && digits >= 2 && held.compare(digits - 2, 2, " #") == 0;
  }

  std::vector<std::uint64_t> FHashes;
  std::vector<std::uint64_t> FShared;  // sorted
  std::unordered_set<Text> FTaken;
};

Text Testcase(const TKPJ5RunInfo& run, const TKPJ5ProjectRecord& record, const TKPJ5ProjectStanding* standing,
              TCaseNames& names) {
  const Text classname = record.Kind == TKPJ5ProjectFileKind::TenderBid ? "招投标工程" : "单位工程";
  Text out = "    <testcase" + Attribute("classname", classname) +
             Attribute("name", names.Unique(record.Path)) + Attribute("time", Seconds(record.Seconds));
  const Text report = ReportText(run.RunFolder, record);
  const bool excused = standing && standing->Excused();
  const char* element = nullptr;
  if (excused || record.Outcome == TKPJ5Outcome::Skipped) {
    element = "skipped";
  } else if (IsAbnormalOutcome(record.Outcome)) {
    element = "failure";
  } else if (IsUnprocessedOutcome(record.Outcome)) {
    element = "error";
  }
  const bool more = element || !record.FailedAttempts.empty() ||
                    (standing && (standing->History.Flaky ||
                                  (run.Standing.Baseline && standing->Change == TKPJ5Change::Fixed)));
  if (!more && report.empty()) return out + "/>\n";
  out += ">\n";
  if (more) out += Properties(run, record, standing);
  const Text body = report.empty() ? Text() : Body(report, run.RunFolder + record.Report);
  if (element) {
    const Text message = excused ? Format(KPJ5Text::KnownCaseMessage, standing->Known->Reason,
                                          Text(OutcomeCaption(record.Outcome)), ProblemMessage(record))
                                 : ProblemMessage(record);
    out += Text("      <") + element + Attribute("message", message) +
           Attribute("type", excused ? "known-" + Text(OutcomeName(record.Outcome))
                                     : Text(OutcomeName(record.Outcome)));
    out += body.empty() ? "/>\n" : ">" + body + Text("</") + element + ">\n";
  }
  // The attempts a worker's death or timeout ended, as surefire reports reruns: flaky errors of
  // a testcase that passed on a retry, errors of its reruns when it never passed.
  const char* attempt = element ? "rerunError" : "flakyError";
  for (const TKPJ5FailedAttempt& failed : record.FailedAttempts) {
    out += Text("      <") + attempt + Attribute("message", failed.Message) +
           Attribute("type", "worker-ended") + "/>\n";
  }
  if (!element && !body.empty()) out += "      <system-out>" + body + "</system-out>\n";
  return out + "    </testcase>\n";
}

// results.xml: the suite's counts and properties, the testcases as the projects come, then
// the folders that could not be listed and the projects not run.
class TXmlWriter : public TKPJ5ResultsWriter {
 public:
  explicit TXmlWriter(const TKPJ5RunInfo& run) : FRun(run) {}
  void Survey(const TKPJ5ProjectRecord& record, const TKPJ5ProjectStanding* standing) override;
  void Begin(TKPJ5BufferedOut& out) override;
  void Project(TKPJ5BufferedOut& out, const TKPJ5ProjectRecord& record,
               const TKPJ5ProjectStanding* standing) override {
    out << Testcase(FRun, record, standing, FNames);
  }
  void End(TKPJ5BufferedOut& out) override;

 private:
  const TKPJ5RunInfo& FRun;
  TCaseNames FNames;
  // Known problems are skipped: a CI server counts them as it counts them toward the exit code.
  int FKnownFailures = 0;
  int FKnownErrors = 0;
};

void TXmlWriter::Survey(const TKPJ5ProjectRecord& record, const TKPJ5ProjectStanding* standing) {
  FNames.Survey(record.Path);
  if (!standing || !standing->Excused()) return;
  if (IsAbnormalOutcome(record.Outcome)) {
    ++FKnownFailures;
  } else if (record.Outcome != TKPJ5Outcome::Skipped) {
    ++FKnownErrors;
  }
}

void TXmlWriter::Begin(TKPJ5BufferedOut& out) {
  const TKPJ5RunInfo& run = FRun;
  for (const TKPJ5UnlistedFolder& folder : run.UnlistedFolders) FNames.Survey(folder.Folder);
  for (const Text& path : run.NotRun) FNames.Survey(path);
  FNames.EndSurvey();
  const TToolRunCounts& c = run.Counts;
  const int failures = c.Abnormal + c.NoTotal - FKnownFailures;
  const int unlisted = static_cast<int>(run.UnlistedFolders.size());
  const int errors = c.OpeningErrors + c.Failed + unlisted - FKnownErrors;
  const int notRun = static_cast<int>(run.NotRun.size());
  Text counts = Attribute("tests", IntToStr(c.Projects + unlisted + notRun)) +
                Attribute("failures", IntToStr(failures)) + Attribute("errors", IntToStr(errors)) +
                Attribute("skipped", IntToStr(c.Skipped + notRun + FKnownFailures + FKnownErrors)) +
                Attribute("time", Seconds(run.Seconds));
  Text head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  head += "<testsuites" + Attribute("name", KPJ5Text::SuiteName) + counts + ">\n";
  head += "  <testsuite" + Attribute("name", KPJ5Text::SuiteName) + counts +
          Attribute("timestamp", run.Start) +
          (run.HostName.empty() ? Text() : Attribute("hostname", run.HostName)) + ">\n";
  head += "    <properties>\n";
  const std::pair<const char*, Text> properties[] = {
      {"projectFolder", run.ProjectFolder},
      {"reportFolder", run.ReportFolder},
      {"toolVersion", run.ToolVersion},
      {"hostVersion", run.HostVersion},
      {"summary", run.SummaryFile},
      {"error", run.Error},
      {"interrupted", InterruptionName(run)},  // the signal, or "user"
      {"maxFail", run.MaxFail != 0 ? IntToStr(run.MaxFail) : Text()},
  };
  for (const auto& [name, value] : properties) {
    if (!value.empty()) head += Property(name, value, "      ");
  }
  const TKPJ5RunStanding& standing = run.Standing;
  if (standing.Baseline) {
    const TKPJ5ChangeCounts& changes = standing.Changes;
    head += Property("baseline", standing.Baseline->FileName, "      ");
    head += Property("baselineStart", standing.Baseline->Start, "      ");
    const std::pair<const char*, int> counted[] = {
        {"newProblems", changes.NewProblems},   {"changedProblems", changes.ChangedProblems},
        {"sameProblems", changes.SameProblems}, {"fixed", changes.Fixed},
        {"newProjects", changes.NewProjects},   {"gone", changes.Gone},
        {"unchanged", changes.Unchanged},
    };
    for (const auto& [name, count] : counted) head += Property(name, IntToStr(count), "      ");
  }
  if (standing.Known) {
    head += Property("knownProblems", standing.Known->FileName(), "      ");
    head += Property("known", IntToStr(standing.KnownProjects), "      ");
  }
  if (standing.History) {
    head += Property("history", standing.History->FileName(), "      ");
    head += Property("flaky", IntToStr(standing.Flaky), "      ");
  }
  head += "    </properties>\n";
  out << head;
}

void TXmlWriter::End(TKPJ5BufferedOut& out) {
  const TKPJ5RunInfo& run = FRun;
  // A folder that could not be listed hides projects nobody tested: an error of its own.
  for (const TKPJ5UnlistedFolder& folder : run.UnlistedFolders) {
    out << "    <testcase" + Attribute("classname", "文件夹") +
               Attribute("name", FNames.Unique(folder.Folder)) + Attribute("time", Seconds(0)) +
               ">\n      <error" + Attribute("message", folder.Message) +
               Attribute("type", "unlisted-folder") + "/>\n    </testcase>\n";
  }
  // The projects that a stop signal, the user or --max-fail kept from being processed: skipped,
  // so that a CI server counts them and says why.
  const Text notRunMessage = run.StoppedByUser  ? Text(KPJ5Text::NotRunByUserMessage)
                             : run.MaxFail != 0 ? Format(KPJ5Text::NotRunAfterMaxFail, run.MaxFail)
                                                : Text(KPJ5Text::NotRunMessage);
  for (const Text& path : run.NotRun) {
    out << "    <testcase" + Attribute("classname", KPJ5Text::NotRunClass) +
               Attribute("name", FNames.Unique(path)) + Attribute("time", Seconds(0)) + ">\n      <skipped" +
               Attribute("message", notRunMessage) + Attribute("type", "not-run") + "/>\n    </testcase>\n";
  }
  out << "  </testsuite>\n</testsuites>\n";
}
}  // namespace

std::unique_ptr<TKPJ5ResultsWriter> ResultsXmlWriter(const TKPJ5RunInfo& run) {
  return std::make_unique<TXmlWriter>(run);
}

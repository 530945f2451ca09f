// The results files: the common parts (version, time, counts, writing) and results.json.
// results.xml and index.html have a unit each (KPJ5ResultsXml.cpp, KPJ5ResultsHtml.cpp).
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"

#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Platform/Streams.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"

using namespace KPJ5ResultsText;

namespace {

// The machine's name, as the system keeps it.
constexpr char kHostNameFile[] = "/proc/sys/kernel/hostname";

// One JSON object, written field by field; texts that are not valid UTF-8 are percent-escaped
// and their fields listed in the object's "escaped" array.
class TJsonObject {
 public:
  explicit TJsonObject(int indent) : FIndent(indent) {}
  void Raw(const char* name, const Text& json) {
    FBody += FBody.empty() ? "\n" : ",\n";
    FBody += Text(FIndent + 2, ' ') + JsonString(name) + ": " + json;
  }
  void String(const char* name, const Text& text) { Raw(name, Value(name, text)); }
  void OptionalString(const char* name, const Text& text) {
    Raw(name, text.empty() ? Text("null") : Value(name, text));
  }
  void Number(const char* name, double value) { Raw(name, JsonNumber(value)); }
  void Integer(const char* name, int value) { Raw(name, IntToStr(value)); }
  void Boolean(const char* name, bool value) { Raw(name, value ? "true" : "false"); }
  // A text inside an array of this object: escaped like a field of the array's name.
  Text Value(const char* name, const Text& text) {
    if (IsValidUtf8(text)) return JsonString(text);
    if (FEscaped.empty() || FEscaped.back() != name) FEscaped.push_back(name);
    return JsonString(PercentEscaped(text));
  }
  Text Close() {
    if (!FEscaped.empty()) {
      Text list;
      for (const Text& name : FEscaped) list += (list.empty() ? "" : ", ") + JsonString(name);
      Raw("escaped", "[" + list + "]");
      FEscaped.clear();
    }
    return "{" + FBody + "\n" + Text(FIndent, ' ') + "}";
  }

 private:
  int FIndent;
  Text FBody;
  std::vector<Text> FEscaped;
};

Text JsonArray(const std::vector<Text>& items, int indent) {
  if (items.empty()) return "[]";
  Text out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    out += (i ? ",\n" : "\n") + Text(indent + 2, ' ') + items[i];
  }
  return out + "\n" + Text(indent, ' ') + "]";
}

Text UnitJson(TJsonObject& object, const Text& unit) {
  return unit.empty() ? Text("null") : object.Value("unit", unit);
}

// A project's findings of one kind: an array of objects at the project's depth, each naming
// its unit first, then what `fill` writes.
template <class T, class Fill>
Text UnitItemsJson(const std::vector<T>& rows, Fill fill) {
  std::vector<Text> items;
  for (const T& row : rows) {
    TJsonObject item(8);
    item.Raw("unit", UnitJson(item, row.Unit));
    fill(item, row);
    items.push_back(item.Close());
  }
  return JsonArray(items, 6);
}

Text CountsJson(const TToolRunCounts& counts) {
  TJsonObject object(4);
  object.Integer("projects", counts.Projects);
  object.Integer("equal", counts.Equal);
  object.Integer("withinTolerance", counts.WithinTolerance);
  object.Integer("abnormal", counts.Abnormal);
  object.Integer("noTotal", counts.NoTotal);
  object.Integer("openingErrors", counts.OpeningErrors);
  object.Integer("skipped", counts.Skipped);
  object.Integer("failed", counts.Failed);
  object.Integer("unlistedFolders", counts.UnlistedFolders);
  return object.Close();
}

// ---- against the baseline, the known problems and the history

Text RunBaselineJson(const TKPJ5RunStanding& standing) {
  const TKPJ5Baseline& baseline = *standing.Baseline;
  TJsonObject object(4);
  object.String("file", baseline.FileName);
  object.String("start", baseline.Start);
  object.String("toolVersion", baseline.ToolVersion);
  object.OptionalString("hostVersion", baseline.HostVersion);
  object.Boolean("complete", baseline.Complete);
  const TKPJ5ChangeCounts& c = standing.Changes;
  TJsonObject counts(6);
  counts.Integer("newProblems", c.NewProblems);
  counts.Integer("changedProblems", c.ChangedProblems);
  counts.Integer("sameProblems", c.SameProblems);
  counts.Integer("fixed", c.Fixed);
  counts.Integer("newProjects", c.NewProjects);
  counts.Integer("gone", c.Gone);
  counts.Integer("unchanged", c.Unchanged);
  object.Raw("counts", counts.Close());
  std::vector<Text> gone;
  for (const Text& path : standing.Gone) gone.push_back(object.Value("gone", path));
  object.Raw("gone", JsonArray(gone, 6));
  return object.Close();
}

Text RunKnownJson(const TKPJ5RunStanding& standing) {
  TJsonObject object(4);
  object.String("file", standing.Known->FileName());
  object.Integer("projects", standing.KnownProjects);
  std::vector<Text> warnings;
  for (const TKPJ5KnownWarning& warning : standing.KnownWarnings) {
    TJsonObject item(8);
    item.Integer("line", warning.Line);
    item.String("kind", warning.Expired ? "expired" : "unmatched");
    item.String("message", warning.Message);
    warnings.push_back(item.Close());
  }
  object.Raw("warnings", JsonArray(warnings, 6));
  return object.Close();
}

Text RunHistoryJson(const TKPJ5RunStanding& standing) {
  TJsonObject object(4);
  object.String("file", standing.History->FileName());
  object.Boolean("tornLineIgnored", standing.History->TornLine());
  std::vector<Text> runs;
  for (const TKPJ5HistoryRun& run : standing.History->Runs()) {
    TJsonObject item(8);
    item.String("start", run.Start);
    item.String("toolVersion", run.ToolVersion);
    item.OptionalString("hostVersion", run.HostVersion);
    runs.push_back(item.Close());
  }
  object.Raw("runs", JsonArray(runs, 6));
  object.Integer("flaky", standing.Flaky);
  return object.Close();
}

Text ProjectBaselineJson(const TKPJ5ProjectStanding& project) {
  TJsonObject object(6);
  object.String("change", ChangeName(project.Change));
  const TKPJ5BaselineProject* before = project.Baseline;
  object.Raw("outcome", before ? JsonString(OutcomeName(before->Outcome)) : Text("null"));
  if (before && before->HasTotals) {
    TJsonObject totals(8);
    totals.Number("old", before->OldTotal);
    totals.Number("new", before->NewTotal);
    TKPJ5ProjectRecord compared;
    compared.HasTotals = true;
    compared.OldTotal = before->OldTotal;
    compared.NewTotal = before->NewTotal;
    const auto relative = RelativeDifference(compared);
    totals.Raw("relativeDifference", relative ? JsonNumber(*relative) : "null");
    object.Raw("totals", totals.Close());
  } else {
    object.Raw("totals", "null");
  }
  object.Raw("sha256", before && !before->Sha256.empty() ? JsonString(before->Sha256) : Text("null"));
  object.Raw("fileChanged", project.FileChanged ? (*project.FileChanged ? "true" : "false") : "null");
  return object.Close();
}

Text ProjectKnownJson(const TKPJ5ProjectStanding& project) {
  const TKPJ5KnownEntry& entry = *project.Known;
  TJsonObject object(6);
  object.Integer("line", entry.Line);
  object.String("glob", entry.Glob);
  object.String("outcome", entry.Outcome ? OutcomeName(*entry.Outcome) : "*");
  object.String("reason", entry.Reason);
  object.OptionalString("ticket", entry.Ticket);
  object.String("expires", entry.Expires);
  object.Boolean("expired", project.KnownExpired);
  return object.Close();
}

Text ProjectHistoryJson(const TKPJ5RunStanding& standing, const TKPJ5ProjectStanding& project) {
  TJsonObject object(6);
  Text last;
  for (const auto& [run, outcome] : project.History.Last)
    last += Text(last.empty() ? "" : ", ") + "[" + IntToStr(run) + ", \"" + OutcomeName(outcome) + "\"]";
  object.Raw("last", "[" + last + "]");
  object.OptionalString("problemSince", project.History.ProblemSince
                                            ? standing.History->Runs()[*project.History.ProblemSince].Start
                                            : Text());
  object.Boolean("flaky", project.History.Flaky);
  return object.Close();
}

Text RunJson(const TKPJ5RunInfo& run) {
  TJsonObject object(2);
  object.String("start", run.Start);
  object.String("end", run.End);
  object.Number("seconds", run.Seconds);
  object.Boolean("unattended", run.Unattended);
  const Text interrupted = InterruptionName(run);
  object.Boolean("complete", run.Error.empty() && interrupted.empty());
  object.OptionalString("error", run.Error);
  if (!interrupted.empty()) {
    // A run that a signal or the user stopped: which, and the projects it did not take up.
    object.String("interrupted", interrupted);
    std::vector<Text> paths;
    for (const Text& path : run.NotRun) paths.push_back(object.Value("notRun", path));
    object.Raw("notRun", JsonArray(paths, 4));
  }
  object.String("toolVersion", run.ToolVersion);
  object.OptionalString("hostVersion", run.HostVersion);
  object.OptionalString("hostname", run.HostName);
  object.String("projectFolder", run.ProjectFolder);
  object.String("reportFolder", run.ReportFolder);
  object.String("runFolder", run.RunFolder);
  object.OptionalString("summary", run.SummaryFile);
  object.Raw("counts", CountsJson(run.Counts));
  std::vector<Text> folders;
  for (const TKPJ5UnlistedFolder& unlisted : run.UnlistedFolders) {
    TJsonObject folder(6);
    folder.String("folder", unlisted.Folder);
    folder.String("message", unlisted.Message);
    folders.push_back(folder.Close());
  }
  object.Raw("unlistedFolders", JsonArray(folders, 4));
  const TKPJ5RunStanding& standing = run.Standing;
  if (standing.Baseline) object.Raw("baseline", RunBaselineJson(standing));
  if (standing.Known) object.Raw("known", RunKnownJson(standing));
  if (standing.History) object.Raw("history", RunHistoryJson(standing));
  return object.Close();
}

Text ProjectJson(const TKPJ5ProjectRecord& record, const TKPJ5RunStanding& standing,
                 const TKPJ5ProjectStanding* project) {
  constexpr int kIndent = 4;
  TJsonObject object(kIndent);
  object.String("path", record.Path);
  object.String("kind", record.Kind == TKPJ5ProjectFileKind::TenderBid ? "tender-bid" : "unit");
  object.String("outcome", OutcomeName(record.Outcome));
  if (record.HasTotals) {
    TJsonObject totals(kIndent + 2);
    totals.Number("old", record.OldTotal);
    totals.Number("new", record.NewTotal);
    totals.Number("difference", record.Difference);
    const auto relative = RelativeDifference(record);
    totals.Raw("relativeDifference", relative ? JsonNumber(*relative) : "null");
    object.Raw("totals", totals.Close());
  } else {
    object.Raw("totals", "null");
  }
  object.Raw("dictionaries", UnitItemsJson(record.Dictionaries, [](TJsonObject& item, const auto& d) {
               item.String("table", d.Table);
               item.Integer("missing", d.Missing);
             }));
  object.Raw("lostMacros", UnitItemsJson(record.LostMacros, [](TJsonObject& item, const auto& m) {
               item.String("table", m.Table);
               item.String("code", m.Code);
             }));
  object.Raw("missingTemplates", UnitItemsJson(record.MissingTemplets, [](TJsonObject& item, const auto& t) {
               item.String("code", t.Code);
             }));
  object.Raw("unitFailures", UnitItemsJson(record.UnitFailures, [](TJsonObject& item, const auto& u) {
               item.String("message", u.Message);
             }));
  std::vector<Text> items;
  object.OptionalString("report", record.Report);
  for (const Text& file : record.Files) items.push_back(object.Value("files", file));
  object.Raw("files", JsonArray(items, kIndent + 2));
  object.OptionalString("message", record.Message);
  object.Number("seconds", record.Seconds);
  object.OptionalString("sha256", record.Sha256);
  if (standing.Baseline) object.Raw("baseline", ProjectBaselineJson(*project));
  if (standing.Known) object.Raw("known", project->Known ? ProjectKnownJson(*project) : Text("null"));
  if (standing.History) object.Raw("history", ProjectHistoryJson(standing, *project));
  return object.Close();
}

}  // namespace

Text ToolVersion() { return KPJ5_VERSION; }

Text InterruptionName(const TKPJ5RunInfo& run) {
  if (run.Counts.StopSignal != 0) return SignalName(run.Counts.StopSignal);
  return run.StoppedByUser ? "user" : "";
}

Text LocalTimeText(std::time_t time) {
  std::tm local{};
  localtime_r(&time, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  const long offset = local.tm_gmtoff / 60;
  const long magnitude = offset < 0 ? -offset : offset;
  return Format("%s%c%02ld:%02ld", Text(stamp), offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

TToolRunCounts CountOutcomes(const std::vector<TKPJ5ProjectRecord>& records) {
  TToolRunCounts counts;
  counts.Projects = static_cast<int>(records.size());
  for (const TKPJ5ProjectRecord& record : records) {
    switch (record.Outcome) {
      case TKPJ5Outcome::Equal:
        ++counts.Equal;
        break;
      case TKPJ5Outcome::WithinTolerance:
        ++counts.WithinTolerance;
        break;
      case TKPJ5Outcome::Abnormal:
        ++counts.Abnormal;
        break;
      case TKPJ5Outcome::NoTotal:
        ++counts.NoTotal;
        break;
      case TKPJ5Outcome::OpeningError:
        ++counts.OpeningErrors;
        break;
      case TKPJ5Outcome::Skipped:
        ++counts.Skipped;
        break;
      case TKPJ5Outcome::Failed:
        ++counts.Failed;
        break;
    }
  }
  return counts;
}

Text ResultsJson(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records) {
  std::vector<Text> projects;
  projects.reserve(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const TKPJ5RunStanding& standing = run.Standing;
    projects.push_back(
        ProjectJson(records[i], standing, i < standing.Projects.size() ? &standing.Projects[i] : nullptr));
  }
  TJsonObject root(0);
  root.String("schema", ResultsSchema);
  root.Raw("run", RunJson(run));
  root.Raw("projects", JsonArray(projects, 2));
  return root.Close() + "\n";
}

Text MachineName() {
  try {
    // Read to its end: the system gives the file no size.
    TFileStream file(kHostNameFile, TFileMode::OpenRead);
    char buffer[256];
    const std::int64_t done = file.Read(buffer, sizeof buffer);
    return done > 0 ? Trim(std::string_view(buffer, static_cast<size_t>(done))) : Text();
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Environment) throw;
    return Text();  // the system does not tell
  }
}

std::vector<Text> WriteResultsFiles(const TKPJ5RunInfo& given,
                                    const std::vector<TKPJ5ProjectRecord>& records) {
  TKPJ5RunInfo named;
  if (given.HostName.empty()) {
    named = given;
    named.HostName = MachineName();
  }
  const TKPJ5RunInfo& run = given.HostName.empty() ? named : given;
  const std::vector<std::pair<Text, Text>> files = {
      {run.RunFolder + ResultsJsonName, ResultsJson(run, records)},
      {run.RunFolder + ResultsXmlName, ResultsXml(run, records)},
      {run.RunFolder + ResultsHtmlName, ResultsHtml(run, records)},
  };
  std::vector<Text> written;
  for (const auto& [path, bytes] : files) {
    WriteFileReplacing(path, bytes);
    written.push_back(path);
  }
  return written;
}

// The results files: the common parts (version, time, counts, writing) and results.json.
// results.xml and index.html have a unit each (KPJ5ResultsXml.cpp, KPJ5ResultsHtml.cpp).
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"

#include "Platform/FileReplacement.h"
#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Platform/Streams.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsWriters.h"

using namespace KPJ5ResultsText;

namespace {

// The machine's name, as the system keeps it.
constexpr char kHostNameFile[] = "/proc/sys/kernel/hostname";

// One JSON object, written field by field; texts that are not valid UTF-8 are percent-escaped
// and their fields listed in the object's "escaped" array.
class TJsonObject {
 public:
  // The indent is the column of the closing brace, and fields stand two further in. The opening
  // brace gets no indent, because it follows a field name or an array's own indent. With 4, fields
  // start at column 6 and the brace closes at column 4, so a nested object has to be given the
  // column of the field or item that holds it.
  explicit TJsonObject(int indent) : FIndent(indent) {}
  // The value goes in as it stands, so it must already be finished JSON. An empty body means this
  // is the first field, which takes no comma before it. Field names are not checked for repeats.
  void Raw(const char* name, const Text& json) {
    FBody += FBody.empty() ? "\n" : ",\n";
    FBody += Text(FIndent + 2, ' ') + JsonString(name) + ": " + json;
  }
  void String(const char* name, const Text& text) { Raw(name, Value(name, text)); }
  // Writes null for an empty text, so a reader can tell a missing value from a present one by
  // type. String writes "" in the same case.
  void OptionalString(const char* name, const Text& text) {
    Raw(name, text.empty() ? Text("null") : Value(name, text));
  }
  void Number(const char* name, double value) { Raw(name, JsonNumber(value)); }
  void Integer(const char* name, int value) { Raw(name, IntToStr(value)); }
  void Boolean(const char* name, bool value) { Raw(name, value ? "true" : "false"); }
  // A text inside an array of this object: escaped like a field of the array's name.
  Text Value(const char* name, const Text& text) {
    if (IsValidUtf8(text)) return JsonString(text);
    // Only the last name is compared, so the bad texts of one array give one entry as long as they
    // are escaped one after another. Callers therefore turn all items of an array into text before
    // they go on to another field.
    if (FEscaped.empty() || FEscaped.back() != name) FEscaped.push_back(name);
    return JsonString(PercentEscaped(text));
  }
  // Must come after the last Value call on the object, since names escaped later would miss the
  // list. That holds also for texts which end up in an array of this object.
  Text Close() {
    if (!FEscaped.empty()) {
      Text list;
      for (const Text& name : FEscaped) list += (list.empty() ? "" : ", ") + JsonString(name);
      Raw("escaped", "[" + list + "]");
      // With the list emptied, a second Close returns the same text instead of adding the
      // "escaped" field again.
      FEscaped.clear();
    }
    return "{" + FBody + "\n" + Text(FIndent, ' ') + "}";
  }

 private:
  int FIndent;
  Text FBody;
  std::vector<Text> FEscaped;
};

// Puts the items on one line. The separator depends on what has been joined so far, so an empty
// first item would get none. The JSON texts passed here are never empty, as they have at least
// their quotes.
Text Join(const std::vector<Text>& items) {
  Text out;
  for (const Text& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// Indents only the first line of each item. An item of several lines must be laid out for column
// indent + 2 beforehand: an array at 4 takes objects made with TJsonObject(6). An empty list
// becomes "[]" on the same line.
Text JsonArray(const std::vector<Text>& items, int indent) {
  if (items.empty()) return "[]";
  Text out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    out += (i ? ",\n" : "\n") + Text(indent + 2, ' ') + items[i];
  }
  return out + "\n" + Text(indent, ' ') + "]";
}

// Escapes through the object that will hold the field, so that a unit name which is not valid
// UTF-8 is listed in that object's "escaped" array.
Text UnitJson(TJsonObject& object, const Text& unit) {
  return unit.empty() ? Text("null") : object.Value("unit", unit);
}

// A project's findings of one kind: an array of objects at the project's depth, each naming
// its unit first, then what `fill` writes.
template <class T, class Fill>
Text UnitItemsJson(const std::vector<T>& rows, Fill fill) {
  std::vector<Text> items;
  for (const T& row : rows) {
    // Depths add up from the project object at 4: its fields stand at 6, where the array closes,
    // and the array's items stand at 8. The two constants here must move together with the indent
    // in ProjectJson.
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
  object.Integer("passedOnRetry", counts.PassedOnRetry);
  return object.Close();
}

// ---- against the baseline, the known problems and the history

Text RunBaselineJson(const TKPJ5RunStanding& standing) {
  // Dereferenced without a check. RunJson calls this only when a baseline is set, and the
  // functions for the known problems and the history rely on the same kind of test.
  const TKPJ5EarlierResults& baseline = *standing.Baseline;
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
  // Escaped through the outer object, not through the counts, because the "gone" array is a field
  // of the outer one.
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
  // Null when the baseline has nothing for this project. Outcome, totals and sha256 are then
  // written as null, so the fields are present either way.
  const TKPJ5EarlierProject* before = project.Baseline;
  object.Raw("outcome", before ? JsonString(OutcomeName(before->Outcome)) : Text("null"));
  if (before && before->HasTotals) {
    TJsonObject totals(8);
    totals.Number("old", before->OldTotal);
    totals.Number("new", before->NewTotal);
    // RelativeDifference takes a project record, so the earlier totals are put into a scratch one
    // to get the same formula as for the current run. Only these three fields are filled; if that
    // function comes to read another one, it must be set here too.
    TKPJ5ProjectRecord compared;
    compared.HasTotals = true;
    compared.OldTotal = before->OldTotal;
    compared.NewTotal = before->NewTotal;
    const auto relative = RelativeDifference(compared);
    // There may be no relative difference even though both totals are known. The field is then
    // null, and the value is dereferenced only when it exists.
    totals.Raw("relativeDifference", relative ? JsonNumber(*relative) : "null");
    object.Raw("totals", totals.Close());
  } else {
    object.Raw("totals", "null");
  }
  object.Raw("sha256", before && !before->Sha256.empty() ? JsonString(before->Sha256) : Text("null"));
  // Three states: null when nothing is known about a change of the file, otherwise true or false.
  // A reader must not take null for false.
  object.Raw("fileChanged", project.FileChanged ? (*project.FileChanged ? "true" : "false") : "null");
  return object.Close();
}

Text ProjectKnownJson(const TKPJ5ProjectStanding& project) {
  const TKPJ5KnownEntry& entry = *project.Known;
  TJsonObject object(6);
  object.Integer("line", entry.Line);
  object.String("glob", entry.Glob);
  // An entry without an outcome is written with "*" in its place, so the field is always a text.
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
  // Gives pairs such as [3, "name"], the run's number and then the outcome. The outcome name is
  // put between quotes without escaping, so those names must stay free of quotes, backslashes and
  // control characters.
  for (const auto& [run, outcome] : project.History.Last)
    last += Text(last.empty() ? "" : ", ") + "[" + IntToStr(run) + ", \"" + OutcomeName(outcome) + "\"]";
  object.Raw("last", "[" + last + "]");
  // ProblemSince is a position in the history's list of runs, so it is valid only against the same
  // history object. The start time is written instead of the position, and null when no such run
  // is recorded.
  object.OptionalString("problemSince", project.History.ProblemSince
                                            ? standing.History->Runs()[*project.History.ProblemSince].Start
                                            : Text());
  object.Boolean("flaky", project.History.Flaky);
  return object.Close();
}

// What the run took of its project folder: its globs and the rerun's file and count.
Text SelectionJson(const TKPJ5Selection& selection) {
  TJsonObject object(4);
  // Used for both glob lists. The name serves as field name and as the name under which escaped
  // patterns are listed, so the two cannot drift apart.
  const auto patterns = [&](const char* name, const std::vector<Text>& list) {
    std::vector<Text> items;
    for (const Text& pattern : list) items.push_back(object.Value(name, pattern));
    object.Raw(name, items.empty() ? Text("[]") : "[" + Join(items) + "]");
  };
  patterns("only", selection.Only);
  patterns("exclude", selection.Exclude);
  if (selection.Reruns()) {
    TJsonObject rerun(6);
    rerun.String("file", selection.RerunFile);
    rerun.Integer("projects", selection.RerunCount);
    object.Raw("rerunFailed", rerun.Close());
  } else {
    object.Raw("rerunFailed", "null");
  }
  return object.Close();
}

Text RunJson(const TKPJ5RunInfo& run) {
  TJsonObject object(2);
  object.String("start", run.Start);
  object.String("end", run.End);
  object.Number("seconds", run.Seconds);
  object.Boolean("unattended", run.Unattended);
  // Empty means that neither a signal nor the user stopped the run. The tests below build on that.
  const Text interrupted = InterruptionName(run);
  // All three conditions are needed: no error, no interruption and no stop by the failure limit.
  // Since any value of MaxFail other than 0 makes the run incomplete, a limit that was set but not
  // reached must not be left in this field.
  object.Boolean("complete", run.Error.empty() && interrupted.empty() && run.MaxFail == 0);
  object.OptionalString("error", run.Error);
  if (!interrupted.empty() || run.MaxFail != 0) {
    // A run that a signal, the user or --max-fail stopped: which, and the projects it did not
    // take up.
    if (!interrupted.empty()) {
      // An interruption goes before the failure limit: when both are set, only "interrupted" is
      // written. A run that was not stopped has neither field, and no "notRun" either.
      object.String("interrupted", interrupted);
    } else {
      object.Integer("maxFail", run.MaxFail);
    }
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
  if (!run.Selection.Empty()) object.Raw("selection", SelectionJson(run.Selection));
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
  // These three sections are left out, not written as null, when the run was not compared with
  // such a source. ProjectJson makes the same three tests, so a project has a section exactly when
  // the run has one.
  if (standing.Baseline) object.Raw("baseline", RunBaselineJson(standing));
  if (standing.Known) object.Raw("known", RunKnownJson(standing));
  if (standing.History) object.Raw("history", RunHistoryJson(standing));
  return object.Close();
}

Text ProjectJson(const TKPJ5ProjectRecord& record, const TKPJ5RunStanding& standing,
                 const TKPJ5ProjectStanding* project) {
  // Must agree with the four spaces that TJsonWriter puts before each project. The depths of the
  // nested objects and arrays below are derived from it.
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
  // Both fields are left out for a project without failed attempts, so a missing "passedOnRetry"
  // means that nothing was tried again.
  if (!record.FailedAttempts.empty()) {
    // Attempts a worker's death or timeout ended, tried again (--retries).
    std::vector<Text> attempts;
    for (const TKPJ5FailedAttempt& failed : record.FailedAttempts) {
      TJsonObject attempt(kIndent + 4);
      attempt.String("message", failed.Message);
      attempt.Number("seconds", failed.Seconds);
      attempts.push_back(attempt.Close());
    }
    object.Raw("failedAttempts", JsonArray(attempts, kIndent + 2));
    object.Boolean("passedOnRetry", PassedOnRetry(record));
  }
  // The pointer may be null only when the run has no baseline, known problems or history.
  // WriteThrough decides that with Standing.Any(), which must therefore be true whenever one of
  // the three is set.
  if (standing.Baseline) object.Raw("baseline", ProjectBaselineJson(*project));
  // Here null says that a list of known problems was used and this project has no entry in it. A
  // missing field says that no list was used.
  if (standing.Known) object.Raw("known", project->Known ? ProjectKnownJson(*project) : Text("null"));
  if (standing.History) object.Raw("history", ProjectHistoryJson(standing, *project));
  return object.Close();
}

}  // namespace

Text ToolVersion() { return KPJ5_VERSION; }

// A stop signal goes before a stop by the user when both are recorded. An empty result means
// neither, and a stop by the failure limit is not reported here.
Text InterruptionName(const TKPJ5RunInfo& run) {
  if (run.Counts.StopSignal != 0) return SignalName(run.Counts.StopSignal);
  return run.StoppedByUser ? "user" : "";
}

// Local time with its offset from UTC, so the text stays unambiguous across time zones and clock
// changes. A negative millis leaves out the fraction.
Text LocalTimeText(std::time_t time, int millis) {
  std::tm local{};
  // Fills the struct given to it, not the shared one that localtime returns, so calls from several
  // threads do not overwrite each other.
  localtime_r(&time, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  Text text = stamp;
  if (millis >= 0) text += Format(".%03d", millis);
  const long offset = local.tm_gmtoff / 60;
  // The sign is taken off before dividing, as the remainder would otherwise be negative too. An
  // offset of -12600 seconds is -210 minutes, magnitude 210, written as -03:30; 19800 seconds give
  // +05:30.
  const long magnitude = offset < 0 ? -offset : offset;
  return text + Format("%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

// Adds to the total and to one outcome count, so the outcome counts sum up to Projects. A negative
// number takes a project out again, if outcome and retry flag are those it was counted with. A new
// outcome needs a case here, or its projects would raise only the total.
void CountOutcome(TToolRunCounts& counts, TKPJ5Outcome outcome, bool passedOnRetry, int by) {
  counts.Projects += by;
  switch (outcome) {
    case TKPJ5Outcome::Equal:
      counts.Equal += by;
      break;
    case TKPJ5Outcome::WithinTolerance:
      counts.WithinTolerance += by;
      break;
    case TKPJ5Outcome::Abnormal:
      counts.Abnormal += by;
      break;
    case TKPJ5Outcome::NoTotal:
      counts.NoTotal += by;
      break;
    case TKPJ5Outcome::OpeningError:
      counts.OpeningErrors += by;
      break;
    case TKPJ5Outcome::Skipped:
      counts.Skipped += by;
      break;
    case TKPJ5Outcome::Failed:
      counts.Failed += by;
      break;
  }
  // Counted on top of the outcome, so this number is not a part of the sum.
  if (passedOnRetry) counts.PassedOnRetry += by;
}

// Fills only what records can tell. Unlisted folders and the stop signal keep their initial values
// and must be set by the caller.
TToolRunCounts CountOutcomes(const std::vector<TKPJ5ProjectRecord>& records) {
  TToolRunCounts counts;
  for (const TKPJ5ProjectRecord& record : records)
    CountOutcome(counts, record.Outcome, PassedOnRetry(record));
  return counts;
}

Text MachineName() {
  try {
    // Read to its end: the system gives the file no size.
    TFileStream file(kHostNameFile, TFileMode::OpenRead);
    // One read is enough: Linux limits host names to 64 bytes, and the file adds only a line
    // break, which Trim removes.
    char buffer[256];
    const std::int64_t done = file.Read(buffer, sizeof buffer);
    return done > 0 ? Trim(std::string_view(buffer, static_cast<size_t>(done))) : Text();
  } catch (const Exception& error) {
    // Only errors of the environment, such as a file that cannot be opened, count as "no name".
    // Any other kind is passed on, so that a programming error does not vanish here.
    if (error.Kind() != TErrorKind::Environment) throw;
    return Text();  // the system does not tell
  }
}

namespace {

// results.json: the run, then its projects as they come.
class TJsonWriter : public TKPJ5ResultsWriter {
 public:
  // Keeps a reference, so the run must outlive the writer and already be complete when Begin is
  // called.
  explicit TJsonWriter(const TKPJ5RunInfo& run) : FRun(run) {}
  void Begin(TKPJ5BufferedOut& out) override {
    // Leaves "projects" without its bracket. The first project writes "[", and End writes "[]" if
    // none came, so an empty run still gives valid JSON.
    out << "{\n  \"schema\": " << JsonString(ResultsSchema) << ",\n  \"run\": " << RunJson(FRun)
        << ",\n  \"projects\": ";
  }
  void Project(TKPJ5BufferedOut& out, const TKPJ5ProjectRecord& record,
               const TKPJ5ProjectStanding* standing) override {
    out << (FFirst ? "[\n    " : ",\n    ") << ProjectJson(record, FRun.Standing, standing);
    FFirst = false;
  }
  void End(TKPJ5BufferedOut& out) override { out << (FFirst ? "[]" : "\n  ]") << "\n}\n"; }

 private:
  const TKPJ5RunInfo& FRun;
  // Never set back, so a writer serves for one pass only; a second one over the same object would
  // start with a comma.
  bool FFirst = true;
};

// The records through the writers: each surveyed by them all, then written into each one's
// output. A project's standing is made as it comes, never kept.
void WriteThrough(const TKPJ5RunInfo& run, const IKPJ5RecordSource& records,
                  const std::vector<std::pair<TKPJ5ResultsWriter*, TKPJ5BufferedOut*>>& files) {
  const bool stands = run.Standing.Any();
  // Run twice below, so the source must be able to deliver its records again, and should give the
  // same ones both times. Standings are computed anew in each pass, which costs time but keeps
  // memory independent of the number of projects.
  const auto each = [&](const auto& take) {
    records.ForEach([&](const TKPJ5ProjectRecord& record) {
      if (!stands) return take(record, nullptr);
      // Lives only for this call. A writer that needs something from it later, for example from
      // Survey, must copy it and not keep the pointer.
      const TKPJ5ProjectStanding standing = StandProject(run.Standing, record);
      take(record, &standing);
    });
  };
  each([&](const TKPJ5ProjectRecord& record, const TKPJ5ProjectStanding* standing) {
    for (const auto& [writer, out] : files) writer->Survey(record, standing);
  });
  // Starts only after the survey has seen all records, so a writer can put totals or lists drawn
  // from the whole run at the head of its output.
  for (const auto& [writer, out] : files) writer->Begin(*out);
  each([&](const TKPJ5ProjectRecord& record, const TKPJ5ProjectStanding* standing) {
    for (const auto& [writer, out] : files) writer->Project(*out, record, standing);
  });
  for (const auto& [writer, out] : files) {
    writer->End(*out);
    // Needed before the bytes are taken from the stream or the file is renamed; what is still in
    // the buffer would be missing otherwise. Both callers rely on it and do not flush themselves.
    out->Flush();
  }
}

// Builds the whole output in memory by the same two passes as the files, so both ways give the
// same text for the same run. The writer is owned here and gone on return.
Text WholeText(std::unique_ptr<TKPJ5ResultsWriter> writer, const TKPJ5RunInfo& run,
               const std::vector<TKPJ5ProjectRecord>& records) {
  TMemoryStream bytes;
  TKPJ5BufferedOut out(bytes);
  WriteThrough(run, TKPJ5RecordList(records), {{writer.get(), &out}});
  return bytes.TakeBytes();
}

}  // namespace

std::unique_ptr<TKPJ5ResultsWriter> ResultsJsonWriter(const TKPJ5RunInfo& run) {
  return std::make_unique<TJsonWriter>(run);
}

// Uses the run as it is given. Unlike WriteResultsFiles it does not look up the machine's name, so
// an empty HostName is written as null.
Text ResultsJson(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records) {
  return WholeText(ResultsJsonWriter(run), run, records);
}

Text ResultsXml(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records) {
  return WholeText(ResultsXmlWriter(run), run, records);
}

Text ResultsHtml(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records) {
  return WholeText(ResultsHtmlWriter(run), run, records);
}

std::vector<Text> WriteResultsFiles(const TKPJ5RunInfo& run, const std::vector<TKPJ5ProjectRecord>& records) {
  return WriteResultsFiles(run, TKPJ5RecordList(records));
}

// Writes the three files side by side, so the records are gone through twice in all and not twice
// for each file.
std::vector<Text> WriteResultsFiles(const TKPJ5RunInfo& given, const IKPJ5RecordSource& records) {
  // Declared out here because the writers keep a reference to the run until the end. It is filled
  // only when the machine's name has to be added; the caller's run stays unchanged.
  TKPJ5RunInfo named;
  if (given.HostName.empty()) {
    named = given;
    named.HostName = MachineName();
  }
  const TKPJ5RunInfo& run = given.HostName.empty() ? named : given;
  // Folder and name are joined without adding a separator. The order must match the writers below,
  // since the loop pairs both lists by index.
  const Text paths[] = {run.RunFolder + ResultsJsonName, run.RunFolder + ResultsXmlName,
                        run.RunFolder + ResultsHtmlName};
  const std::unique_ptr<TKPJ5ResultsWriter> writers[] = {ResultsJsonWriter(run), ResultsXmlWriter(run),
                                                         ResultsHtmlWriter(run)};
  // Each written beside its place and renamed once whole: a write cut short (an error, a
  // record that does not read back) leaves the file that was there, or none.
  std::vector<std::unique_ptr<TFileReplacement>> replacements;
  // Declared after the replacements and so destroyed before them, as each buffer writes into a
  // replacement's stream. Holding both through pointers keeps their addresses fixed while the
  // vectors grow.
  std::vector<std::unique_ptr<TKPJ5BufferedOut>> outs;
  std::vector<std::pair<TKPJ5ResultsWriter*, TKPJ5BufferedOut*>> files;
  for (size_t i = 0; i < std::size(paths); ++i) {
    replacements.push_back(std::make_unique<TFileReplacement>(paths[i]));
    outs.push_back(std::make_unique<TKPJ5BufferedOut>(replacements.back()->Stream()));
    files.emplace_back(writers[i].get(), outs.back().get());
  }
  WriteThrough(run, records, files);
  std::vector<Text> written;
  for (size_t i = 0; i < std::size(paths); ++i) {
    // Reached only when all three files are written and flushed. An error in any of them while
    // writing leaves the function before the first rename, so no new file appears beside older
    // ones.
    replacements[i]->Commit(false);
    written.push_back(paths[i]);
  }
  return written;
}

// The runs' history. A line:
//   {"schema": "kpj5-upgrade-test-history/1", "start": ..., "end": ..., "hostname": ...,
//    "projectFolder": ..., "reportFolder": ..., "toolVersion": ..., "hostVersion": ...,
//    "counts": {...}, "fields": ["path", "outcome", "relativeDifference", "sha256"],
//    "projects": [[PATH, OUTCOME, RELATIVE-DIFFERENCE or null, SHA-256 or null], ...]}
// Paths are percent-escaped (every "%" and every byte of an invalid UTF-8 sequence as %XX).
// Divided into: reading a line; the views; writing a line and appending it.
#include "Tools/UpdateTest/Results/KPJ5History.h"

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5BufferedOut.h"
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"
#include "Tools/UpdateTest/Results/KPJ5JsonReader.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"

using namespace KPJ5ResultsText;

namespace {

// Keeps the history of runs as one JSON line per run and answers, per project, how its latest
// outcomes went. ReadLines cuts the content into lines, and ReadLine feeds each project row to
// Add, which folds it into a fixed-size state per path instead of keeping the rows. Runs are known
// by their index in FRuns and must be added oldest first, as the ring of outcomes and the start of
// a problem depend on that order. The present run is added after reading and before the views are
// asked for. HistoryLine builds its line, and AppendHistoryLine stores it.
std::uint64_t HashPrefix(std::string_view sha256) {
  std::uint64_t value = 0;
  // Sixteen hex digits of four bits fill the 64: "1f" starts as 1, then gives 1 * 16 + 15 = 31.
  // The caller must pass at least sixteen hex digits, as nothing is checked here.
  for (size_t i = 0; i < 16; ++i) value = value << 4 | static_cast<std::uint64_t>(HexDigitValue(sha256[i]));
  return value;
}

}  // namespace

// ---- reading ----------------------------------------------------------------------------------

TKPJ5History::TKPJ5History(const Text& fileName) {
  FFileName = fileName;
  if (!FileExists(fileName)) return;  // the first run of a history
  try {
    // A block at a time, so that a long history never sits in memory whole.
    constexpr size_t kBlock = size_t(16) << 20;
    TFileStream file(fileName, TFileMode::OpenRead);
    Text buffer;
    size_t held = 0;
    int number = 0;
    for (;;) {
      // The unfinished line of the last block stays at the front and the next block lands behind
      // it: with 5 bytes held, the read starts at offset 5. A line longer than a block makes the
      // buffer grow until its line break arrives.
      if (buffer.size() < held + kBlock) buffer.resize(held + kBlock);
      const std::int64_t done = file.Read(buffer.data() + held, static_cast<std::int64_t>(kBlock));
      held += static_cast<size_t>(done);
      const size_t used = ReadLines(std::string_view(buffer.data(), held), number);
      buffer.erase(0, used);
      held -= used;
      // Nothing more to read: what is still held is a last line without its line break.
      if (done == 0) break;
    }
    FTornLine = held > 0;
  } catch (const EKPJ5InputRefused&) {
    throw;
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Environment) throw;
    throw EKPJ5InputRefused(Format(KPJ5Text::HistoryUnreadable, fileName, error.Message()),
                            TErrorKind::Environment);
  }
}

TKPJ5History TKPJ5History::Parse(std::string_view content, const Text& fileName) {
  TKPJ5History history;
  history.FFileName = fileName;
  int number = 0;
  // A last line without its line break: a write cut short.
  history.FTornLine = history.ReadLines(content, number) < content.size();
  return history;
}

size_t TKPJ5History::ReadLines(std::string_view content, int& number) {
  size_t at = 0;
  for (;;) {
    const size_t newline = content.find('\n', at);
    if (newline == std::string_view::npos) return at;
    // Blank lines count too, so the number in a refusal is the line's place in the file; the
    // caller keeps the count across blocks.
    ++number;
    std::string_view line = content.substr(at, newline - at);
    at = newline + 1;
    // A line ended by CR LF still has its CR here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    try {
      ReadLine(line);
    } catch (const EKPJ5JsonError& error) {
      throw EKPJ5InputRefused(Format(KPJ5Text::HistoryBadLine, FFileName, number, error.Message()));
    }
  }
}

void TKPJ5History::ReadLine(std::string_view line) {
  TKPJ5JsonReader reader(line);
  // The index this run gets when it is pushed at the end; entries carry it before FRuns holds it.
  // A line that fails midway has already added rows, but the exception leaves the constructor or
  // Parse, so no half-read history reaches a caller.
  const auto run = static_cast<std::uint32_t>(FRuns.size());
  TKPJ5HistoryRun info;
  bool schema = false, projects = false;
  reader.BeginObject();
  std::string_view key;
  Text scratch;
  while (reader.NextMember(key)) {
    if (key == "schema") {
      const Text name = reader.String();
      if (name != HistorySchema) reader.Fail("格式为 " + name + "，本工具读 " + HistorySchema);
      schema = true;
    } else if (key == "start") {
      info.Start = reader.String();
    } else if (key == "toolVersion") {
      info.ToolVersion = reader.String();
    } else if (key == "hostVersion") {
      info.HostVersion = reader.Null() ? Text() : reader.String();
    } else if (key == "projects") {
      // Rows go into the states as they are read, so the schema must be known before the first of
      // them.
      if (!schema) reader.Fail("schema 应在 projects 之前");
      reader.BeginArray();
      while (reader.NextElement()) {
        reader.BeginArray();
        if (!reader.NextElement()) reader.Fail("工程缺少路径");
        const std::string_view escaped = reader.String(scratch);
        std::string_view path = escaped;
        // A path without "%" is used as a view, with no copy; a decoded one lives in FScratch
        // until the next such path, long enough for Add.
        if (escaped.find('%') != std::string_view::npos) {
          if (!PercentDecode(escaped, FScratch)) reader.Fail("百分号转义不完整");
          path = FScratch;
        }
        if (!reader.NextElement()) reader.Fail("工程缺少结果");
        // A scratch of its own, because path may still point into the first one.
        Text outcomeScratch;
        TKPJ5Outcome outcome;
        if (!OutcomeFromName(reader.String(outcomeScratch), outcome)) reader.Fail("未知的结果");
        if (!reader.NextElement()) reader.Fail("工程缺少相对差额");
        // Checked to be a number or null, then dropped: the views do not use it.
        if (!reader.Null()) reader.Number();
        if (!reader.NextElement()) reader.Fail("工程缺少 SHA-256");
        std::string_view sha256;
        Text hashScratch;
        if (!reader.Null()) {
          sha256 = reader.String(hashScratch);
          if (!IsSha256Text(sha256)) reader.Fail("不是 SHA-256");
        }
        // Later fields of a later layout are passed over.
        while (reader.NextElement()) reader.Skip();
        Add(path, run, outcome, sha256);
      }
      projects = true;
    } else {
      reader.Skip();
    }
  }
  reader.End();
  if (!schema || !projects || info.Start.empty()) reader.Fail("缺少 schema、start 或 projects");
  FRuns.push_back(std::move(info));
}

void TKPJ5History::Add(std::string_view path, std::uint32_t run, TKPJ5Outcome outcome,
                       std::string_view sha256) {
  // The transparent hash finds a path by its view; a Text is made only for a project not seen
  // before.
  auto found = FStates.find(path);
  if (found == FStates.end()) found = FStates.emplace(Text(path), TState()).first;
  TState& state = found->second;
  TEntry& entry = state.Last[state.Next];
  entry.Run = run;
  entry.Outcome = outcome;
  entry.HasHash = !sha256.empty();
  entry.Hash = entry.HasHash ? HashPrefix(sha256) : 0;
  // The ring wraps: after slot 9 comes slot 0, and once ten entries are held the next one
  // overwrites the oldest.
  state.Next = static_cast<std::uint8_t>((state.Next + 1) % Window);
  if (state.Count < Window) ++state.Count;
  // Since holds the run that began the present row of problems. No problem in run 3 but problems
  // in 4 and 5 give 4; a good outcome in 6 clears it. It outlasts the window, and a run without
  // the project leaves it alone.
  if (!IsProblemOutcome(outcome)) {
    state.Since = -1;
  } else if (state.Since < 0) {
    state.Since = run;
  }
}

// ---- the views --------------------------------------------------------------------------------

void TKPJ5History::AddRun(const TKPJ5HistoryRun& run, const std::vector<TKPJ5ProjectRecord>& records) {
  // The run comes first because it sets FAdded. Unlike AddProject, the loop below also makes a
  // state for a project new to the history.
  AddRun(run);
  for (const TKPJ5ProjectRecord& record : records) Add(record.Path, *FAdded, record.Outcome, record.Sha256);
}

void TKPJ5History::AddRun(const TKPJ5HistoryRun& run) {
  // Taken before the push, so it is the index the new run gets.
  FAdded = static_cast<std::uint32_t>(FRuns.size());
  FRuns.push_back(run);
}

void TKPJ5History::AddProject(const TKPJ5ProjectRecord& record) {
  if (FAdded && FStates.count(std::string_view(record.Path)))
    Add(record.Path, *FAdded, record.Outcome, record.Sha256);
}

TKPJ5HistoryView TKPJ5History::ViewOf(const TKPJ5ProjectRecord& record) const {
  // A known project's view comes from its state alone, so AddProject must have taken the record
  // before its outcome can show here.
  if (!FAdded || FStates.count(std::string_view(record.Path))) return View(record.Path);
  // As the state of a project first seen in this run would read.
  TKPJ5HistoryView view;
  view.Last.emplace_back(*FAdded, record.Outcome);
  if (IsProblemOutcome(record.Outcome)) view.ProblemSince = *FAdded;
  return view;
}

TKPJ5HistoryView TKPJ5History::View(const Text& path) const {
  TKPJ5HistoryView view;
  const auto found = FStates.find(std::string_view(path));
  if (found == FStates.end()) return view;
  const TState& state = found->second;
  // The slot of the oldest entry. With 3 held and Next at 3 it is (3 - 3 + 10) % 10 = 0; with 10
  // held and Next at 4 it is 4. Adding Window keeps the dividend from going negative.
  const int first = (state.Next - state.Count + Window) % Window;
  for (int i = 0; i < state.Count; ++i) {
    const TEntry& entry = state.Last[(first + i) % Window];
    view.Last.emplace_back(entry.Run, entry.Outcome);
    if (i == 0) continue;
    // The project's own previous entry, not necessarily the previous run: for a project absent
    // from runs 3 and 4, run 5 is compared with run 2.
    const TEntry& before = state.Last[(first + i - 1) % Window];
    const TKPJ5HistoryRun& a = FRuns[before.Run];
    const TKPJ5HistoryRun& b = FRuns[entry.Run];
    // The same file under the same tool and host, and yet another outcome.
    if (entry.Outcome != before.Outcome && entry.HasHash && before.HasHash && entry.Hash == before.Hash &&
        a.ToolVersion == b.ToolVersion && a.HostVersion == b.HostVersion)
      view.Flaky = true;
  }
  // This run may be older than the first one in Last, since Since is not bound to the window.
  if (state.Since >= 0) view.ProblemSince = static_cast<std::uint32_t>(state.Since);
  return view;
}

// ---- writing ----------------------------------------------------------------------------------

Text HistoryLine(const TKPJ5HistoryLineRun& run, const IKPJ5RecordSource& records) {
  // Percent-escaping comes first, so that bytes of invalid UTF-8 are plain ASCII by the time the
  // text is quoted as JSON.
  const auto string = [](const Text& text) { return JsonString(PercentEscaped(text)); };
  const auto optional = [&](const Text& text) { return text.empty() ? Text("null") : string(text); };
  const TToolRunCounts& c = run.Counts;
  TMemoryStream bytes;
  TKPJ5BufferedOut line(bytes);
  // The schema is written before the projects because ReadLine refuses the other order.
  line
      << Text("{\"schema\": ") + JsonString(HistorySchema) + ", \"start\": " + string(run.Run.Start) +
             ", \"end\": " + string(run.End) + ", \"hostname\": " + optional(run.HostName) +
             ", \"projectFolder\": " + string(run.ProjectFolder) +
             ", \"reportFolder\": " + string(run.ReportFolder) +
             ", \"toolVersion\": " + string(run.Run.ToolVersion) +
             ", \"hostVersion\": " + optional(run.Run.HostVersion) +
             Format(
                 ", \"counts\": {\"projects\": %d, \"equal\": %d, \"withinTolerance\": %d, \"abnormal\": %d, "
                 "\"noTotal\": %d, \"openingErrors\": %d, \"skipped\": %d, \"failed\": %d, "
                 "\"unlistedFolders\": %d}",
                 c.Projects, c.Equal, c.WithinTolerance, c.Abnormal, c.NoTotal, c.OpeningErrors, c.Skipped,
                 c.Failed, c.UnlistedFolders) +
             ", \"fields\": [\"path\", \"outcome\", \"relativeDifference\", \"sha256\"], \"projects\": [";
  bool first = true;
  records.ForEach([&](const TKPJ5ProjectRecord& record) {
    // Without a relative difference the row holds null, which keeps the four fields in their
    // places for ReadLine.
    const auto relative = RelativeDifference(record);
    line << (first ? "[" : ", [") << string(record.Path) << ", \"" << OutcomeName(record.Outcome) << "\", "
         << (relative ? JsonNumber(*relative) : Text("null")) << ", "
         << (record.Sha256.empty() ? Text("null") : "\"" + record.Sha256 + "\"") << "]";
    first = false;
  });
  // The line break belongs to the line: without it ReadLines would take the line for one cut
  // short.
  line << "]}\n";
  // TakeBytes gives only what has reached the stream; unflushed, the end of the line would be
  // missing.
  line.Flush();
  return bytes.TakeBytes();
}

Text HistoryLine(const TKPJ5HistoryLineRun& run, const std::vector<TKPJ5ProjectRecord>& records) {
  return HistoryLine(run, TKPJ5RecordList(records));
}

void AppendHistoryLine(const Text& fileName, const Text& line) {
  // An absent file is created empty first, by a temporary that ends with the statement, so that
  // the open below finds one.
  if (!FileExists(fileName)) TFileStream(fileName, TFileMode::Create);
  TFileStream file(fileName, TFileMode::OpenReadWrite);
  // A last line that a write cut short was never whole: it goes, and the new line starts one.
  std::int64_t size = file.Size();
  if (size > 0) {
    char last = 0;
    file.Seek(size - 1, soBeginning);
    file.ReadBuffer(&last, 1);
    if (last != '\n') {
      // Searches backwards, a block at a time, for the last line break. With 10000 bytes and that
      // break at 9000, end is 9999, from is 5903, i stops at 3097 and keep becomes 9001. With no
      // line break at all keep stays 0 and the whole content goes.
      std::int64_t end = size - 1;
      char buffer[4096];
      std::int64_t keep = 0;
      while (end > 0 && keep == 0) {
        const std::int64_t from = end > static_cast<std::int64_t>(sizeof buffer) ? end - sizeof buffer : 0;
        file.Seek(from, soBeginning);
        file.ReadBuffer(buffer, end - from);
        for (std::int64_t i = end - from - 1; i >= 0; --i) {
          if (buffer[i] == '\n') {
            keep = from + i + 1;
            break;
          }
        }
        end = from;
      }
      file.SetSize(keep);
      size = keep;
    }
  }
  // Looking at the tail moved the position, so it is set to the end again.
  file.Seek(size, soBeginning);
  // One write: a kill or a full disk leaves at most a last line without its line break.
  file.WriteText(line);
}

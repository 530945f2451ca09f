// The runs' history: a file of JSON Lines, one line per run that completed, appended in one
// write; a last line without its line break (a write cut short) is ignored, and cut off before
// the next line is appended. Read back, it tells per project its last outcomes, since when it
// has had a problem, and whether it is flaky: its outcome changed from one run to the next
// while neither its file nor the tool's or the host's version did.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5RecordSource.h"

inline constexpr char HistorySchema[] = "kpj5-upgrade-test-history/1";

// A run of the history.
struct TKPJ5HistoryRun {
  Text Start;  // local time, ISO 8601 with the offset
  Text ToolVersion;
  Text HostVersion;
};

// What the history tells of one project; runs are indexes into TKPJ5History::Runs.
struct TKPJ5HistoryView {
  std::vector<std::pair<std::uint32_t, TKPJ5Outcome>> Last;  // oldest first, at most the window
  std::optional<std::uint32_t> ProblemSince;                 // the first run of the problems it has had since
  bool Flaky = false;                                        // within the window
};

class TKPJ5History {
 public:
  // The outcomes shown, and looked at for flakiness, per project.
  static constexpr int Window = 10;

  TKPJ5History() = default;
  // Reads the file; one that does not exist is an empty history. Raises EKPJ5InputRefused
  // naming the file, and the line, when it cannot be read or a complete line is no run of ours.
  explicit TKPJ5History(const Text& fileName);
  static TKPJ5History Parse(std::string_view content, const Text& fileName);

  const Text& FileName() const { return FFileName; }
  // Whether a last line without its line break was ignored.
  bool TornLine() const { return FTornLine; }
  const std::vector<TKPJ5HistoryRun>& Runs() const { return FRuns; }
  int Projects() const { return static_cast<int>(FStates.size()); }

  // Adds a run after those read (this run, so that the views include it).
  void AddRun(const TKPJ5HistoryRun& run, const std::vector<TKPJ5ProjectRecord>& records);
  // The same a record at a time: AddRun(run), then AddProject for each of its records. A
  // project the history has gets the run's outcome; one it has not is kept nowhere: its view
  // (ViewOf) is the run's alone, so that a run of projects new to the history costs nothing.
  void AddRun(const TKPJ5HistoryRun& run);
  void AddProject(const TKPJ5ProjectRecord& record);
  // The project's view; empty when the history does not have it.
  TKPJ5HistoryView View(const Text& path) const;
  // The view of the project of `record`, one of the run added last: its own, or the run's
  // alone for a project the history did not have (empty when no run was added).
  TKPJ5HistoryView ViewOf(const TKPJ5ProjectRecord& record) const;

 private:
  struct TEntry {
    std::uint32_t Run = 0;
    TKPJ5Outcome Outcome = TKPJ5Outcome::Failed;
    bool HasHash = false;
    std::uint64_t Hash = 0;  // the first 64 bits of the SHA-256: enough to tell a change
  };
  struct TState {
    TEntry Last[Window];
    std::uint8_t Count = 0;  // entries held
    std::uint8_t Next = 0;   // where the next goes
    std::int64_t Since = -1;
  };
  struct THash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };

  void Add(std::string_view path, std::uint32_t run, TKPJ5Outcome outcome, std::string_view sha256);
  // Reads the complete lines of `content` (`number` counting them); gives the bytes they took.
  size_t ReadLines(std::string_view content, int& number);
  void ReadLine(std::string_view line);

  Text FFileName;
  bool FTornLine = false;
  std::vector<TKPJ5HistoryRun> FRuns;
  std::unordered_map<Text, TState, THash, std::equal_to<>> FStates;
  std::optional<std::uint32_t> FAdded;  // the run added last
  Text FScratch;
};

// The line a run appends (its line break included): when, where, the versions, the counts and
// per project its path, outcome, relative difference and file hash.
struct TKPJ5HistoryLineRun {
  TKPJ5HistoryRun Run;
  Text End;
  Text HostName;
  Text ProjectFolder;
  Text ReportFolder;
  TToolRunCounts Counts;
};
// Built a record at a time; the line is held whole, as it is appended in one write.
Text HistoryLine(const TKPJ5HistoryLineRun& run, const IKPJ5RecordSource& records);
Text HistoryLine(const TKPJ5HistoryLineRun& run, const std::vector<TKPJ5ProjectRecord>& records);
// Appends the line in one write, after cutting off a last line without its line break. Raises
// EInOutError or EFOpenError when the file cannot be written.
void AppendHistoryLine(const Text& fileName, const Text& line);

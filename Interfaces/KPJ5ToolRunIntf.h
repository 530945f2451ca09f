// The contract between the host and the tool beyond the one exported function: what the host's
// command line asks of a call of the tool (parsed once, by the host, into typed options), and
// how the call came out (the counts of a batch run). The host's application object offers it
// beside IKPJ5Application; a host without it asks nothing and hears no counts.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Interfaces.h"
#include "Platform/Text.h"

// How a batch run shows its progress on standard error.
enum class TKPJ5ProgressMode {
  Auto,    // redrawn in place on a terminal, nothing elsewhere
  Always,  // plain lines where standard error is no terminal
  Never,
  Json,  // none on standard error; events as JSON Lines on standard output, for programs
};

// The K-th (from 1) of N contiguous slices of the run's sorted project list; 1/1 is the whole.
struct TKPJ5Shard {
  int Index = 1;
  int Count = 1;
  bool operator==(const TKPJ5Shard&) const = default;
};

// "K/N" with 1 <= K <= N (decimal, no sign, no blanks); false, leaving `shard`, for any other.
inline bool ParseShard(std::string_view text, TKPJ5Shard& shard) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const auto number = [](std::string_view digits, int& value) {
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return result.ec == std::errc() && result.ptr == digits.data() + digits.size();
  };
  TKPJ5Shard parsed;
  if (!number(text.substr(0, slash), parsed.Index) || !number(text.substr(slash + 1), parsed.Count))
    return false;
  if (parsed.Index < 1 || parsed.Index > parsed.Count) return false;
  shard = parsed;
  return true;
}
inline Text ShardText(const TKPJ5Shard& shard) { return IntToStr(shard.Index) + "/" + IntToStr(shard.Count); }

// Which problems of a batch run decide the exit code (4 and 5).
enum class TKPJ5FailOn {
  Any,  // every problem not excused by the known problems
  New,  // only problems that are new or changed against the baseline (every one without one)
};

// The most tries again of one project (--retries).
inline constexpr int kMaxRetries = 10;

// What the host's command line asks of a call of the tool; empty texts and zeros ask nothing.
struct TToolRunOptions {
  Text ConfigFile;    // the INI to read instead of the one beside the host's executable
  Text ReportFolder;  // with ProjectFolder: the two folders, as an INI naming them would
  Text ProjectFolder;
  Text PasswordFile;  // lines PATTERN<TAB>PASSWORD answering the host's password requests
  TKPJ5ProgressMode Progress = TKPJ5ProgressMode::Auto;
  bool Quiet = false;  // errors only on standard error
  Text HostVersion;
  Text MigrationFolder;    // the host's migration scripts (with a trailing delimiter), or empty
  bool KeepGoing = false;  // an error of one project becomes its error report
  int Jobs = 0;            // worker processes of a batch; 0: as the INI says, else 1
  int Timeout = 0;         // seconds a worker may take over one project; 0: the default
  int Retries = -1;        // tries again of a project whose worker died or passed its time; -1: the default
  // How the host starts one of its worker processes (program and arguments), and, in a
  // worker, the channel to its supervisor (-1 in any other process).
  std::vector<Text> WorkerCommand;
  int WorkerChannel = -1;
  bool Resume = false;              // keep the report tree and go on where its journal ends
  std::optional<TKPJ5Shard> Shard;  // one slice of the sorted project list; none: all
  // The slice from the environment of the engine that started the run (--shard auto), with
  // ShardCount the N of "auto/N" (0: none given).
  bool ShardAuto = false;
  int ShardCount = 0;
  Text ShardByTime;  // an earlier results.json (or its report folder) whose times cut the slices
  // What the run takes of the project folder: globs on the relative path (--only, --exclude),
  // and an earlier run's results (or its report folder) whose problem projects alone run.
  std::vector<Text> Only;
  std::vector<Text> Exclude;
  Text RerunFailed;
  int MaxFail = 0;   // after this many problem projects no new project starts; 0: no limit
  Text MergeOutput;  // not empty: join the report folders MergeShards into it
  std::vector<Text> MergeShards;
  Text Baseline;       // an earlier run's results.json, or its report folder; compared against
  Text HistoryFile;    // the runs' history (JSON Lines) read, and appended to by a run that completes
  Text KnownProblems;  // lines GLOB<TAB>OUTCOME<TAB>REASON<TAB>TICKET<TAB>EXPIRES
  TKPJ5FailOn FailOn = TKPJ5FailOn::Any;  // read by the host alone, for its exit code
};

// How the projects of the tool's last batch run came out, one count per outcome.
struct TToolRunCounts {
  int Projects = 0;  // every project the run took up
  int Equal = 0;
  int WithinTolerance = 0;
  int Abnormal = 0;  // totals beyond the tolerance
  int NoTotal = 0;   // no total record to compare
  int OpeningErrors = 0;
  int Skipped = 0;          // no password given
  int Failed = 0;           // any other failure of a project
  int UnlistedFolders = 0;  // folders below the project folder that could not be listed
  int StopSignal = 0;       // the signal that stopped the run before its end; 0 when it ended
  // Of the problems above, those that a known-problems entry excuses: they count toward no exit
  // code. Abnormal: abnormal or no total; unprocessed: the others.
  int KnownAbnormal = 0;
  int KnownUnprocessed = 0;
  // Of the problems not excused, those that are the same as in the baseline (an unlisted folder
  // that the baseline had too among the unprocessed): they count only with TKPJ5FailOn::Any.
  int SameAbnormal = 0;
  int SameUnprocessed = 0;
  // Projects that came out without a problem only when tried again after a worker's death or
  // timeout (--retries): flaky, they count as what they came out as.
  int PassedOnRetry = 0;
  int NotRun = 0;  // projects that --max-fail kept from starting
};

// The host's side of a call of the tool.
struct IKPJ5ToolRun : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{4E2C7A91-5B3D-4F60-8A1E-C2D94B7F6E35}");
  // What the host's command line asks of the call; valid while the object lives.
  virtual const TToolRunOptions& RunOptions() = 0;
  // The counts of a batch run that finished (or that a stop signal stopped).
  virtual void SetRunCounts(const TToolRunCounts& counts) = 0;

 protected:
  ~IKPJ5ToolRun() = default;
};

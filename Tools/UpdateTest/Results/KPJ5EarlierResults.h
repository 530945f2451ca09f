// The results file of an earlier run, read back: the run it was and how each project came out,
// for a run set against it (--baseline), one that reruns its problem projects (--rerun-failed)
// and one that cuts its shards by its times (--shard-by-time). The file is input like any other:
// one that is no results file of ours is refused, naming it, before anything runs.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

// A file of the user's that a run cannot take (an earlier run's results, a known-problems file,
// a history): raised before anything runs, the message naming the file and what is wrong.
// Environment when the system could not read it, Damaged when it is not what it should be.
class EKPJ5InputRefused : public Exception {
 public:
  explicit EKPJ5InputRefused(Text message, TErrorKind kind = TErrorKind::Damaged)
      : Exception(std::move(message), kind) {}
};

// A project as the earlier run had it.
struct TKPJ5EarlierProject {
  Text Path;  // relative to the earlier run's project folder, its bytes (percent-escapes undone)
  TKPJ5Outcome Outcome = TKPJ5Outcome::Failed;
  std::optional<double> Seconds;  // none when the file does not give them
  bool HasTotals = false;
  double OldTotal = 0;
  double NewTotal = 0;
  Text Sha256;  // empty when the file does not know it
};

struct TKPJ5EarlierResults {
  Text FileName;  // the results.json read
  Text Start;     // its run's start
  Text ToolVersion;
  Text HostVersion;  // empty when the run did not know it
  bool Complete = true;
  std::vector<TKPJ5EarlierProject> Projects;  // in the earlier run's order, each path once
  std::vector<Text> UnlistedFolders;          // relative, with a trailing delimiter
};

// What the file was given to the run as; a refusal names it so.
enum class TKPJ5EarlierRole { Baseline, RerunFailed, ShardByTime };

// Reads `path`: a results.json, or a report folder (holding "升级报告/results.json", or
// "升级报告" itself). Raises EKPJ5InputRefused naming the file as `role` when there is none,
// the system cannot read it (Environment), or it is no results file of this tool's schema
// (Damaged: not JSON, a project without its path or outcome, an unknown outcome, a project
// listed twice, ...).
TKPJ5EarlierResults ReadEarlierResults(const Text& path, TKPJ5EarlierRole role);
// The same from the file's bytes; `fileName` is what the results and a refusal name.
TKPJ5EarlierResults ParseEarlierResults(std::string_view json, const Text& fileName, TKPJ5EarlierRole role);

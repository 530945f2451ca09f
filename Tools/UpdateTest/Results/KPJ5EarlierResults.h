// The results file of an earlier run, read back: which projects it had, how each came out and
// how long each took, for a run that reruns the problem projects (--rerun-failed) or cuts its
// shards by the earlier times (--shard-by-time). The file is input like any other: a file that
// is no results file of ours is refused, naming it.
#pragma once

#include <vector>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

struct TKPJ5EarlierProject {
  Text Path;  // relative to the earlier run's project folder, the exact bytes
  TKPJ5Outcome Outcome = TKPJ5Outcome::Failed;
  double Seconds = 0;
};

struct TKPJ5EarlierResults {
  Text FileName;                              // the results.json read
  std::vector<TKPJ5EarlierProject> Projects;  // in the earlier run's order
};

// Reads `path`: a results.json, or a report folder (the one given to the earlier run, holding
// "升级报告/results.json", or "升级报告" itself). Raises EKPJ5RunRefused naming the file when
// there is none or it is no results file of this tool's schema, EInOutError when it cannot be
// read.
TKPJ5EarlierResults ReadEarlierResults(const Text& path);

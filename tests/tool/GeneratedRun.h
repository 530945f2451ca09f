// Generated result sets: the records of a run of many projects (a share of them with problems
// of every kind, their reports written), a baseline and a history of earlier runs over them,
// and a known-problems file, for the results files' tests and benchmarks.
#pragma once

#include <vector>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5Baseline.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"

struct TGeneratedRunOptions {
  int Projects = 1000;
  int ProblemsPerMille = 10;  // of every kind of problem together
  int ReportBytes = 1500;     // of each problem's report
};

// The records, in the run's order; a problem's report is written below `runFolder` (none when
// it is empty).
std::vector<TKPJ5ProjectRecord> GeneratedRecords(const TGeneratedRunOptions& options, const Text& runFolder);
// A baseline of the same projects, each change class among them (and projects gone).
TKPJ5EarlierResults GeneratedBaseline(const std::vector<TKPJ5ProjectRecord>& records);
// `runs` lines of a history of the projects, a day apart before the run, the last of them cut
// short when `torn`.
Text GeneratedHistory(const std::vector<TKPJ5ProjectRecord>& records, int runs, bool torn);
// A known-problems file matching some of the problems, one entry expired, one matching none.
Text GeneratedKnownProblems();
// The project as an earlier run's results hold it: the record's path, outcome and totals.
TKPJ5EarlierProject EarlierProjectOf(const TKPJ5ProjectRecord& record);
// An unattended run of "/projects/" into "/reports/" writing `runFolder`, a minute long.
TKPJ5RunInfo SampleRunInfo(const Text& runFolder);

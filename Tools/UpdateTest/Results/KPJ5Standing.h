// How each project of a run stands beyond its own record: its change class against the
// baseline, the known problem that excuses it, and what the history tells of it; and what
// of that decides the exit code (the counts of known problems and of the baseline's own).
#pragma once

#include <optional>
#include <vector>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5Baseline.h"
#include "Tools/UpdateTest/Results/KPJ5History.h"
#include "Tools/UpdateTest/Results/KPJ5KnownProblems.h"
#include "Tools/UpdateTest/Results/KPJ5RecordSource.h"

// What a run is compared with; pointers are the caller's and must outlive the run. The run is
// added to the history's views when it ends.
struct TKPJ5StandingInputs {
  const TKPJ5EarlierResults* Baseline = nullptr;
  const TKPJ5KnownProblems* Known = nullptr;
  TKPJ5History* History = nullptr;
};

struct TKPJ5ProjectStanding {
  TKPJ5Change Change = TKPJ5Change::Unchanged;     // with a baseline
  const TKPJ5EarlierProject* Baseline = nullptr;   // the project in the baseline, or none
  std::optional<bool> FileChanged;                 // none when either hash is unknown
  const TKPJ5KnownEntry* Known = nullptr;          // the entry that matches, expired or not
  bool KnownExpired = false;
  TKPJ5HistoryView History;  // with a history
  // A known problem that still holds: it counts toward no exit code.
  bool Excused() const { return Known && !KnownExpired; }
};

struct TKPJ5ChangeCounts {
  int NewProblems = 0;
  int ChangedProblems = 0;
  int SameProblems = 0;
  int Fixed = 0;
  int NewProjects = 0;
  int Gone = 0;
  int Unchanged = 0;
};

// A warning of the known problems: an entry past its date, or one that matched no project.
struct TKPJ5KnownWarning {
  int Line = 0;
  bool Expired = false;  // else unmatched
  Text Message;
};

struct TKPJ5RunStanding {
  // What was given; none: not asked for.
  const TKPJ5EarlierResults* Baseline = nullptr;
  const TKPJ5KnownProblems* Known = nullptr;
  const TKPJ5History* History = nullptr;       // this run included
  // One per record, in the records' order, when the records were given whole; empty when they
  // were read back (StandProject makes each).
  std::vector<TKPJ5ProjectStanding> Projects;
  Text Today;  // the run's day (YYYY-MM-DD), against which the known problems' dates count
  std::vector<const TKPJ5EarlierProject*> BaselineByPath;  // the baseline's projects by path
  TKPJ5ChangeCounts Changes;
  std::vector<Text> Gone;  // in the baseline only, in its order
  int KnownProjects = 0;   // excused
  std::vector<TKPJ5KnownWarning> KnownWarnings;
  int Flaky = 0;
  bool Any() const { return Baseline || Known || History; }
};

// The standing of a run's records. `run` is this run (its start gives the day the known
// problems' dates are compared with); a baseline project not among the records is gone when
// its file is no longer in `projectFolder`. Adds this run to the history's views, and sets the
// counts of known problems and of the baseline's own in `counts`. Reads the records once.
TKPJ5RunStanding StandRun(const TKPJ5StandingInputs& inputs, const IKPJ5RecordSource& records,
                          const TKPJ5HistoryRun& run, const Text& projectFolder,
                          const std::vector<Text>& unlistedFolders, TToolRunCounts& counts);
// The same, with Projects filled.
TKPJ5RunStanding StandRun(const TKPJ5StandingInputs& inputs, const std::vector<TKPJ5ProjectRecord>& records,
                          const TKPJ5HistoryRun& run, const Text& projectFolder,
                          const std::vector<Text>& unlistedFolders, TToolRunCounts& counts);
// How the project of `record`, one of the run's, stands in the run's `standing`.
TKPJ5ProjectStanding StandProject(const TKPJ5RunStanding& standing, const TKPJ5ProjectRecord& record);

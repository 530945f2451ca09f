// What a batch run tells whoever watches it (the window, the terminal): the projects as they
// start and finish, and the run as a whole when it has finished.
#pragma once

#include <vector>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5RunSelection.h"
#include "Tools/UpdateTest/Results/KPJ5Standing.h"

// A folder below the project folder that the run could not list: its projects were not seen.
struct TKPJ5UnlistedFolder {
  Text Folder;   // relative to the project folder, with a trailing delimiter
  Text Message;  // names the folder and the reason
};

// A finished batch run.
struct TKPJ5RunInfo {
  Text ProjectFolder;  // with a trailing delimiter
  Text ReportFolder;   // with a trailing delimiter
  Text RunFolder;      // ReportFolder + "升级报告/"
  bool Unattended = false;
  Text Start;  // local time, ISO 8601 with the offset
  Text End;
  double Seconds = 0;
  Text ToolVersion;
  Text HostVersion;
  Text SummaryFile;               // empty when the run builds no summary
  std::vector<Text> ResultFiles;  // the results files written
  TToolRunCounts Counts;
  std::vector<TKPJ5UnlistedFolder> UnlistedFolders;
  Text Error;  // the error that ended the run early; empty when it finished
  // A run that the user stopped before its end (the window's stop), no signal and no error.
  bool StoppedByUser = false;
  // A run that --max-fail stopped: the limit of problem projects it reached; 0: none did.
  int MaxFail = 0;
  // A run that a signal (Counts.StopSignal), the user or --max-fail stopped: the projects of
  // the run it did not take up, relative to the project folder, in the run's order.
  std::vector<Text> NotRun;
  Text HostName;             // the machine the run ran on; empty when unknown
  TKPJ5Selection Selection;  // what the run took of its project folder
  // Against the baseline, the known problems and the history, as far as they were given.
  TKPJ5RunStanding Standing;
};

// The counts of the records' outcomes.
TToolRunCounts CountOutcomes(const std::vector<TKPJ5ProjectRecord>& records);

// A project a worker process has in hand, and for how long it has had it.
struct TKPJ5ProjectInFlight {
  Text Path;  // relative to the project folder
  int Worker = 0;
  double Seconds = 0;
};

class IKPJ5BatchObserver {
 public:
  virtual ~IKPJ5BatchObserver() = default;
  // The run has `count` projects; `done` of them a resumed run took from its journal (their
  // records follow, as ProjectFinished), the others are to be processed.
  virtual void RunStarted(int count, int done) = 0;
  // Project `index` (from 1, its place among the run's projects as they start) of `count`
  // starts.
  virtual void ProjectStarted(int index, int count, const Text& relativePath) = 0;
  // The same, told with the worker process that took it up (from 1; 0 in a run of one
  // process); as ProjectStarted unless overridden.
  virtual void ProjectStartedBy(int index, int count, const Text& relativePath, int worker) {
    (void)worker;
    ProjectStarted(index, count, relativePath);
  }
  virtual void ProjectFinished(const TKPJ5ProjectRecord& record) = 0;
  // With worker processes, about once a second: the projects in flight, the longest-running
  // first.
  virtual void ProjectsInFlight(const std::vector<TKPJ5ProjectInFlight>& projects) { (void)projects; }
  // The run finished, or a signal or the user stopped it (run.Counts.StopSignal,
  // run.StoppedByUser); its results files are written.
  virtual void RunFinished(const TKPJ5RunInfo& run) = 0;
};

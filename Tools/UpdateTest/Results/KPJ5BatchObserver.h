// What a batch run tells whoever watches it (the window, the terminal): the projects as they
// start and finish, and the run as a whole when it has finished.
#pragma once

#include <vector>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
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
  // A run that a signal (Counts.StopSignal) or the user stopped: the projects of the run it
  // did not take up, relative to the project folder, in the run's order.
  std::vector<Text> NotRun;
  Text HostName;  // the machine the run ran on; empty when unknown
  // Against the baseline, the known problems and the history, as far as they were given.
  TKPJ5RunStanding Standing;
};

// The counts of the records' outcomes.
TToolRunCounts CountOutcomes(const std::vector<TKPJ5ProjectRecord>& records);

class IKPJ5BatchObserver {
 public:
  virtual ~IKPJ5BatchObserver() = default;
  // `count` projects are to be processed.
  virtual void RunStarted(int count) = 0;
  // Project `index` (from 1) of `count` starts.
  virtual void ProjectStarted(int index, int count, const Text& relativePath) = 0;
  virtual void ProjectFinished(const TKPJ5ProjectRecord& record) = 0;
  // The run finished, or a signal or the user stopped it (run.Counts.StopSignal,
  // run.StoppedByUser); its results files are written.
  virtual void RunFinished(const TKPJ5RunInfo& run) = 0;
};

// Where the records of a batch run's projects go, whichever process compared them: kept in the
// run's order, told to the run's observers as they come (the journal, the console), and written
// into the results files when the run ends. The run of one process and the supervisor of worker
// processes hand their records to it alike.
#pragma once

#include <optional>
#include <vector>

#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"

class TKPJ5RecordSink {
 public:
  // The records of `plan`'s projects, told to `observer` (none: nobody is told), and set
  // against `standing` when the run ends (none: nothing). All must outlive the sink. After
  // `maxFail` problem projects (0: no limit) no project is to start.
  TKPJ5RecordSink(const TKPJ5RunPlan& plan, IKPJ5BatchObserver* observer,
                  const TKPJ5StandingInputs* standing = nullptr, int maxFail = 0);

  // Tells the observer how many projects the run processes, then the records a resumed run
  // took from its journal (told as a run tells them, so that the run names every project it
  // could not process).
  void Start();
  // The project at `place` of the plan is taken up, by worker process `worker` (from 1; 0 in a
  // run of one process).
  void Started(int place, int worker = 0);
  // With worker processes: the projects in flight, the longest-running first.
  void InFlight(const std::vector<TKPJ5ProjectInFlight>& projects);
  // The project at `place` finished with `record`: kept (with its file's SHA-256, when the
  // record has none) and told.
  void Finished(int place, TKPJ5ProjectRecord record);
  // The record of the project at `place` whose processing an error of the run ended: kept for
  // the results files, but not told: the project did not finish (a resumed run does it again).
  void Ended(int place, TKPJ5ProjectRecord record);

  bool Has(int place) const { return FRecords[place].has_value(); }
  // Whether the run has had its --max-fail problem projects: no new project starts.
  bool FailLimitReached() const { return FMaxFail > 0 && FProblems >= FMaxFail; }
  // The projects with a record.
  int Done() const;
  // The records, in the run's order.
  std::vector<TKPJ5ProjectRecord> Records() const;
  // The projects without a record, relative to the project folder, in the run's order.
  std::vector<Text> Missing() const;

  // Completes `run` (its counts, the folders that could not be listed, its selection, for a
  // run that the signal `stopSignal`, the user (run.StoppedByUser) or --max-fail stopped the
  // projects it did not take up, and its standing) and writes the results files into
  // run.RunFolder. Raises when one cannot be written. A run that no error ended (run.Error
  // empty) then appends its line to the history when it completed, hands its counts to the
  // application object and tells the observer.
  void Finish(TKPJ5RunInfo& run, int stopSignal);

 private:
  const TKPJ5RunPlan& FPlan;
  IKPJ5BatchObserver* FObserver;
  const TKPJ5StandingInputs* FStanding;
  std::vector<std::optional<TKPJ5ProjectRecord>> FRecords;
  std::vector<bool> FStarted;  // by place: taken up in this run
  int FStartedCount = 0;
  int FResumed;  // the projects whose records a resumed run took from its journal
  int FMaxFail;
  int FProblems = 0;  // the records of problem projects
};

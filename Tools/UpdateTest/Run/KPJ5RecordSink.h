// Where the records of a batch run's projects go, whichever process compared them: told to the
// run's observers as they come (the journal, the console), kept in a file of the run's own
// beside the reports (its "spill", under a hidden name, removed when the run ends) and read
// back in the run's order when the results files are written. Per project the sink holds only
// where its record lies and its outcome: a run of 100,000 projects costs a few MB whatever
// its records hold. The run of one process and the supervisor of worker processes hand their
// records to it alike.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Streams.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Results/KPJ5RecordSource.h"
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"

// The record with its project file's SHA-256 as the file is now (the host never writes a project
// file); none when it cannot be read, which the project's own outcome tells. A worker adds it
// beside its own work, so that the supervisor does not read every file of the run again.
void AddProjectFileHash(const Text& fileName, TKPJ5ProjectRecord& record);

class TKPJ5RecordSink {
 public:
  // The records of `plan`'s projects, kept in `runFolder` (the run's "升级报告", which exists),
  // told to `observer` (none: nobody is told), and set against `standing` when the run ends
  // (none: nothing). All must outlive the sink. After `maxFail` problem projects (0: no limit)
  // no project is to start. A resumed run's finished projects are read back from its journal
  // here (raising Exception, Damaged, when one no longer reads).
  TKPJ5RecordSink(const TKPJ5RunPlan& plan, const Text& runFolder, IKPJ5BatchObserver* observer,
                  const TKPJ5StandingInputs* standing = nullptr, int maxFail = 0);
  // Removes the spill.
  ~TKPJ5RecordSink();
  TKPJ5RecordSink(const TKPJ5RecordSink&) = delete;
  TKPJ5RecordSink& operator=(const TKPJ5RecordSink&) = delete;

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
  // record has none) and told. Raises EInOutError when the spill cannot be written (the record
  // is then not kept).
  void Finished(int place, TKPJ5ProjectRecord record);
  // The record of the project at `place` whose processing an error of the run ended: kept for
  // the results files, but not told: the project did not finish (a resumed run does it again).
  void Ended(int place, TKPJ5ProjectRecord record);

  bool Has(int place) const { return FKept[place].At >= 0; }
  // Whether the run has had its --max-fail problem projects: no new project starts.
  bool FailLimitReached() const;
  // The projects with a record.
  int Done() const { return FCounts.Projects; }
  // The records, in the run's order, read back from the spill: each one checked (a record cut
  // short, failing its checksum or naming another project raises Exception, Damaged, naming
  // the spill and the project). Valid while the sink lives.
  const IKPJ5RecordSource& Records() const;
  // The projects without a record, relative to the project folder, in the run's order.
  std::vector<Text> Missing() const;

  // Completes `run` (its counts, the folders that could not be listed, its selection, for a
  // run that the signal `stopSignal`, the user (run.StoppedByUser) or --max-fail stopped the
  // projects it did not take up, and its standing) and writes the results files into
  // run.RunFolder. Raises when one cannot be written or a record does not read back. A run that
  // no error ended (run.Error empty) then appends its line to the history when it completed,
  // removes the spill, hands its counts to the application object and tells the observer.
  void Finish(TKPJ5RunInfo& run, int stopSignal);

 private:
  class TSpilled;
  // Where a project's record lies in the spill, and what the run counts of it.
  struct TKept {
    std::int64_t At = -1;  // -1: no record
    std::uint32_t Length = 0;
    std::uint8_t Outcome = 0;  // a TKPJ5Outcome
    bool PassedOnRetry = false;
    bool Started = false;  // taken up in this run
  };

  void Keep(int place, const TKPJ5ProjectRecord& record);
  void RemoveSpill() noexcept;

  const TKPJ5RunPlan& FPlan;
  IKPJ5BatchObserver* FObserver;
  const TKPJ5StandingInputs* FStanding;
  Text FSpillName;
  std::unique_ptr<TFileStream> FSpill;  // open for appending; none until the first record
  std::int64_t FSpillSize = 0;
  std::vector<TKept> FKept;  // by place
  std::unique_ptr<TSpilled> FRecords;
  TToolRunCounts FCounts;  // of the records kept
  int FStartedCount = 0;
  int FMaxFail;
};

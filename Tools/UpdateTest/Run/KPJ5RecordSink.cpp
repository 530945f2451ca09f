// The records of a batch run.
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"

#include <algorithm>

#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Run/KPJ5HostContract.h"

TKPJ5RecordSink::TKPJ5RecordSink(const TKPJ5RunPlan& plan, IKPJ5BatchObserver* observer, int maxFail)
    : FPlan(plan), FObserver(observer), FRecords(plan.Projects().size()), FMaxFail(maxFail) {
  for (size_t i = 0; i < FRecords.size(); ++i) {
    FRecords[i] = plan.Projects()[i].Done;
    if (FRecords[i] && IsProblemOutcome(FRecords[i]->Outcome)) ++FProblems;
  }
}

void TKPJ5RecordSink::Start() {
  if (!FObserver) return;
  FObserver->RunStarted(FPlan.ToDo());
  for (const std::optional<TKPJ5ProjectRecord>& record : FRecords) {
    if (record) FObserver->ProjectFinished(*record);
  }
}

void TKPJ5RecordSink::Started(int place, int worker) {
  ++FStarted;
  if (FObserver)
    FObserver->ProjectStartedBy(FStarted, FPlan.ToDo(), FPlan.RelativePath(FPlan.Projects()[place].Path),
                                worker);
}

void TKPJ5RecordSink::Finished(int place, TKPJ5ProjectRecord record) {
  if (IsProblemOutcome(record.Outcome)) ++FProblems;
  FRecords[place] = std::move(record);
  if (FObserver) FObserver->ProjectFinished(*FRecords[place]);
}

void TKPJ5RecordSink::Ended(int place, TKPJ5ProjectRecord record) { FRecords[place] = std::move(record); }

int TKPJ5RecordSink::Done() const {
  return static_cast<int>(
      std::count_if(FRecords.begin(), FRecords.end(), [](const auto& r) { return r.has_value(); }));
}

std::vector<TKPJ5ProjectRecord> TKPJ5RecordSink::Records() const {
  std::vector<TKPJ5ProjectRecord> records;
  for (const std::optional<TKPJ5ProjectRecord>& record : FRecords) {
    if (record) records.push_back(*record);
  }
  return records;
}

std::vector<Text> TKPJ5RecordSink::Missing() const {
  std::vector<Text> paths;
  for (size_t i = 0; i < FRecords.size(); ++i) {
    if (!FRecords[i]) paths.push_back(FPlan.RelativePath(FPlan.Projects()[i].Path));
  }
  return paths;
}

void TKPJ5RecordSink::Finish(TKPJ5RunInfo& run, int stopSignal) {
  const std::vector<TKPJ5ProjectRecord> records = Records();
  run.Counts = CountOutcomes(records);
  // Their projects were never seen: the run cannot vouch for them.
  for (const TListingError& error : FPlan.ListingErrors())
    run.UnlistedFolders.push_back({FPlan.RelativePath(error.Folder), error.Message});
  run.Counts.UnlistedFolders = static_cast<int>(run.UnlistedFolders.size());
  run.Selection = FPlan.Selection();
  if (run.Error.empty() && stopSignal != 0) {
    run.Counts.StopSignal = stopSignal;
    run.NotRun = Missing();
  } else if (run.Error.empty() && FailLimitReached() && !Missing().empty()) {
    run.MaxFail = FMaxFail;
    run.NotRun = Missing();
    run.Counts.NotRun = static_cast<int>(run.NotRun.size());
  }
  run.ResultFiles = WriteResultsFiles(run, records);
  if (!run.Error.empty()) return;
  HandRunCounts(run.Counts);
  if (FObserver) FObserver->RunFinished(run);
}

// The records of a batch run.
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"

#include <algorithm>

#include "Shared/TarvoDigest.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Run/KPJ5HostContract.h"

namespace {
// The record with its file's SHA-256 as the file is now (the host never writes a project file);
// none when it cannot be read, which the project's own outcome tells.
void AddFileHash(const Text& fileName, TKPJ5ProjectRecord& record) {
  if (!record.Sha256.empty()) return;
  try {
    record.Sha256 = DigestHex(FileSHA256(fileName));
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Environment) throw;
  }
}
}  // namespace

TKPJ5RecordSink::TKPJ5RecordSink(const TKPJ5RunPlan& plan, IKPJ5BatchObserver* observer,
                                 const TKPJ5StandingInputs* standing, int maxFail)
    : FPlan(plan),
      FObserver(observer),
      FStanding(standing),
      FRecords(plan.Projects().size()),
      FStarted(plan.Projects().size(), false),
      FResumed(plan.Count() - plan.ToDo()),
      FMaxFail(maxFail) {
  for (size_t i = 0; i < FRecords.size(); ++i) {
    FRecords[i] = plan.Projects()[i].Done;
    if (FRecords[i] && IsProblemOutcome(FRecords[i]->Outcome)) ++FProblems;
  }
}

void TKPJ5RecordSink::Start() {
  if (!FObserver) return;
  FObserver->RunStarted(FPlan.Count(), FResumed);
  for (const std::optional<TKPJ5ProjectRecord>& record : FRecords) {
    if (record) FObserver->ProjectFinished(*record);
  }
}

void TKPJ5RecordSink::Started(int place, int worker) {
  // A project tried again keeps its place among those started.
  if (!FStarted[place]) {
    FStarted[place] = true;
    ++FStartedCount;
  }
  if (FObserver)
    FObserver->ProjectStartedBy(FResumed + FStartedCount, FPlan.Count(),
                                FPlan.RelativePath(FPlan.Projects()[place].Path), worker);
}

void TKPJ5RecordSink::InFlight(const std::vector<TKPJ5ProjectInFlight>& projects) {
  if (FObserver) FObserver->ProjectsInFlight(projects);
}

void TKPJ5RecordSink::Finished(int place, TKPJ5ProjectRecord record) {
  AddFileHash(FPlan.Projects()[place].Path, record);
  if (IsProblemOutcome(record.Outcome)) ++FProblems;
  FRecords[place] = std::move(record);
  if (FObserver) FObserver->ProjectFinished(*FRecords[place]);
}

void TKPJ5RecordSink::Ended(int place, TKPJ5ProjectRecord record) {
  AddFileHash(FPlan.Projects()[place].Path, record);
  FRecords[place] = std::move(record);
}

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
  if (run.Error.empty() && (stopSignal != 0 || run.StoppedByUser)) {
    run.Counts.StopSignal = stopSignal;
    run.NotRun = Missing();
  } else if (run.Error.empty() && FailLimitReached() && !Missing().empty()) {
    run.MaxFail = FMaxFail;
    run.NotRun = Missing();
    run.Counts.NotRun = static_cast<int>(run.NotRun.size());
  }
  run.HostName = MachineName();
  if (FStanding) {
    std::vector<Text> unlisted;
    for (const TKPJ5UnlistedFolder& folder : run.UnlistedFolders) unlisted.push_back(folder.Folder);
    run.Standing = StandRun(*FStanding, records, {run.Start, run.ToolVersion, run.HostVersion},
                            run.ProjectFolder, unlisted, run.Counts);
  }
  run.ResultFiles = WriteResultsFiles(run, records);
  if (!run.Error.empty()) return;
  // A run that did not complete (stopped by a signal, the user or --max-fail) appends nothing:
  // its --resume appends the whole run.
  if (FStanding && FStanding->History && stopSignal == 0 && !run.StoppedByUser && run.MaxFail == 0) {
    AppendHistoryLine(FStanding->History->FileName(),
                      HistoryLine({{run.Start, run.ToolVersion, run.HostVersion},
                                   run.End,
                                   run.HostName,
                                   run.ProjectFolder,
                                   run.ReportFolder,
                                   run.Counts},
                                  records));
  }
  HandRunCounts(run.Counts);
  if (FObserver) FObserver->RunFinished(run);
}

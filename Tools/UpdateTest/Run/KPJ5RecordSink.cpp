// The records of a batch run. The spill holds one line per record kept (a record kept again
// for its project adds another line), each sealed as the journal's lines are:
//   RECORD-LINE TAB crc=XXXXXXXX LF
// in the order the records came; the sink knows where each project's last one lies.
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"

#include <algorithm>

#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoDigest.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5History.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5Standing.h"
#include "Tools/UpdateTest/Run/KPJ5HostContract.h"

void AddProjectFileHash(const Text& fileName, TKPJ5ProjectRecord& record) {
  if (!record.Sha256.empty()) return;
  try {
    record.Sha256 = DigestHex(FileSHA256(fileName));
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Environment) throw;
  }
}

// The records read back from the spill, in the run's order.
class TKPJ5RecordSink::TSpilled : public IKPJ5RecordSource {
 public:
  explicit TSpilled(const TKPJ5RecordSink& sink) : FSink(sink) {}
  void ForEach(const std::function<void(const TKPJ5ProjectRecord&)>& each) const override;

 private:
  const TKPJ5RecordSink& FSink;
};

void TKPJ5RecordSink::TSpilled::ForEach(const std::function<void(const TKPJ5ProjectRecord&)>& each) const {
  const TKPJ5RunPlan& plan = FSink.FPlan;
  if (FSink.FSpillSize == 0) return;  // no record kept
  TFileStream file(FSink.FSpillName, TFileMode::OpenRead);
  Text line;
  for (int place = 0; place < plan.Count(); ++place) {
    const TKept& kept = FSink.FKept[static_cast<size_t>(place)];
    if (kept.At < 0) continue;
    const auto bad = [&](const Text& why) {
      throw Exception(Format(KPJ5Text::SpilledRecordBad, FSink.FSpillName, Text(plan.Relative(place)), why),
                      TErrorKind::Damaged);
    };
    line.resize(kept.Length);
    file.Seek(kept.At, soBeginning);
    std::int64_t got = 0;
    while (got < kept.Length) {
      const std::int64_t done = file.Read(line.data() + got, kept.Length - got);
      if (done == 0) bad(KPJ5Text::SpilledRecordCut);
      got += done;
    }
    std::string_view content;
    if (line.back() != '\n' || !UnsealJournalLine(std::string_view(line).substr(0, line.size() - 1), content))
      bad(KPJ5Text::SpilledRecordUnsealed);
    TKPJ5ProjectRecord record;
    try {
      record = RecordFromLine(Text(content));
    } catch (const Exception& error) {
      if (error.Kind() != TErrorKind::Damaged) throw;
      bad(error.Message());
    }
    if (record.Path != plan.Relative(place)) bad(KPJ5Text::SpilledRecordOther);
    each(record);
  }
}

TKPJ5RecordSink::TKPJ5RecordSink(const TKPJ5RunPlan& plan, const Text& runFolder,
                                 IKPJ5BatchObserver* observer, const TKPJ5StandingInputs* standing,
                                 int maxFail)
    : FPlan(plan),
      FObserver(observer),
      FStanding(standing),
      FSpillName(TempNameBeside(IncludeTrailingPathDelimiter(runFolder) + "records")),
      FKept(static_cast<size_t>(plan.Count())),
      FRecords(std::make_unique<TSpilled>(*this)),
      FMaxFail(maxFail) {
  try {
    plan.ReadDone([&](int place, const TKPJ5ProjectRecord& record) { Keep(place, record); });
  } catch (...) {  // the spill goes with the sink that could not be made
    RemoveSpill();
    throw;
  }
}

TKPJ5RecordSink::~TKPJ5RecordSink() { RemoveSpill(); }

void TKPJ5RecordSink::RemoveSpill() noexcept {
  if (!FSpill) return;
  FSpill.reset();
  CurrentEnv().DiscardFile(FSpillName);
}

void TKPJ5RecordSink::Keep(int place, const TKPJ5ProjectRecord& record) {
  if (!FSpill) FSpill = std::make_unique<TFileStream>(FSpillName, TFileMode::Create);
  const Text line = SealJournalLine(RecordToLine(record));
  // One write per record, straight to the system; one cut short is written again after it,
  // so that what the sink knows of the spill is always what it holds.
  FSpill->Seek(FSpillSize, soBeginning);
  FSpill->WriteText(line);
  TKept& kept = FKept[static_cast<size_t>(place)];
  if (kept.At >= 0) CountOutcome(FCounts, static_cast<TKPJ5Outcome>(kept.Outcome), kept.PassedOnRetry, -1);
  kept.At = FSpillSize;
  kept.Length = static_cast<std::uint32_t>(line.size());
  kept.Outcome = static_cast<std::uint8_t>(record.Outcome);
  kept.PassedOnRetry = PassedOnRetry(record);
  FSpillSize += static_cast<std::int64_t>(line.size());
  CountOutcome(FCounts, record.Outcome, kept.PassedOnRetry);
}

void TKPJ5RecordSink::Start() {
  if (!FObserver) return;
  FObserver->RunStarted(FPlan.Count(), FPlan.Count() - FPlan.ToDo());
  if (FPlan.ToDo() == FPlan.Count()) return;
  Records().ForEach([&](const TKPJ5ProjectRecord& record) { FObserver->ProjectFinished(record); });
}

void TKPJ5RecordSink::Started(int place, int worker) {
  // A project tried again keeps its place among those started.
  TKept& kept = FKept[static_cast<size_t>(place)];
  if (!kept.Started) {
    kept.Started = true;
    ++FStartedCount;
  }
  if (FObserver)
    FObserver->ProjectStartedBy(FPlan.Count() - FPlan.ToDo() + FStartedCount, FPlan.Count(),
                                Text(FPlan.Relative(place)), worker);
}

void TKPJ5RecordSink::InFlight(const std::vector<TKPJ5ProjectInFlight>& projects) {
  if (FObserver) FObserver->ProjectsInFlight(projects);
}

void TKPJ5RecordSink::Finished(int place, TKPJ5ProjectRecord record) {
  AddProjectFileHash(FPlan.Path(place), record);
  Keep(place, record);
  if (FObserver) FObserver->ProjectFinished(record);
}

void TKPJ5RecordSink::Ended(int place, TKPJ5ProjectRecord record) {
  AddProjectFileHash(FPlan.Path(place), record);
  Keep(place, record);
}

bool TKPJ5RecordSink::FailLimitReached() const {
  // The counts hold each project once, whichever of its records stands.
  const TToolRunCounts& c = FCounts;
  const int problems = c.Abnormal + c.NoTotal + c.OpeningErrors + c.Skipped + c.Failed;
  return FMaxFail > 0 && problems >= FMaxFail;
}

const IKPJ5RecordSource& TKPJ5RecordSink::Records() const { return *FRecords; }

std::vector<Text> TKPJ5RecordSink::Missing() const {
  std::vector<Text> paths;
  for (int place = 0; place < FPlan.Count(); ++place) {
    if (!Has(place)) paths.emplace_back(FPlan.Relative(place));
  }
  return paths;
}

void TKPJ5RecordSink::Finish(TKPJ5RunInfo& run, int stopSignal) {
  run.Counts = FCounts;
  // Their projects were never seen: the run cannot vouch for them.
  for (const TListingError& error : FPlan.ListingErrors())
    run.UnlistedFolders.push_back({FPlan.RelativePath(error.Folder), error.Message});
  run.Counts.UnlistedFolders = static_cast<int>(run.UnlistedFolders.size());
  run.Selection = FPlan.Selection();
  const bool missing = Done() < FPlan.Count();
  if (run.Error.empty() && (stopSignal != 0 || run.StoppedByUser)) {
    run.Counts.StopSignal = stopSignal;
    run.NotRun = Missing();
  } else if (run.Error.empty() && FailLimitReached() && missing) {
    run.MaxFail = FMaxFail;
    run.NotRun = Missing();
    run.Counts.NotRun = static_cast<int>(run.NotRun.size());
  }
  run.HostName = MachineName();
  if (FStanding) {
    std::vector<Text> unlisted;
    for (const TKPJ5UnlistedFolder& folder : run.UnlistedFolders) unlisted.push_back(folder.Folder);
    run.Standing = StandRun(*FStanding, Records(), {run.Start, run.ToolVersion, run.HostVersion},
                            run.ProjectFolder, unlisted, run.Counts);
  }
  run.ResultFiles = WriteResultsFiles(run, Records());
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
                                  Records()));
  }
  // Before the journal's last line: a finished run leaves no spill.
  RemoveSpill();
  HandRunCounts(run.Counts);
  if (FObserver) FObserver->RunFinished(run);
}

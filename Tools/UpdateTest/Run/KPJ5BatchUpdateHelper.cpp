// The batch upgrade driver. Divided into: the class operations, the run, one project, opening
// through the host, the run's results, the host's callbacks.
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include "Common/KPJ5PasswordFrm.h"
#include "Common/KPJ5SysUtils.h"
#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Platform/Streams.h"
#include "Shared/RDMEngineUtils.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoTextUtils.h"
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/Compare/KPJ5UpdateTest.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5UpdateTestReport.h"
#include "Tools/UpdateTest/Run/KPJ5BatchSupervisor.h"
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"

namespace {

// Every run first deletes "升级报告" below the report folder: a project folder at or below it
// would go with it. Raises, touching nothing, when it does. A link standing at "升级报告" is
// removed as a link, so only a real folder there (reached through whatever links lead to the
// report folder) or the text of the path can hold the projects.
void RefuseProjectsInRunFolder(const Text& projectFolder, const Text& reportFolder) {
  const Text runFolder = IncludeTrailingPathDelimiter(reportFolder) + ReportTreeName;
  const Text realProjects = RealFileName(projectFolder);
  const Text realReports = RealFileName(ExcludeTrailingPathDelimiter(reportFolder));
  const bool reached = !realProjects.empty() && !realReports.empty() && !IsSymbolicLink(runFolder) &&
                       IsPathInside(realReports + PathDelim + ReportTreeName, realProjects);
  if (reached || IsPathInside(runFolder, projectFolder)) {
    throw Exception(
        Format(KPJ5Text::ProjectsInRunFolder, ExcludeTrailingPathDelimiter(projectFolder), runFolder),
        TErrorKind::Environment);
  }
}

// A report name that cannot exist is the project's failure, with or without --keep-going.
bool IsNameTooLong(const std::exception_ptr& error) {
  return ErrorKindOf(error) == TErrorKind::ProjectData && ErrorCodeOf(error) == ENAMETOOLONG;
}

template <class T>
ComPtr<T> Require(ComPtr<T> object, const char* what) {
  // A host that offers less than it must: an opening error of the project (the host's own view).
  if (!object) throw Exception(Format(KPJ5Text::HostLacks, what), TErrorKind::ProjectData);
  return object;
}

// After the project's error, that error and not one the host might raise while closing is
// what counts.
void CloseQuietly(const ComPtr<IKPJ5Service>& service) noexcept {
  try {
    service->Close();
  } catch (...) {  // the error that ended the project is the one told
  }
}
}  // namespace

// ---- class operations -----------------------------------------------------------------------

bool TKPJ5BatchUpdateHelper::RunBatch(const Text& projectFolder, const Text& reportFolder, bool unattended,
                                      TProgressEvent onProgress, TProgressEvent onProgressMax,
                                      const TKPJ5BatchSettings& settings) {
  if (!DirectoryExists(projectFolder) || !DirectoryExists(reportFolder)) return false;
  RefuseProjectsInRunFolder(projectFolder, reportFolder);
  const Text start = LocalTimeText(std::time(nullptr));
  const auto started = std::chrono::steady_clock::now();
  TKPJ5BatchUpdateHelper helper(projectFolder, unattended, reportFolder,
                                settings.Journal && settings.Journal->Resuming());
  helper.SetOnProgress(std::move(onProgress));
  helper.SetOnProgressMax(std::move(onProgressMax));
  helper.SetSettings(settings);
  const TKPJ5RunPlan plan(helper.ProjectFolder(), settings.Journal);
  helper.FListingErrors = plan.ListingErrors();
  TKPJ5RecordSink sink(plan, helper.RunReportFolder(), settings.Observer, settings.Standing,
                       settings.MaxFail);
  try {
    if (settings.Workers.Jobs > 1) {
      RunWithWorkers(plan, sink, settings, helper.FReports);
    } else {
      helper.Process(plan, sink);
    }
    // Nothing is left to process: a signal from now on waits for the results files.
    TStopSignals::EndGrace();
    // The summary is a finished run's: a stopped one has projects it never saw.
    if (helper.Unattended() && sink.Missing().empty())
      TKPJ5UpdateTestReport::Generate(helper.RunReportFolder());
  } catch (const EKPJ5RunRefused&) {
    throw;  // a journal of another run: its tree is left as it is
  } catch (const std::exception& error) {
    // The results of the projects done so far still tell a CI job where the run stopped; a
    // failure to write them must not hide the error that ended the run.
    try {
      helper.FinishRun(sink, start, started, ErrorMessage(error));
    } catch (const std::exception&) {
    }
    throw;
  }
  helper.FinishRun(sink, start, started, Text());
  return true;
}

bool TKPJ5BatchUpdateHelper::RunSingle(const Text& projectFile, const Text& reportFolder, bool unattended,
                                       const TKPJ5BatchSettings& settings) {
  RefuseProjectsInRunFolder(ExtractFilePath(projectFile), reportFolder);
  TKPJ5BatchUpdateHelper helper(ExtractFilePath(projectFile), unattended, reportFolder);
  helper.SetSettings(settings);
  helper.ProcessFile(projectFile);
  return true;
}

// ---- the run --------------------------------------------------------------------------------

TKPJ5BatchUpdateHelper::TKPJ5BatchUpdateHelper(const Text& projectFolder, bool unattended,
                                               const Text& reportFolder, bool keepTree)
    : FReportFolder(IncludeTrailingPathDelimiter(reportFolder)),
      FProjectFolder(IncludeTrailingPathDelimiter(projectFolder)),
      FUnattended(unattended),
      FReports(FProjectFolder, FReportFolder) {
  // The journal goes first: a tree that a kill left half deleted has none to resume from. What
  // an earlier run left and this one cannot delete would pass for this run's results (and the
  // first report written there would fail): the run does not start.
  if (!keepTree && (DirectoryExists(RunReportFolder()) || IsSymbolicLink(RunReportFolder()))) {
    // A link at the folder's place goes as a link: nothing is deleted through it.
    if (!IsSymbolicLink(RunReportFolder()))
      DeleteFile(IncludeTrailingPathDelimiter(RunReportFolder()) + RunJournalName);
    TDeleteFailure failure;
    if (!DeleteDirectory(RunReportFolder(), failure)) {
      throw EInOutError(
          Format(KPJ5Text::OldTreeStays, RunReportFolder(), failure.Path, SystemErrorText(failure.ErrorCode)),
          failure.ErrorCode);
    }
  }
  ForceReportFolder(RunReportFolder());
}

bool TKPJ5BatchUpdateHelper::IsProjectError(const std::exception_ptr& error) {
  switch (ErrorKindOf(error)) {
    case TErrorKind::Damaged:
    case TErrorKind::ProjectData:
      return true;
    case TErrorKind::Environment:  // the system failed: the next project would fare no better
    case TErrorKind::Bug:          // the code's fault, never the project's
    case TErrorKind::OutOfMemory:
      return false;
  }
  return false;
}

void TKPJ5BatchUpdateHelper::ProcessAll() {
  const TKPJ5RunPlan plan(FProjectFolder, FSettings.Journal);
  FListingErrors = plan.ListingErrors();
  TKPJ5RecordSink sink(plan, RunReportFolder(), FSettings.Observer, FSettings.Standing, FSettings.MaxFail);
  Process(plan, sink);
}

void TKPJ5BatchUpdateHelper::Process(const TKPJ5RunPlan& plan, TKPJ5RecordSink& sink) {
  const int count = plan.Count();
  if (FOnProgressMax) FOnProgressMax(count);
  sink.Start();
  for (int i = 0; i < count; ++i) {
    // Asked to stop (by a signal or the user), or past --max-fail, no project starts any more;
    // a resumed run's finished projects are in the sink already.
    if (!sink.Has(i) && TStopSignals::Received() == 0 && !StopRequested() && !sink.FailLimitReached()) {
      const Text& path = plan.Projects()[i].Path;
      TStopSignals::SetLastWords(TKPJ5RunConsole::StoppedLine(sink.Done(), count) + "\n");
      sink.Started(i);
      try {
        AppendProcessing(path);
        ProcessFile(path);
      } catch (...) {  // recorded, then passed on as it is
        // The record of the project at which an error ended the run goes to the results.
        if (FRecord.Path == plan.RelativePath(path)) sink.Ended(i, FRecord);
        throw;
      }
      sink.Finished(i, FRecord);
    }
    if (FOnProgress) FOnProgress(i + 1);
  }
}

void TKPJ5BatchUpdateHelper::AppendProcessing(const Text& path) {
  if (FUnattended) return;
  const Text folder = IncludeTrailingPathDelimiter(RunReportFolder());
  ForceDirectories(folder);
  const Text fileName = folder + ProcessingListName;
  if (FProcessingRewrite || !FileExists(fileName)) {
    TTextList lines;
    if (FileExists(fileName)) lines.LoadFromFile(fileName);
    lines.Add(path);
    lines.SaveToFile(fileName);
  } else {
    // The file holds exactly the lines this run wrote, so adding one line is appending it.
    TFileStream file(fileName, TFileMode::OpenReadWrite);
    file.Seek(0, soEnd);
    file.WriteText(path + "\r\n");
  }
  FProcessingRewrite = path.find_first_of("\r\n") != Text::npos;
}

// ---- one project ----------------------------------------------------------------------------

void TKPJ5BatchUpdateHelper::ProcessFile(const Text& path) {
  FErrorLines.Clear();
  const auto started = std::chrono::steady_clock::now();
  FRecord = TKPJ5ProjectRecord();
  FRecord.Path = FReports.RelativePath(path);
  FRecord.Kind = RecordKindOf(path);
  FCurrentPath = path;
  FPasswordRefused = false;
  FOpeningFailed = false;
  FOpeningError.clear();
  ComPtr<IKPJ5Service> service;
  try {
    service = OpenThroughHost(ExtractFileExt(path), path);
  } catch (...) {  // recorded, then passed on as it is
    // A failure of the system ends the run at this project; its record says so.
    FRecord.Outcome = TKPJ5Outcome::Failed;
    FRecord.Message = CurrentErrorMessage(UnknownErrorText);
    FReports.CompleteRecord(FRecord, path, started);
    throw;
  }
  if (FOpeningFailed) {
    FRecord.Outcome = TKPJ5Outcome::OpeningError;
    FRecord.Message = FOpeningError;
  }
  if (!service) {
    if (!FOpeningFailed) {
      FRecord.Outcome = TKPJ5Outcome::Skipped;
      FRecord.Message = FPasswordRefused ? KPJ5Text::SkippedWithoutPassword : KPJ5Text::SkippedByHost;
    }
    FReports.CompleteRecord(FRecord, path, started);
    return;
  }
  CompareOpened(path, service, started);
}

void TKPJ5BatchUpdateHelper::CompareOpened(const Text& path, const ComPtr<IKPJ5Service>& service,
                                           std::chrono::steady_clock::time_point started) {
  // The comparers' findings go straight into the project's record.
  const TKPJ5Findings findings(FRecord);
  bool contained = false;
  try {
    std::unique_ptr<TKPJ5BaseFileComparer> comparer;
    if (ProjectKindOf(path) == TKPJ5ProjectFileKind::TenderBid) {
      comparer =
          std::make_unique<TKPJ5BidFileComparer>(path, service, FProjectFolder, FReportFolder, FPassword,
                                                 TKPJ5CompareOptions{&WorkFolder(), findings});
    } else {
      comparer =
          std::make_unique<TKPJ5JobFileComparer>(path, service, FProjectFolder, FReportFolder, FPassword,
                                                 TKPJ5CompareOptions{&WorkFolder(), findings});
    }
    comparer->SetUnattended(FUnattended);
    comparer->AddLine(ProjectHeadingLabel + path);
    comparer->Execute();
    if (findings.LoadFailed()) {
      FRecord.Outcome = TKPJ5Outcome::Failed;
      FRecord.Message = findings.LoadFailureMessage();
    } else if (!FOpeningFailed) {
      FRecord.Outcome = ComparedOutcome(FRecord, comparer->WithinTolerance(), comparer->TotalsEqual());
    }
  } catch (...) {  // recorded; contained by its kind, or passed on as it is
    FRecord.Outcome = TKPJ5Outcome::Failed;
    FRecord.Message = WorkFolder().StableMessage(CurrentErrorMessage(UnknownErrorText));
    contained = IsProjectError(std::current_exception()) &&
                (FSettings.KeepGoing || IsNameTooLong(std::current_exception()));
    if (!contained) {
      FReports.CompleteRecord(FRecord, path, started);
      CloseQuietly(service);
      throw;
    }
  }
  if (contained) {
    CloseQuietly(service);
    try {
      FReports.ReportUnprocessed(FErrorLines, path, FRecord.Message);
    } catch (...) {  // recorded, then passed on as it is
      FRecord.Message = CurrentErrorMessage(UnknownErrorText);
      FReports.CompleteRecord(FRecord, path, started);
      throw;
    }
    FReports.CompleteRecord(FRecord, path, started);
    return;
  }
  service->Close();
  FReports.CompleteRecord(FRecord, path, started);
}

// ---- opening through the host ---------------------------------------------------------------

ComPtr<IKPJ5Service> TKPJ5BatchUpdateHelper::OpenThroughHost(const Text& extension, const Text& path) {
  ComPtr<IKPJ5Service> result;
  const bool unitPath =
      SameText(extension, ".KPJ5") || SameText(extension, ".DWR3") || SameText(extension, ".RDM");
  if (!unitPath && IndexOfText(extension, BidProjectExts) < 0) return result;
  try {
    if (unitPath) {
      OpenUnitProject(path, result);
    } else {
      OpenBidProject(path, result);
    }
  } catch (...) {  // decided by its kind: the project's opening error, or passed on as it is
    // Only what is wrong with the project is its opening error. The system failing (a full
    // disk, a refused working folder), a bug or the memory running out is no fault of this
    // project, and the next would fare no better: the run ends with it.
    if (!IsProjectError(std::current_exception())) throw;
    FOpeningFailed = true;
    FOpeningError = CurrentErrorMessage(UnknownErrorText);
    FReports.ReportUnprocessed(FErrorLines, path, FOpeningError);
  }
  return result;
}

// The driver's callbacks, registered with an opener for the time it opens a file: the opener
// keeps no callback bound to a driver that is about to go.
class TKPJ5BatchUpdateHelper::TOpenerCallbacks {
 public:
  TOpenerCallbacks(IKPJ5FileOpenerEvents& opener, TKPJ5BatchUpdateHelper& driver) : FOpener(opener) {
    FOpener.SetOnPassword([&driver](TSecretText& password, const Text& fileName, bool& cancel) {
      driver.OnHostPassword(password, fileName, cancel);
    });
    FOpener.SetOnConfirm([&driver](bool& answer) { driver.OnHostConfirm(answer); });
    FOpener.SetOnDeleteFile(
        [&driver](const Text& reason, const Text& fileName) { driver.OnHostDeleteFile(reason, fileName); });
  }
  ~TOpenerCallbacks() {
    FOpener.SetOnPassword(nullptr);
    FOpener.SetOnConfirm(nullptr);
    FOpener.SetOnDeleteFile(nullptr);
  }
  TOpenerCallbacks(const TOpenerCallbacks&) = delete;
  TOpenerCallbacks& operator=(const TOpenerCallbacks&) = delete;

 private:
  IKPJ5FileOpenerEvents& FOpener;
};

void TKPJ5BatchUpdateHelper::OpenUnitProject(const Text& path, ComPtr<IKPJ5Service>& result) {
  ComPtr<IKPJ5UnitFileOpener> opener =
      Require(TKPJ5SysUtils::GetApplication()->GetUnitFileOpener(), KPJ5Text::UnitOpenerCaption);
  Text note;
  ComPtr<IKPJ5Project> project;
  {
    const TOpenerCallbacks callbacks(*opener, *this);
    // Upgraded, quietly, every entry's data checked, its files kept while it is open.
    const TKPJ5UnitOpenOptions options{
        .Upgrade = true, .ReadOnly = false, .Quiet = true, .CheckArchive = true, .KeepWorkFiles = true};
    project = opener->Open(path, options, note);
  }
  if (!project) return;
  result =
      Require(TKPJ5SysUtils::GetApplication()->NewUnitProjectService("", ""), KPJ5Text::UnitServiceCaption);
  Require(Supports<IKPJ5UnitProjectService>(result), KPJ5Text::UnitServiceInterfaceCaption)
      ->Load(project, path, note, false);
}

void TKPJ5BatchUpdateHelper::OpenBidProject(const Text& path, ComPtr<IKPJ5Service>& result) {
  ComPtr<IKPJ5BidFileOpener> opener =
      Require(TKPJ5SysUtils::GetApplication()->GetBidFileOpener(), KPJ5Text::BidOpenerCaption);
  Text note;
  bool upgraded = false;
  ComPtr<IKPJ5Project> project;
  {
    const TOpenerCallbacks callbacks(*opener, *this);
    project = opener->Open(path, true, note, upgraded);
  }
  if (!project) return;
  result = Require(TKPJ5SysUtils::GetApplication()->NewBidProjectService(""), KPJ5Text::BidServiceCaption);
  Require(Supports<IKPJ5BidProjectService>(result), KPJ5Text::BidServiceInterfaceCaption)
      ->Load(project, path, note, false);
}

// ---- the run's results -----------------------------------------------------------------------

Text TKPJ5BatchUpdateHelper::RunReportFolder() const { return FReportFolder + ReportTreeName; }

bool TKPJ5BatchUpdateHelper::StopRequested() const {
  return FSettings.StopRequested && FSettings.StopRequested();
}

Text TKPJ5BatchUpdateHelper::MirrorPath(const Text& root, const Text& path) {
  return MirrorReportPath(FProjectFolder, root, path);
}

TKPJ5Outcome TKPJ5BatchUpdateHelper::ComparedOutcome(const TKPJ5ProjectRecord& record, bool withinTolerance,
                                                     bool totalsEqual) {
  if (!record.HasTotals) return TKPJ5Outcome::NoTotal;
  if (!withinTolerance) return TKPJ5Outcome::Abnormal;
  return totalsEqual ? TKPJ5Outcome::Equal : TKPJ5Outcome::WithinTolerance;
}

void TKPJ5BatchUpdateHelper::FinishRun(TKPJ5RecordSink& sink, const Text& start,
                                       std::chrono::steady_clock::time_point started, const Text& error) {
  TStopSignals::EndGrace();
  TKPJ5RunInfo run;
  run.ProjectFolder = FProjectFolder;
  run.ReportFolder = FReportFolder;
  run.RunFolder = IncludeTrailingPathDelimiter(RunReportFolder());
  run.Unattended = FUnattended;
  run.Start = start;
  run.End = LocalTimeText(std::time(nullptr));
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.ToolVersion = ToolVersion();
  run.HostVersion = FSettings.HostVersion;
  // A run that a signal or the user stopped has projects it did not take up.
  const bool stopped = !sink.Missing().empty();
  const int stopSignal = stopped ? TStopSignals::Received() : 0;
  run.StoppedByUser = stopped && error.empty() && stopSignal == 0 && StopRequested();
  if (FUnattended && error.empty() && !stopped) run.SummaryFile = run.RunFolder + SummaryReportName;
  run.Error = error;
  sink.Finish(run, stopSignal);
}

// ---- callbacks of the host's openers --------------------------------------------------------

void TKPJ5BatchUpdateHelper::OnHostPassword(TSecretText& password, const Text&, bool& cancel) {
  password.Clear();
  if (FSettings.AskPassword) {
    cancel = !FSettings.AskPassword(FReports.RelativePath(FCurrentPath), password);
  } else if (FSettings.Passwords &&
             FSettings.Passwords->Find(FReports.RelativePath(FCurrentPath), password)) {
    cancel = false;
  } else {
    cancel = !TKPJ5PasswordForm::AskPassword(password, FReports.RelativePath(FCurrentPath));
  }
  FPasswordRefused = FPasswordRefused || cancel;
  FPassword = password;
}

void TKPJ5BatchUpdateHelper::OnHostConfirm(bool& answer) { answer = false; }

void TKPJ5BatchUpdateHelper::OnHostDeleteFile(const Text&, const Text& fileName) {
  if (FileExists(fileName)) DeleteFile(fileName);
}

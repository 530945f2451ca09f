// The batch upgrade driver. Divided into: the class operations, the run, opening through the
// host, the projects' records and the run's results, reports and copies, the host's callbacks.
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"

#include <algorithm>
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
#include "Tools/UpdateTest/Run/KPJ5BatchSupervisor.h"
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"
#include "Tools/UpdateTest/Compare/KPJ5UpdateTest.h"
#include "Tools/UpdateTest/Results/KPJ5UpdateTestReport.h"

const std::array<Text, 6> TKPJ5BatchUpdateHelper::BatchProjectExts = {".KPJ5", ".DWR3", ".WNX2",
                                                                      ".WNY2", ".WNS7", ".WNR7"};
const std::array<Text, 4> TKPJ5BatchUpdateHelper::UnitProjectExts = {"", ".KPJ5", ".DWR3", ".DWR3"};
const std::array<Text, 6> TKPJ5BatchUpdateHelper::BidProjectExts = {"",      ".WNX2", ".WNY2",
                                                                    ".WNX2", ".WNR7", ".WNS7"};

namespace {

// A copy into "异常工程" that cannot be made (project file, place, reason).
constexpr char kAbnormalCopyFailed[] = "无法把工程[%s]复制到[%s]：%s";
constexpr char kAbnormalLinkRefused[] = "它是符号链接，副本不写到链接所指的位置";

// What an earlier run left that this one cannot delete (run folder, entry, reason).
constexpr char kOldTreeStays[] =
    "无法删除上次运行留下的报告目录[%s]：[%s]删除失败：%s。请让它可以删除，或另选报告目录";

// A project folder that the start of the run would delete (project folder, run folder).
constexpr char kProjectsInRunFolder[] =
    "工程目录[%s]位于[%s]之内，而该目录在每次运行开始时都会被删除。请把工程移到别处，或另选报告目录";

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
    throw Exception(Format(kProjectsInRunFolder, ExcludeTrailingPathDelimiter(projectFolder), runFolder));
  }
}

// A report name that cannot exist is the project's failure, with or without --keep-going.
bool IsNameTooLong(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EKPJ5ReportNameTooLong&) {
    return true;
  } catch (...) {
    return false;
  }
}

template <size_t N>
bool InList(const Text& text, const std::array<Text, N>& rows) {
  return IndexOfText(text, rows) >= 0;
}

// Why a project that the host did not open was skipped.
constexpr char kSkippedWithoutPassword[] = "工程受密码保护，没有提供密码，已跳过";
constexpr char kSkippedByHost[] = "主程序没有打开工程，已跳过";

template <class T>
ComPtr<T> Require(ComPtr<T> object, const char* what) {
  if (!object) throw Exception(Format("主程序没有提供%s", what));
  return object;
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
  try {
    if (settings.Workers.Jobs > 1) {
      RunWithWorkers(helper);
    } else {
      helper.ProcessAll();
    }
    // Nothing is left to process: a signal from now on waits for the results files.
    TStopSignals::EndGrace();
    // The summary is a finished run's: a stopped one has projects it never saw.
    if (helper.Unattended() && helper.NotRun().empty())
      TKPJ5UpdateTestReport::Generate(helper.RunReportFolder());
  } catch (const EKPJ5RunRefused&) {
    throw;  // a journal of another run: its tree is left as it is
  } catch (const std::exception& error) {
    // The results of the projects done so far still tell a CI job where the run stopped; a
    // failure to write them must not hide the error that ended the run.
    try {
      helper.FinishRun(start, started, ErrorMessage(error));
    } catch (const std::exception&) {
    }
    throw;
  }
  helper.FinishRun(start, started, Text());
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
      FUnattended(unattended) {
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
          Format(kOldTreeStays, RunReportFolder(), failure.Path, SystemErrorText(failure.ErrorCode)),
          failure.ErrorCode);
    }
  }
  ForceReportFolder(RunReportFolder());
}

bool TKPJ5BatchUpdateHelper::IsProjectError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EInOutError&) {
    return false;
  } catch (const ERDMEngine&) {
    return false;
  } catch (const EFCreateError&) {
    return false;  // a file of the working folder or the report tree that cannot be created
  } catch (const EWriteError&) {
    return false;  // a file that cannot be written to the end: a full disk
  } catch (...) {
    return true;
  }
}

TTextList TKPJ5BatchUpdateHelper::ListProjects() {
  TTextList files;
  // An unreadable project folder ends the run (EInOutError); an unreadable subfolder is told
  // and the run goes on with the projects that can be listed.
  FListingErrors.clear();
  FindFiles("*.*", FProjectFolder, &files, &FListingErrors);
  for (const TListingError& error : FListingErrors) std::fprintf(stderr, "%s\n", error.Message.c_str());
  for (int i = files.Count() - 1; i >= 0; --i) {
    if (!InList(ExtractFileExt(files[i]), BatchProjectExts)) files.Delete(i);
  }
  return files;
}

void TKPJ5BatchUpdateHelper::ProcessAll() {
  const TTextList files = ListProjects();
  // The shard's slice of the list; a resumed run's finished projects come with their records.
  const std::vector<TKPJ5PlannedProject> plan = PlanRun(files, FProjectFolder, FSettings.Journal);
  const int count = static_cast<int>(plan.size());
  // The observer counts the projects this run processes, so that its time left holds.
  const int todo = static_cast<int>(std::count_if(plan.begin(), plan.end(), [](const auto& p) { return !p.Done; }));
  int started = 0;
  if (FOnProgressMax) FOnProgressMax(count);
  if (FSettings.Observer) FSettings.Observer->RunStarted(todo);
  FNotRun.clear();
  for (int i = 0; i < count; ++i) {
    const Text& path = plan[i].Path;
    if (plan[i].Done) {
      // Told as a run tells it (the journal keeps its line), so that the resumed run names
      // every project it could not process.
      FRecords.push_back(*plan[i].Done);
      if (FSettings.Observer) FSettings.Observer->ProjectFinished(FRecords.back());
    } else if (TStopSignals::Received() != 0) {
      // Asked to stop: no project starts any more.
      FNotRun.push_back(RelativePath(path));
    } else {
      TStopSignals::SetLastWords(TKPJ5RunConsole::StoppedLine(static_cast<int>(FRecords.size()), count) +
                                 "\n");
      if (FSettings.Observer) FSettings.Observer->ProjectStarted(++started, todo, RelativePath(path));
      AppendProcessing(path);
      ProcessFile(path);
      if (FSettings.Observer) FSettings.Observer->ProjectFinished(FRecords.back());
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

void TKPJ5BatchUpdateHelper::ProcessFile(const Text& path) {
  FErrorLines.Clear();
  const auto started = std::chrono::steady_clock::now();
  TKPJ5ProjectRecord record;
  record.Path = RelativePath(path);
  record.Kind = ProjectKindOf(path) == 2 ? 2 : 1;
  FCurrentPath = path;
  FPasswordRefused = false;
  FOpeningFailed = false;
  FOpeningError.clear();
  ComPtr<IKPJ5Service> service;
  try {
    service = OpenThroughHost(ExtractFileExt(path), path);
  } catch (...) {
    // A failure of the system ends the run at this project; its record says so.
    record.Outcome = TKPJ5Outcome::Failed;
    record.Message = CurrentErrorMessage(UnknownErrorText);
    KeepRecord(record, path, started);
    throw;
  }
  if (FOpeningFailed) {
    record.Outcome = TKPJ5Outcome::OpeningError;
    record.Message = FOpeningError;
  }
  if (!service) {
    if (!FOpeningFailed) {
      record.Outcome = TKPJ5Outcome::Skipped;
      record.Message = FPasswordRefused ? kSkippedWithoutPassword : kSkippedByHost;
    }
    KeepRecord(record, path, started);
    return;
  }
  const TKPJ5FindingsRecorder findings(record);
  // After the project's error, that error and not one the host might raise while closing is
  // what counts.
  const auto closeQuietly = [&service] {
    try {
      service->Close();
    } catch (...) {
    }
  };
  bool contained = false;
  try {
    std::unique_ptr<TKPJ5BaseFileComparer> comparer;
    if (ProjectKindOf(path) == 2) {
      comparer =
          std::make_unique<TKPJ5BidFileComparer>(path, service, FProjectFolder, FReportFolder, FPassword);
    } else {
      comparer =
          std::make_unique<TKPJ5JobFileComparer>(path, service, FProjectFolder, FReportFolder, FPassword);
    }
    comparer->SetUnattended(FUnattended);
    comparer->AddLine(ProjectHeadingLabel + path);
    comparer->Execute();
    if (findings.LoadFailed()) {
      record.Outcome = TKPJ5Outcome::Failed;
      record.Message = findings.LoadFailureMessage();
    } else if (!FOpeningFailed) {
      record.Outcome = ComparedOutcome(record, comparer->WithinTolerance(), comparer->TotalsEqual());
    }
  } catch (...) {
    record.Outcome = TKPJ5Outcome::Failed;
    record.Message = TKPJ5BaseFileComparer::StableMessage(CurrentErrorMessage(UnknownErrorText));
    contained = IsProjectError(std::current_exception()) &&
                (FSettings.KeepGoing || IsNameTooLong(std::current_exception()));
    if (!contained) {
      KeepRecord(record, path, started);
      closeQuietly();
      throw;
    }
  }
  if (contained) {
    closeQuietly();
    try {
      ReportUnprocessed(FErrorLines, path, record.Message);
    } catch (...) {
      record.Message = CurrentErrorMessage(UnknownErrorText);
      KeepRecord(record, path, started);
      throw;
    }
    KeepRecord(record, path, started);
    return;
  }
  service->Close();
  KeepRecord(record, path, started);
}

int TKPJ5BatchUpdateHelper::ProjectKindOf(const Text& path) {
  const Text extension = ExtractFileExt(path);
  int kind = -1;
  if (InList(extension, UnitProjectExts)) kind = 1;
  if (InList(extension, BidProjectExts)) kind = 2;
  return kind;
}

// ---- opening through the host ---------------------------------------------------------------

ComPtr<IKPJ5Service> TKPJ5BatchUpdateHelper::OpenThroughHost(const Text& extension, const Text& path) {
  ComPtr<IKPJ5Service> result;
  const bool unitPath =
      SameText(extension, ".KPJ5") || SameText(extension, ".DWR3") || SameText(extension, ".RDM");
  if (!unitPath && !InList(extension, BidProjectExts)) return result;
  try {
    if (unitPath) {
      OpenUnitProject(path, result);
    } else {
      OpenBidProject(path, result);
    }
  } catch (const EInOutError&) {
    // The system failed (a full disk, a refused working folder): no fault of this project, and
    // the next would fare no better. The run ends with it.
    throw;
  } catch (...) {
    FOpeningFailed = true;
    FOpeningError = CurrentErrorMessage(UnknownErrorText);
    ReportUnprocessed(FErrorLines, path, FOpeningError);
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
      Require(TKPJ5SysUtils::GetApplication()->GetUnitFileOpener(), "单位工程文件打开接口");
  Text note;
  ComPtr<IKPJ5Project> project;
  {
    const TOpenerCallbacks callbacks(*opener, *this);
    project = opener->Open(path, true, false, true, true, true, note);
  }
  if (!project) return;
  result = Require(TKPJ5SysUtils::GetApplication()->NewUnitProjectService("", ""), "单位工程服务");
  Require(Supports<IKPJ5UnitProjectService>(result), "单位工程服务接口")->Load(project, path, note, false);
}

void TKPJ5BatchUpdateHelper::OpenBidProject(const Text& path, ComPtr<IKPJ5Service>& result) {
  ComPtr<IKPJ5BidFileOpener> opener =
      Require(TKPJ5SysUtils::GetApplication()->GetBidFileOpener(), "招投标工程文件打开接口");
  Text note;
  bool upgraded = false;
  ComPtr<IKPJ5Project> project;
  {
    const TOpenerCallbacks callbacks(*opener, *this);
    project = opener->Open(path, true, note, upgraded);
  }
  if (!project) return;
  result = Require(TKPJ5SysUtils::GetApplication()->NewBidProjectService(""), "招投标工程服务");
  Require(Supports<IKPJ5BidProjectService>(result), "招投标工程服务接口")->Load(project, path, note, false);
}

// ---- the projects' records and the run's results ---------------------------------------------

Text TKPJ5BatchUpdateHelper::RelativePath(const Text& path) const {
  const bool inside =
      path.size() > FProjectFolder.size() && path.compare(0, FProjectFolder.size(), FProjectFolder) == 0;
  return inside ? path.substr(FProjectFolder.size()) : path;
}

TKPJ5Outcome TKPJ5BatchUpdateHelper::ComparedOutcome(const TKPJ5ProjectRecord& record, bool withinTolerance,
                                                     bool totalsEqual) {
  if (!record.HasTotals) return TKPJ5Outcome::NoTotal;
  if (!withinTolerance) return TKPJ5Outcome::Abnormal;
  return totalsEqual ? TKPJ5Outcome::Equal : TKPJ5Outcome::WithinTolerance;
}

void TKPJ5BatchUpdateHelper::KeepRecord(TKPJ5ProjectRecord& record, const Text& path,
                                        std::chrono::steady_clock::time_point start) {
  CompleteRecord(record, path, start);
  FRecords.push_back(std::move(record));
}

void TKPJ5BatchUpdateHelper::CompleteRecord(TKPJ5ProjectRecord& record, const Text& path,
                                            std::chrono::steady_clock::time_point start) const {
  record.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Where the project's report goes, found without making its folder.
  const Text runFolder = IncludeTrailingPathDelimiter(RunReportFolder());
  const Text folder = ProjectReportFolderPath(FProjectFolder, RunReportFolder(), path);
  const Text report = folder + ChangeFileExt(ExtractFileName(path), ".txt");
  const auto relative = [&runFolder](const Text& file) {
    return file.compare(0, runFolder.size(), runFolder) == 0 ? file.substr(runFolder.size()) : file;
  };
  if (FileExists(report)) record.Report = relative(report);
  for (const TSearchRec& entry : FindEntries(folder, "*", faHidden)) {
    const Text file = folder + entry.Name;
    if (file != report && FileExists(file)) record.Files.push_back(relative(file));
  }
  std::sort(record.Files.begin(), record.Files.end());
}

void TKPJ5BatchUpdateHelper::FinishRun(const Text& start, std::chrono::steady_clock::time_point started,
                                       const Text& error) {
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
  run.HostVersion = Application().ToolRunOptions().HostVersion;
  if (FUnattended && error.empty() && FNotRun.empty()) run.SummaryFile = run.RunFolder + SummaryReportName;
  run.Counts = CountOutcomes(FRecords);
  // Their projects were never seen: the run cannot vouch for them.
  for (const TListingError& error : FListingErrors)
    run.UnlistedFolders.push_back({RelativePath(error.Folder), error.Message});
  run.Counts.UnlistedFolders = static_cast<int>(run.UnlistedFolders.size());
  run.Error = error;
  if (error.empty() && !FNotRun.empty()) {
    run.Counts.StopSignal = TStopSignals::Received();
    run.NotRun = FNotRun;
  }
  run.ResultFiles = WriteResultsFiles(run, FRecords);
  if (!error.empty()) return;
  Application().SetToolRunCounts(run.Counts);
  if (FSettings.Observer) FSettings.Observer->RunFinished(run);
}

// ---- reports and copies ---------------------------------------------------------------------

Text TKPJ5BatchUpdateHelper::RunReportFolder() const { return FReportFolder + ReportTreeName; }

void TKPJ5BatchUpdateHelper::SaveErrorReport(const TTextList& lines, const Text& path) {
  lines.SaveToFile(ProjectReportFile(FProjectFolder, RunReportFolder(), path));
}

void TKPJ5BatchUpdateHelper::ReportUnprocessed(TTextList& lines, const Text& path, const Text& message,
                                               bool copy) {
  lines.Add(Format("工程：【%s】 升级失败!失败的原因为：\r\n%s\r\n", path, message));
  SaveErrorReport(lines, path);
  // What is no regular file (a FIFO in a project's place) cannot be copied without waiting for
  // ever, and holds no project to keep.
  if (copy && IsRegularFile(path)) CopyToAbnormal(path);
}

// Nothing is written through a link standing at "异常工程" or at its project folder (it could
// lead anywhere), and a copy that fails ends the run: a project reported as failed must have
// its copy. The copy itself replaces a link at its own name instead of writing through it.
void TKPJ5BatchUpdateHelper::CopyToAbnormal(const Text& path) {
  const Text abnormal = FReportFolder + AbnormalFolderName + PathDelim;
  const Text target = abnormal + ExtractFileNameNoExt(path) + PathDelim;
  const auto fail = [&](const Text& place, const Text& reason, int code) {
    throw EInOutError(Format(kAbnormalCopyFailed, path, ExcludeTrailingPathDelimiter(place), reason), code);
  };
  for (const Text& folder : {abnormal, target}) {
    if (IsSymbolicLink(folder)) fail(folder, kAbnormalLinkRefused, ELOOP);
    if (!ForceDirectories(folder)) {
      const int code = errno;
      fail(folder, SystemErrorText(code), code);
    }
  }
  if (!CopyFile(path, target + ExtractFileName(path), false)) {
    const int code = errno;
    fail(target + ExtractFileName(path), SystemErrorText(code), code);
  }
}

Text TKPJ5BatchUpdateHelper::MirrorPath(const Text& root, const Text& path) {
  return MirrorReportPath(FProjectFolder, root, path);
}

// ---- callbacks of the host's openers --------------------------------------------------------

void TKPJ5BatchUpdateHelper::OnHostPassword(TSecretText& password, const Text&, bool& cancel) {
  password.Clear();
  if (FSettings.AskPassword) {
    cancel = !FSettings.AskPassword(RelativePath(FCurrentPath), password);
  } else if (FSettings.Passwords && FSettings.Passwords->Find(RelativePath(FCurrentPath), password)) {
    cancel = false;
  } else {
    cancel = !TKPJ5PasswordForm::AskPassword(password, RelativePath(FCurrentPath));
  }
  FPasswordRefused = FPasswordRefused || cancel;
  FPassword = password;
}

void TKPJ5BatchUpdateHelper::OnHostConfirm(bool& answer) { answer = false; }

void TKPJ5BatchUpdateHelper::OnHostDeleteFile(const Text&, const Text& fileName) {
  if (FileExists(fileName)) DeleteFile(fileName);
}

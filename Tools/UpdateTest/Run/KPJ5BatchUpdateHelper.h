// One run of the upgrade test: lists the project files, has the host open and upgrade each,
// hands each opened project to its comparer, records the projects that fail to open, reports
// progress, and after an unattended batch has the summary built. Every project processed
// leaves a record of its outcome; a batch run writes its results files from them.
#pragma once

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <vector>

#include "Interfaces/KPJ5HostIntf.h"
#include "Platform/SecretText.h"
#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Run/KPJ5PasswordFile.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Run/KPJ5WorkerSettings.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

// The message of an error that says nothing of itself.
inline constexpr char UnknownErrorText[] = "未知错误";

// What a run takes beyond the Parts' arguments; pointers are the caller's and must outlive the
// run.
struct TKPJ5BatchSettings {
  const TKPJ5PasswordFile* Passwords = nullptr;  // asked before the password prompt
  IKPJ5BatchObserver* Observer = nullptr;
  // An error raised while comparing one project becomes that project's error report instead
  // of ending the run (IsProjectError).
  bool KeepGoing = false;
  // Worker processes of a batch run (KPJ5BatchSupervisor.h); 1 processes in this process.
  TKPJ5WorkerSettings Workers;
  // When set, asked for a protected project's password instead of the password file and the
  // prompt: true with the password, false to cancel. A worker asks its supervisor this way.
  std::function<bool(const Text& relativePath, TSecretText& password)> AskPassword;
  // The run's journal, shard and resumption (the observer too, handing events on), or none.
  TKPJ5RunJournal* Journal = nullptr;
};

class TKPJ5BatchUpdateHelper {
 public:
  using TProgressEvent = std::function<void(int)>;

  // Which files a batch processes, and which kind of project each extension is (ASCII case
  // ignored). The rows stand as the project's file kinds were defined, duplicates included.
  static const std::array<Text, 6> BatchProjectExts;
  static const std::array<Text, 4> UnitProjectExts;
  static const std::array<Text, 6> BidProjectExts;

  // Processes every project file below `projectFolder`. False, touching nothing, when either
  // folder does not exist; raises, touching nothing, when the project folder lies in the
  // run's report folder ("升级报告"), which the run deletes; true when the run finished: its
  // results files are written and its counts handed to the application object. Errors that
  // end the run pass on (the results files of the projects done so far are written first, as
  // far as they can be).
  static bool RunBatch(const Text& projectFolder, const Text& reportFolder, bool unattended,
                       TProgressEvent onProgress, TProgressEvent onProgressMax,
                       const TKPJ5BatchSettings& settings = {});
  // Processes one file; true when it finished. Raises, touching nothing, when the file lies in
  // the run's report folder. Errors that end the run pass on.
  static bool RunSingle(const Text& projectFile, const Text& reportFolder, bool unattended,
                        const TKPJ5BatchSettings& settings = {});

  // Re-creates the run's report folder ("升级报告" below `reportFolder`), its journal first;
  // `keepTree` (a resumed run) keeps what is there. Raises EInOutError when it cannot be created.
  TKPJ5BatchUpdateHelper(const Text& projectFolder, bool unattended, const Text& reportFolder,
                         bool keepTree = false);

  // Whether an error raised while processing one project is about that project: every error
  // but a failed system operation (EInOutError, a file that cannot be created or written to
  // its end) and an engine that cannot be loaded.
  static bool IsProjectError(const std::exception_ptr& error);

  void ProcessAll();
  // The project files of a batch, in the run's order; the subfolders that cannot be listed are
  // kept (ListingErrors) and told on standard error.
  TTextList ListProjects();
  void AppendProcessing(const Text& path);
  void ProcessFile(const Text& path);
  // The host's service of the opened, upgraded project, or none. An opening error becomes
  // the project's error report and a copy in "异常工程"; a failed system operation
  // (EInOutError) is no opening error and passes on.
  ComPtr<IKPJ5Service> OpenThroughHost(const Text& extension, const Text& path);
  // 1 unit project, 2 tender/bid project, -1 neither.
  static int ProjectKindOf(const Text& path);
  void SaveErrorReport(const TTextList& lines, const Text& path);
  // Adds the error of a project that could not be processed to `lines`, saves them as the
  // project's error report, written as an opening error's, and copies the project to "异常工程"
  // (CopyToAbnormal) unless told not to.
  void ReportUnprocessed(TTextList& lines, const Text& path, const Text& message, bool copy = true);
  // Copies the project file to "异常工程/<name>/<name.ext>". Raises EInOutError when the copy
  // cannot be made or a symbolic link stands at "异常工程" or "异常工程/<name>".
  void CopyToAbnormal(const Text& path);
  Text MirrorPath(const Text& root, const Text& path);

  void OnHostPassword(TSecretText& password, const Text& fileName, bool& cancel);
  void OnHostConfirm(bool& answer);
  void OnHostDeleteFile(const Text& reason, const Text& fileName);

  const Text& ReportFolder() const { return FReportFolder; }
  const Text& ProjectFolder() const { return FProjectFolder; }
  const TSecretText& Password() const { return FPassword; }
  const TTextList& ErrorLines() const { return FErrorLines; }
  // The subfolders of the project folder that the last ProcessAll could not list.
  const std::vector<TListingError>& ListingErrors() const { return FListingErrors; }
  bool Unattended() const { return FUnattended; }
  void SetOnProgress(TProgressEvent event) { FOnProgress = std::move(event); }
  void SetOnProgressMax(TProgressEvent event) { FOnProgressMax = std::move(event); }
  void SetSettings(const TKPJ5BatchSettings& settings) { FSettings = settings; }
  // The records of the projects processed so far, in processing order.
  const std::vector<TKPJ5ProjectRecord>& Records() const { return FRecords; }
  // Keeps the record of a project processed elsewhere (by a worker process).
  void AddRecord(TKPJ5ProjectRecord record) { FRecords.push_back(std::move(record)); }
  // The projects of the run that a stop signal kept from being processed, relative to the
  // project folder, in the run's order; empty when the run did them all.
  const std::vector<Text>& NotRun() const { return FNotRun; }
  void SetNotRun(std::vector<Text> paths) { FNotRun = std::move(paths); }
  // Completes the record: its time since `start`, and the report and files found in the
  // project's report folder.
  void CompleteRecord(TKPJ5ProjectRecord& record, const Text& path,
                      std::chrono::steady_clock::time_point start) const;
  const TKPJ5BatchSettings& Settings() const { return FSettings; }
  // The path relative to the project folder (the whole path when it lies elsewhere).
  Text RelativePath(const Text& path) const;

 private:
  // The two opening paths; each stores the service in `result` as soon as it exists.
  void OpenUnitProject(const Text& path, ComPtr<IKPJ5Service>& result);
  void OpenBidProject(const Text& path, ComPtr<IKPJ5Service>& result);
  class TOpenerCallbacks;
  Text RunReportFolder() const;
  // The outcome of a compared project, from the comparer and what it recorded.
  static TKPJ5Outcome ComparedOutcome(const TKPJ5ProjectRecord& record, bool withinTolerance,
                                      bool totalsEqual);
  // Completes the record (CompleteRecord) and keeps it.
  void KeepRecord(TKPJ5ProjectRecord& record, const Text& path, std::chrono::steady_clock::time_point start);
  // Writes the results files, hands the counts over and tells the observer; `error` is the
  // error that ended the run early, empty when it finished.
  void FinishRun(const Text& start, std::chrono::steady_clock::time_point started, const Text& error);

  Text FReportFolder;
  Text FProjectFolder;
  TSecretText FPassword;
  TTextList FErrorLines;
  std::vector<TListingError> FListingErrors;
  bool FUnattended;
  TProgressEvent FOnProgress;
  TProgressEvent FOnProgressMax;
  TKPJ5BatchSettings FSettings;
  std::vector<TKPJ5ProjectRecord> FRecords;
  std::vector<Text> FNotRun;
  // The project being opened: its path, and what happened while the host opened it.
  Text FCurrentPath;
  bool FPasswordRefused = false;
  bool FOpeningFailed = false;
  Text FOpeningError;
  // "Processing.ini" is rewritten whole (read, add, save) only when appending a line could give
  // other bytes than that would: before this run wrote it, and after a path holding a line break.
  bool FProcessingRewrite = true;
};

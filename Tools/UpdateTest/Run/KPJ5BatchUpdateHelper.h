// One run of the upgrade test: lists the project files, has the host open and upgrade each,
// hands each opened project to its comparer, records the projects that fail to open, reports
// progress, and after an unattended batch has the summary built. Every project processed
// leaves a record of its outcome (KPJ5RecordSink.h); a batch run writes its results files from
// them. With worker processes (KPJ5BatchSupervisor.h) the supervisor takes the run's projects
// from the same plan and hands their records to the same sink; each worker processes its
// projects with a driver of its own (ProcessFile).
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
#include "Tools/UpdateTest/Report/KPJ5ProjectKind.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Run/KPJ5ProjectReports.h"
#include "Tools/UpdateTest/Run/KPJ5RunSettings.h"

class TKPJ5RunPlan;
class TKPJ5RecordSink;

class TKPJ5BatchUpdateHelper {
 public:
  using TProgressEvent = std::function<void(int)>;

  // Which files a batch processes, and which kind of project each extension is (ASCII case
  // ignored); KPJ5ProjectKind.h.
  static constexpr const std::array<Text, 6>& BatchProjectExts = ::BatchProjectExts;
  static constexpr const std::array<Text, 4>& UnitProjectExts = ::UnitProjectExts;
  static constexpr const std::array<Text, 6>& BidProjectExts = ::BidProjectExts;

  // Processes every project file below `projectFolder`. False, touching nothing, when either
  // folder does not exist; raises, touching nothing, when the project folder lies in the
  // run's report folder ("升级报告"), which the run deletes; true when the run finished (or a
  // stop signal or the settings' StopRequested stopped it: the results files say so): its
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
  // `keepTree` (a resumed run, a worker) keeps what is there. Raises EInOutError when it cannot
  // be created, or when what an earlier run left cannot be deleted.
  TKPJ5BatchUpdateHelper(const Text& projectFolder, bool unattended, const Text& reportFolder,
                         bool keepTree = false);

  // Whether an error raised while processing one project is about that project: every error
  // but a failed system operation (EInOutError, a file that cannot be created or written to
  // its end) and an engine that cannot be loaded.
  static bool IsProjectError(const std::exception_ptr& error);

  // Processes every project of the project folder, in the run's order (the journal's shard and
  // resumption applied); the subfolders that cannot be listed are kept (ListingErrors).
  void ProcessAll();
  void AppendProcessing(const Text& path);
  // Processes one project; its record is LastRecord, also when an error that ends the run
  // passes on.
  void ProcessFile(const Text& path);
  // The host's service of the opened, upgraded project, or none. An opening error becomes
  // the project's error report and a copy in "异常工程"; a failed system operation
  // (EInOutError) is no opening error and passes on.
  ComPtr<IKPJ5Service> OpenThroughHost(const Text& extension, const Text& path);
  static TKPJ5ProjectFileKind ProjectKindOf(const Text& path) { return ::ProjectKindOf(path); }
  void SaveErrorReport(const TTextList& lines, const Text& path) { FReports.SaveErrorReport(lines, path); }
  // Copies the project file to "异常工程/<name>/<name.ext>". Raises EInOutError when the copy
  // cannot be made or a symbolic link stands at "异常工程" or "异常工程/<name>".
  void CopyToAbnormal(const Text& path) { FReports.CopyToAbnormal(path); }
  Text MirrorPath(const Text& root, const Text& path);

  void OnHostPassword(TSecretText& password, const Text& fileName, bool& cancel);
  void OnHostConfirm(bool& answer);
  void OnHostDeleteFile(const Text& reason, const Text& fileName);

  const Text& ReportFolder() const { return FReportFolder; }
  const Text& ProjectFolder() const { return FProjectFolder; }
  const TSecretText& Password() const { return FPassword; }
  const TTextList& ErrorLines() const { return FErrorLines; }
  bool Unattended() const { return FUnattended; }
  void SetOnProgress(TProgressEvent event) { FOnProgress = std::move(event); }
  void SetOnProgressMax(TProgressEvent event) { FOnProgressMax = std::move(event); }
  void SetSettings(const TKPJ5BatchSettings& settings) { FSettings = settings; }
  // Where the run extracts its projects.
  TKPJ5WorkFolder& WorkFolder() { return FSettings.WorkFolder ? *FSettings.WorkFolder : FOwnWorkFolder; }
  // The subfolders of the project folder that the last ProcessAll could not list.
  const std::vector<TListingError>& ListingErrors() const { return FListingErrors; }
  // The record of the project ProcessFile processed last.
  const TKPJ5ProjectRecord& LastRecord() const { return FRecord; }

 private:
  // The run of one process over the plan's projects, their records into the sink.
  void Process(const TKPJ5RunPlan& plan, TKPJ5RecordSink& sink);
  // The two opening paths; each stores the service in `result` as soon as it exists.
  void OpenUnitProject(const Text& path, ComPtr<IKPJ5Service>& result);
  void OpenBidProject(const Text& path, ComPtr<IKPJ5Service>& result);
  // Compares the opened project into its record; the service is closed on every path.
  void CompareOpened(const Text& path, const ComPtr<IKPJ5Service>& service,
                     std::chrono::steady_clock::time_point started);
  class TOpenerCallbacks;
  Text RunReportFolder() const;
  // Whether the settings ask the run to stop before its next project.
  bool StopRequested() const;
  // The outcome of a compared project, from the comparer and what it recorded.
  static TKPJ5Outcome ComparedOutcome(const TKPJ5ProjectRecord& record, bool withinTolerance,
                                      bool totalsEqual);
  // Writes the results files, hands the counts over and tells the observer; `error` is the
  // error that ended the run early, empty when it finished.
  void FinishRun(TKPJ5RecordSink& sink, const Text& start, std::chrono::steady_clock::time_point started,
                 const Text& error);

  Text FReportFolder;
  Text FProjectFolder;
  TSecretText FPassword;
  TTextList FErrorLines;
  std::vector<TListingError> FListingErrors;
  bool FUnattended;
  TProgressEvent FOnProgress;
  TProgressEvent FOnProgressMax;
  TKPJ5BatchSettings FSettings;
  TKPJ5ProjectReports FReports;
  TKPJ5WorkFolder FOwnWorkFolder;  // used unless the settings name another
  TKPJ5ProjectRecord FRecord;
  // The project being opened: its path, and what happened while the host opened it.
  Text FCurrentPath;
  bool FPasswordRefused = false;
  bool FOpeningFailed = false;
  Text FOpeningError;
  // "Processing.ini" is rewritten whole (read, add, save) only when appending a line could give
  // other bytes than that would: before this run wrote it, and after a path holding a line break.
  bool FProcessingRewrite = true;
};

// One run of the upgrade test: lists the project files, has the host open and upgrade each,
// hands each opened project to its comparer, records the projects that fail to open, reports
// progress, and after an unattended batch has the summary built.
#pragma once

#include <array>
#include <functional>

#include "Interfaces/KPJ5HostIntf.h"
#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Shared/TarvoFileUtils.h"

// The message of an error that says nothing of itself.
inline constexpr char UnknownErrorText[] = "未知错误";

class TKPJ5BatchUpdateHelper {
 public:
  using TProgressEvent = std::function<void(int)>;

  // Which files a batch processes, and which kind of project each extension is (ASCII case
  // ignored). The rows stand as the project's file kinds were defined, duplicates included.
  static const std::array<Text, 6> BatchProjectExts;
  static const std::array<Text, 4> UnitProjectExts;
  static const std::array<Text, 6> BidProjectExts;

  // Processes every project file below `projectFolder`. False, touching nothing, when either
  // folder does not exist; true when the run finished. Errors that end the run pass on.
  static bool RunBatch(const Text& projectFolder, const Text& reportFolder, bool unattended,
                       TProgressEvent onProgress, TProgressEvent onProgressMax);
  // Processes one file; true when it finished. Errors that end the run pass on.
  static bool RunSingle(const Text& projectFile, const Text& reportFolder, bool unattended);

  // Re-creates the run's report folder ("升级报告" below `reportFolder`).
  TKPJ5BatchUpdateHelper(const Text& projectFolder, bool unattended, const Text& reportFolder);

  void ProcessAll();
  void AppendProcessing(const Text& path);
  void ProcessFile(const Text& path);
  // The host's service of the opened, upgraded project, or none. An opening error becomes
  // the project's error report and a copy in "异常工程".
  ComPtr<IKPJ5Service> OpenThroughHost(const Text& extension, const Text& path);
  // 1 unit project, 2 tender/bid project, -1 neither.
  static int ProjectKindOf(const Text& path);
  void SaveErrorReport(const TTextList& lines, const Text& path);
  void CopyToAbnormal(const Text& path);
  Text MirrorPath(const Text& root, const Text& path);

  void OnHostPassword(Text& password, const Text& fileName, bool& cancel);
  void OnHostConfirm(bool& answer);
  void OnHostDeleteFile(const Text& reason, const Text& fileName);

  const Text& ReportFolder() const { return FReportFolder; }
  const Text& ProjectFolder() const { return FProjectFolder; }
  const Text& Password() const { return FPassword; }
  const TTextList& ErrorLines() const { return FErrorLines; }
  // The subfolders of the project folder that the last ProcessAll could not list.
  const std::vector<TListingError>& ListingErrors() const { return FListingErrors; }
  bool Unattended() const { return FUnattended; }
  void SetOnProgress(TProgressEvent event) { FOnProgress = std::move(event); }
  void SetOnProgressMax(TProgressEvent event) { FOnProgressMax = std::move(event); }

 private:
  // The two opening paths; each stores the service in `result` as soon as it exists.
  void OpenUnitProject(const Text& path, ComPtr<IKPJ5Service>& result);
  void OpenBidProject(const Text& path, ComPtr<IKPJ5Service>& result);
  class TOpenerCallbacks;
  Text RunReportFolder() const;

  Text FReportFolder;
  Text FProjectFolder;
  Text FPassword;
  TTextList FErrorLines;
  std::vector<TListingError> FListingErrors;
  bool FUnattended;
  TProgressEvent FOnProgress;
  TProgressEvent FOnProgressMax;
  // "Processing.ini" is rewritten whole (read, add, save) only when appending a line could give
  // other bytes than that would: before this run wrote it, and after a path holding a line break.
  bool FProcessingRewrite = true;
};

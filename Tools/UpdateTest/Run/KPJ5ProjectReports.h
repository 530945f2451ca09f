// What a run writes of one project into the report tree besides the comparers' reports: the
// error report of a project that could not be processed, its copy in "异常工程", and the
// project's files listed in its record. The driver of one process and the supervisor of worker
// processes write them alike.
#pragma once

#include <chrono>

#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

class TKPJ5ProjectReports {
 public:
  // The reports of projects below `projectFolder` in the tree below `reportFolder` (each with a
  // trailing delimiter).
  TKPJ5ProjectReports(const Text& projectFolder, const Text& reportFolder);

  const Text& ProjectFolder() const { return FProjectFolder; }
  const Text& ReportFolder() const { return FReportFolder; }
  // The run's folder, "升级报告" below the report folder (no trailing delimiter).
  Text RunFolder() const;
  // The path relative to the project folder (the whole path when it lies elsewhere).
  Text RelativePath(const Text& path) const;

  // Saves `lines` as the project's report (its folder made when missing). Raises as saving does.
  void SaveErrorReport(const TTextList& lines, const Text& path) const;
  // Adds the error of a project that could not be processed to `lines`, saves them as the
  // project's error report, written as an opening error's, and copies the project to "异常工程"
  // (CopyToAbnormal) when what stands in its place is a regular file.
  void ReportUnprocessed(TTextList& lines, const Text& path, const Text& message) const;
  // Copies the project file to "异常工程/<name>/<name.ext>". Raises EInOutError when the copy
  // cannot be made or a symbolic link stands at "异常工程" or "异常工程/<name>".
  void CopyToAbnormal(const Text& path) const;
  // Completes the record: its time since `start`, and the report and files found in the
  // project's report folder (relative to the run's folder, sorted).
  void CompleteRecord(TKPJ5ProjectRecord& record, const Text& path,
                      std::chrono::steady_clock::time_point start) const;

 private:
  Text FProjectFolder;
  Text FReportFolder;
};

// The report tree a run writes below the report folder: its names, and where a project's files
// go. The driver, the comparers and the summary share it.
#pragma once

#include <cerrno>
#include <climits>
#include <utility>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// The run's folder below the report folder, deleted and made anew by every run.
inline constexpr char ReportTreeName[] = "升级报告";
// The summary of an unattended run, in the run's folder.
inline constexpr char SummaryReportName[] = "升级报告.txt";
// The projects of an interactive batch run, one line each, in the run's folder.
inline constexpr char ProcessingListName[] = "Processing.ini";
// Copies of projects that failed to open, below the report folder; never cleared.
inline constexpr char AbnormalFolderName[] = "异常工程";
// The label of a report's heading line, followed by the project file's full path.
inline constexpr char ProjectHeadingLabel[] = "升级工程：";

// `path` relative to `projectFolder` (with a trailing delimiter); the whole path when it lies
// elsewhere.
Text RelativeProjectPath(const Text& projectFolder, const Text& path);

// Creates the folder of the report tree with its missing parents. Raises EInOutError, with the
// system's reason for the creation that failed, when it cannot.
void ForceReportFolder(const Text& folder);

// `path` with every occurrence of `projectFolder` (without its trailing delimiter) replaced by
// `root` (without its own); the folder part of the result is created with missing parents
// (ForceReportFolder, raising as it does).
Text MirrorReportPath(const Text& projectFolder, const Text& root, const Text& path);

// The report folder of the project file `path` below `root`: the mirrored folder of the file,
// then its file name with extension, then a delimiter; created when missing (ForceReportFolder).
Text ProjectReportFolder(const Text& projectFolder, const Text& root, const Text& path);
// The same folder's path, nothing created.
Text ProjectReportFolderPath(const Text& projectFolder, const Text& root, const Text& path);

// The report file of the project file `path` in its report folder: the file name with its last
// extension replaced by ".txt". Its folder is created as ProjectReportFolder creates it.
Text ProjectReportFile(const Text& projectFolder, const Text& root, const Text& path);

// Removes what a project that did not finish left: the files of its report folder below
// `runFolder` (the report, unit reports, model dumps, writes cut short; folders in it are other
// projects') and the hidden files of a copy cut short in its folder of "异常工程" below
// `reportFolder` (a finished copy stays: the project makes it again, and it may be an earlier
// project's of the same name). Nothing is removed through a link.
void RemoveUnfinishedProjectOutput(const Text& projectFolder, const Text& reportFolder, const Text& runFolder,
                                   const Text& path);
// Removes the hidden files that writes cut short left in `folder`: a file replaced whole or
// copied is written under a hidden name beside its place (TempNameBeside) and renamed when
// done; with no write in flight (a run resuming, a stopped project), every such file there is
// one cut short.
void RemoveWritesCutShort(const Text& folder);

// A file of one project's report whose name is longer than the file system allows (the
// project's own name is near the limit): that project's failure, never the end of the run
// (ProjectData, with ENAMETOOLONG).
class EKPJ5ReportNameTooLong : public Exception {
 public:
  explicit EKPJ5ReportNameTooLong(Text message)
      : Exception(std::move(message), TErrorKind::ProjectData, ENAMETOOLONG) {}
};
// The longest name of a folder's entry, in bytes.
inline constexpr size_t MaxEntryNameBytes = NAME_MAX;
// Raises EKPJ5ReportNameTooLong when the last part of `path` is longer than MaxEntryNameBytes.
void RequireReportNameFits(const Text& path);

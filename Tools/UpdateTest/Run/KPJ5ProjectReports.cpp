// Error reports, copies of failed projects and the files of a project's record.
#include "Tools/UpdateTest/Run/KPJ5ProjectReports.h"

#include <algorithm>
#include <cerrno>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTexts.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {}  // namespace

TKPJ5ProjectReports::TKPJ5ProjectReports(const Text& projectFolder, const Text& reportFolder)
    : FProjectFolder(IncludeTrailingPathDelimiter(projectFolder)),
      FReportFolder(IncludeTrailingPathDelimiter(reportFolder)) {}

Text TKPJ5ProjectReports::RunFolder() const { return FReportFolder + ReportTreeName; }

Text TKPJ5ProjectReports::RelativePath(const Text& path) const {
  return RelativeProjectPath(FProjectFolder, path);
}

void TKPJ5ProjectReports::SaveErrorReport(const TTextList& lines, const Text& path) const {
  lines.SaveToFile(ProjectReportFile(FProjectFolder, RunFolder(), path));
}

void TKPJ5ProjectReports::ReportUnprocessed(TTextList& lines, const Text& path, const Text& message) const {
  // Written as the comparers write a project whose model cannot be loaded.
  lines.Add(Format(kProjectLoadFailure, path, message));
  SaveErrorReport(lines, path);
  // What is no regular file (a FIFO in a project's place) cannot be copied without waiting for
  // ever, and holds no project to keep.
  if (IsRegularFile(path)) CopyToAbnormal(path);
}

// Nothing is written through a link standing at "异常工程" or at its project folder (it could
// lead anywhere), and a copy that fails ends the run: a project reported as failed must have
// its copy. The copy itself replaces a link at its own name instead of writing through it.
void TKPJ5ProjectReports::CopyToAbnormal(const Text& path) const {
  const Text abnormal = FReportFolder + AbnormalFolderName + PathDelim;
  const Text target = abnormal + ExtractFileNameNoExt(path) + PathDelim;
  const auto fail = [&](const Text& place, const Text& reason, int code) {
    throw EInOutError(Format(KPJ5Text::AbnormalCopyFailed, path, ExcludeTrailingPathDelimiter(place), reason),
                      code);
  };
  for (const Text& folder : {abnormal, target}) {
    if (IsSymbolicLink(folder)) fail(folder, KPJ5Text::AbnormalLinkRefused, ELOOP);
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

void TKPJ5ProjectReports::CompleteRecord(TKPJ5ProjectRecord& record, const Text& path,
                                         std::chrono::steady_clock::time_point start) const {
  record.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Where the project's report goes, found without making its folder.
  const Text runFolder = IncludeTrailingPathDelimiter(RunFolder());
  const Text folder = ProjectReportFolderPath(FProjectFolder, RunFolder(), path);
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

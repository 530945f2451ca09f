// Places in the report tree.
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"

#include <cerrno>

#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {}  // namespace

// Works out where a project's reports go, creates those folders and clears what an interrupted run
// left in them. A project's path is mirrored from the project folder to a report root, and the
// project gets a folder there under its full file name. The functions that return a place for
// writing create its folders on the way; the cleanup uses the variant that only computes the path.
void ForceReportFolder(const Text& folder) {
  if (ForceDirectories(folder)) return;
  // The reason is the failed creation's own: whatever runs next may change errno.
  const int code = errno;
  throw EInOutError(
      Format(KPJ5Text::ReportFolderFailed, ExcludeTrailingPathDelimiter(folder), SystemErrorText(code)),
      code);
}

Text MirrorReportPath(const Text& projectFolder, const Text& root, const Text& path) {
  // Both folders lose their trailing delimiter, so it does not matter whether callers pass one:
  // "/p/a/x.KPJ5" from "/p/" to "/r" gives "/r/a/x.KPJ5".
  const Text result =
      StringReplaceAll(path, ExcludeTrailingPathDelimiter(projectFolder), ExcludeTrailingPathDelimiter(root));
  ForceReportFolder(ExtractFilePath(result));
  return result;
}

Text ProjectReportFolder(const Text& projectFolder, const Text& root, const Text& path) {
  // The extension stays in the folder's name, so x.KPJ5 and x.DWR3 side by side get separate
  // folders.
  const Text folder =
      ExtractFilePath(MirrorReportPath(projectFolder, root, path)) + ExtractFileName(path) + PathDelim;
  ForceReportFolder(folder);
  return folder;
}

// Must give the same path as ProjectReportFolder, or the cleanup would look in the wrong place.
Text ProjectReportFolderPath(const Text& projectFolder, const Text& root, const Text& path) {
  const Text mirrored =
      StringReplaceAll(path, ExcludeTrailingPathDelimiter(projectFolder), ExcludeTrailingPathDelimiter(root));
  return ExtractFilePath(mirrored) + ExtractFileName(path) + PathDelim;
}

Text ProjectReportFile(const Text& projectFolder, const Text& root, const Text& path) {
  return ProjectReportFolder(projectFolder, root, path) + ChangeFileExt(ExtractFileName(path), ".txt");
}

void RequireReportNameFits(const Text& path) {
  const Text name = ExtractFileName(path);
  // The size counts bytes, not characters; a Chinese character takes three in UTF-8.
  if (name.size() <= MaxEntryNameBytes) return;
  throw EKPJ5ReportNameTooLong(Format(KPJ5Text::ReportNameTooLong, name, static_cast<int>(name.size()),
                                      static_cast<int>(MaxEntryNameBytes)));
}

void RemoveWritesCutShort(const Text& folder) {
  // Behind a link the entries would be those of some other folder.
  if (IsSymbolicLink(ExcludeTrailingPathDelimiter(folder))) return;
  for (const TSearchRec& entry : FindEntries(folder, "*", faHidden)) {
    if (IsTempName(entry.Name) && !(entry.Attr & faDirectory))
      DeleteFile(IncludeTrailingPathDelimiter(folder) + entry.Name);
  }
}

void RemoveUnfinishedProjectOutput(const Text& projectFolder, const Text& reportFolder, const Text& runFolder,
                                   const Text& path) {
  const Text folder = ProjectReportFolderPath(projectFolder, ExcludeTrailingPathDelimiter(runFolder), path);
  if (!IsSymbolicLink(ExcludeTrailingPathDelimiter(folder))) {
    for (const TSearchRec& entry : FindEntries(folder, "*", faHidden)) {
      // Real subfolders stay with their contents; a link to a folder is removed like a file.
      if (!(entry.Attr & faDirectory) || (entry.Attr & faSymLink)) DeleteFile(folder + entry.Name);
    }
  }
  const Text abnormal = IncludeTrailingPathDelimiter(reportFolder) + AbnormalFolderName + PathDelim;
  if (IsSymbolicLink(ExcludeTrailingPathDelimiter(abnormal))) return;
  // This folder's name lacks the extension, so projects x.KPJ5 and x.DWR3 share it. Hence only
  // temporary files go, not everything.
  RemoveWritesCutShort(abnormal + ExtractFileNameNoExt(path) + PathDelim);
}

Text RelativeProjectPath(const Text& projectFolder, const Text& path) {
  // A plain prefix test: with "/p/", "/p/a/x.KPJ5" gives "a/x.KPJ5". The folder needs its trailing
  // delimiter, or the result would start with one.
  const bool inside =
      path.size() > projectFolder.size() && path.compare(0, projectFolder.size(), projectFolder) == 0;
  return inside ? path.substr(projectFolder.size()) : path;
}

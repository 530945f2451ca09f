// Places in the report tree.
#include "Tools/UpdateTest/KPJ5ReportTree.h"

#include "Platform/FileSystem.h"

// Finds a project's place in the report tree by swapping the project folder for the root and
// adding a folder named after the file, creating folders on the way: /p/x/a.KPJ5 under root /r
// reports to /r/x/a.KPJ5/a.txt.
Text MirrorReportPath(const Text& projectFolder, const Text& root, const Text& path) {
  const Text result =
      StringReplaceAll(path, ExcludeTrailingPathDelimiter(projectFolder), ExcludeTrailingPathDelimiter(root));
  ForceDirectories(ExtractFilePath(result));
  return result;
}

Text ProjectReportFolder(const Text& projectFolder, const Text& root, const Text& path) {
  const Text folder =
      ExtractFilePath(MirrorReportPath(projectFolder, root, path)) + ExtractFileName(path) + PathDelim;
  ForceDirectories(folder);
  return folder;
}

Text ProjectReportFile(const Text& projectFolder, const Text& root, const Text& path) {
  return ProjectReportFolder(projectFolder, root, path) + ChangeFileExt(ExtractFileName(path), ".txt");
}

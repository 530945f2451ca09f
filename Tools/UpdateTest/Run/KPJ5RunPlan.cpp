// The projects of a batch run.
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"

#include <algorithm>
#include <cstdio>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectKind.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"

TTextList TKPJ5RunPlan::ListProjectFiles(const Text& folder, std::vector<TListingError>& errors) {
  TTextList files;
  errors.clear();
  FindFiles("*.*", folder, &files, &errors);
  for (int i = files.Count() - 1; i >= 0; --i) {
    if (!IsBatchProjectFile(files[i])) files.Delete(i);
  }
  return files;
}

TKPJ5RunPlan::TKPJ5RunPlan(const Text& projectFolder, TKPJ5RunJournal* journal)
    : FProjectFolder(IncludeTrailingPathDelimiter(projectFolder)) {
  const TTextList files = ListProjectFiles(FProjectFolder, FListingErrors);
  for (const TListingError& error : FListingErrors) std::fprintf(stderr, "%s\n", error.Message.c_str());
  FProjects = PlanRun(files, FProjectFolder, journal);
}

int TKPJ5RunPlan::ToDo() const {
  return static_cast<int>(
      std::count_if(FProjects.begin(), FProjects.end(), [](const auto& p) { return !p.Done; }));
}

Text TKPJ5RunPlan::RelativePath(const Text& path) const { return RelativeProjectPath(FProjectFolder, path); }

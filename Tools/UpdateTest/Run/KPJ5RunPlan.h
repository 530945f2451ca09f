// The projects of a batch run: every project file below the project folder in the run's order
// (as NTFS sorts), the folders below it that could not be listed, the shard's slice of the list
// and what a resumed run's journal shows done. The run of one process and the supervisor of
// worker processes take their projects from it alike.
#pragma once

#include <vector>

#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

class TKPJ5RunPlan {
 public:
  // Lists the project files below `projectFolder` (with a trailing delimiter) and plans the run
  // with `journal` (its shard and resumption; it writes its first line or checks the one found,
  // raising EKPJ5RunRefused), or every file in order without one. An unreadable project folder
  // raises EInOutError; an unreadable subfolder is kept (ListingErrors) and told on standard error.
  TKPJ5RunPlan(const Text& projectFolder, TKPJ5RunJournal* journal);

  // The batch's project files below `folder`, in the run's order; the subfolders that cannot be
  // listed go to `errors`.
  static TTextList ListProjectFiles(const Text& folder, std::vector<TListingError>& errors);

  const Text& ProjectFolder() const { return FProjectFolder; }
  // The projects of the run, by their place in it (from 0).
  const std::vector<TKPJ5PlannedProject>& Projects() const { return FProjects; }
  int Count() const { return static_cast<int>(FProjects.size()); }
  // The projects this run processes: those without a record from the journal.
  int ToDo() const;
  const std::vector<TListingError>& ListingErrors() const { return FListingErrors; }
  // The path relative to the project folder (the whole path when it lies elsewhere).
  Text RelativePath(const Text& path) const;

 private:
  Text FProjectFolder;
  std::vector<TListingError> FListingErrors;
  std::vector<TKPJ5PlannedProject> FProjects;
};

// The projects of a batch run: every project file below the project folder in the run's order
// (as NTFS sorts) that the run selects, the folders below it that could not be listed, the
// shard's slice of the selected list and what a resumed run's journal shows done. The run of one
// process and the supervisor of worker processes take their projects from it alike. Also where
// a shard comes from when the engine that started the run tells it (--shard auto).
#pragma once

#include <vector>

#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

class TKPJ5RunPlan {
 public:
  // Lists the project files below `projectFolder` (with a trailing delimiter), keeps those the
  // journal's selection selects and plans the run with `journal` (its shard and resumption; it
  // writes its first line or checks the one found, raising EKPJ5RunRefused), or every file in
  // order without one. An unreadable project folder raises EInOutError; an unreadable subfolder
  // is kept (ListingErrors) and told on standard error.
  TKPJ5RunPlan(const Text& projectFolder, TKPJ5RunJournal* journal);

  // The batch's project files below `folder`, in the run's order; the subfolders that cannot be
  // listed go to `errors`.
  static TTextList ListProjectFiles(const Text& folder, std::vector<TListingError>& errors);
  // The files of `files` (below `folder`) that `selection` selects, in their order.
  static TTextList SelectProjectFiles(const TTextList& files, const Text& folder,
                                      const TKPJ5Selection& selection);

  const Text& ProjectFolder() const { return FProjectFolder; }
  // The projects of the run, by their place in it (from 0).
  const std::vector<TKPJ5PlannedProject>& Projects() const { return FProjects; }
  int Count() const { return static_cast<int>(FProjects.size()); }
  // The projects this run processes: those without a record from the journal.
  int ToDo() const;
  const std::vector<TListingError>& ListingErrors() const { return FListingErrors; }
  // The path relative to the project folder (the whole path when it lies elsewhere).
  Text RelativePath(const Text& path) const;
  const TKPJ5Selection& Selection() const { return FSelection; }

 private:
  Text FProjectFolder;
  TKPJ5Selection FSelection;
  std::vector<TListingError> FListingErrors;
  std::vector<TKPJ5PlannedProject> FProjects;
};

// The shard that the environment of the engine that started the run names (--shard auto), by the
// first of these that is set: TEST_SHARD_INDEX and TEST_TOTAL_SHARDS (from 0; TEST_SHARD_STATUS_FILE
// is touched when set, to tell the engine that the run shards), CI_NODE_INDEX and CI_NODE_TOTAL
// (from 1), JOB_COMPLETION_INDEX (from 0) with `count` (the N of "auto/N"), SLURM_ARRAY_TASK_ID
// and SLURM_ARRAY_TASK_COUNT (from SLURM_ARRAY_TASK_MIN, by SLURM_ARRAY_TASK_STEP). With `count`
// above 0 a total the environment gives must be it. `source` names the variables taken. Raises
// Exception (Environment) naming the variables when none is set, or naming the one whose value
// does not fit.
TKPJ5Shard ShardFromEnvironment(int count, Text& source);

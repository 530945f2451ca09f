// The projects of a batch run: every project file below the project folder in the run's order
// (as NTFS sorts) that the run selects, the folders below it that could not be listed, the
// shard's slice of the selected list and what a resumed run's journal shows done. The run of one
// process and the supervisor of worker processes take their projects from it alike. Also where
// a shard comes from when the engine that started the run tells it (--shard auto).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Text.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Results/KPJ5ProjectList.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

// The plan keeps the projects' relative paths in one list and, for a resumed run, where the
// journal holds each finished project's record: a few dozen bytes a project.
class TKPJ5RunPlan {
 public:
  // Lists the project files below `projectFolder` (with a trailing delimiter), keeps those the
  // journal's selection selects and plans the run with `journal` (its shard and resumption; it
  // writes its first line or checks the one found, raising EKPJ5RunRefused), or every file in
  // order without one. An unreadable project folder raises EInOutError; an unreadable subfolder
  // is kept (ListingErrors) and told on standard error.
  TKPJ5RunPlan(const Text& projectFolder, TKPJ5RunJournal* journal);

  // The batch's project files below `folder` (with a trailing delimiter) that `selection`
  // selects, relative to it, in the run's order; the subfolders that cannot be listed go to
  // `errors`.
  static TKPJ5ProjectList ListProjectFiles(const Text& folder, const TKPJ5Selection& selection,
                                           std::vector<TListingError>& errors);

  // A project of the run, made when asked.
  struct TProject {
    int Index = 0;  // from 1, in the whole sorted list
    Text Path;      // full path
  };
  // The projects of the run by their place in it (from 0).
  class TProjects {
   public:
    explicit TProjects(const TKPJ5RunPlan& plan) : FPlan(plan) {}
    size_t size() const { return static_cast<size_t>(FPlan.Count()); }
    TProject operator[](int place) const { return {FPlan.Index(place), FPlan.Path(place)}; }

   private:
    const TKPJ5RunPlan& FPlan;
  };

  const Text& ProjectFolder() const { return FProjectFolder; }
  TProjects Projects() const { return TProjects(*this); }
  int Count() const { return FEnd - FFirst; }
  // The project at `place`: its index in the whole sorted list, its path relative to the
  // project folder (valid while the plan lives) and its full path.
  int Index(int place) const { return FFirst + place + 1; }
  std::string_view Relative(int place) const { return (*FList)[FFirst + place]; }
  Text Path(int place) const { return FProjectFolder + Text(Relative(place)); }
  // Whether a resumed run's journal shows the project finished.
  bool Done(int place) const { return !FDone.empty() && bool(FDone[static_cast<size_t>(place)]); }
  // Hands every finished project's record, read back from the journal, to `each` with its
  // place, in the run's order. Raises Exception (Damaged) naming the journal and the project
  // when one no longer reads back as the journal's index found it.
  void ReadDone(const std::function<void(int place, const TKPJ5ProjectRecord& record)>& each) const;
  // The projects this run processes: those without a record from the journal.
  int ToDo() const { return FToDo; }
  const std::vector<TListingError>& ListingErrors() const { return FListingErrors; }
  // The path relative to the project folder (the whole path when it lies elsewhere).
  Text RelativePath(const Text& path) const;
  const TKPJ5Selection& Selection() const { return FSelection; }

 private:
  Text FProjectFolder;
  TKPJ5Selection FSelection;
  std::vector<TListingError> FListingErrors;
  std::shared_ptr<const TKPJ5ProjectList> FList;  // the whole sorted list
  int FFirst = 0;                                 // the run's slice [FFirst, FEnd) of it
  int FEnd = 0;
  Text FJournalFile;
  std::vector<TKPJ5JournalLine> FDone;  // by place; empty when nothing is done
  int FToDo = 0;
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

// The projects of a batch run: listing, selecting and planning them; then the shard that the
// environment of the engine that started the run names.
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Report/KPJ5PathGlob.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectKind.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

// Filters while the folder is walked, so the list keeps the order in which ForEachFile hands the
// files over. `errors` is emptied first, so afterwards it tells of this walk alone.
TKPJ5ProjectList TKPJ5RunPlan::ListProjectFiles(const Text& folder, const TKPJ5Selection& selection,
                                                std::vector<TListingError>& errors) {
  using TCase = TKPJ5PathGlob::TCase;
  std::vector<TKPJ5PathGlob> only, exclude;
  for (const Text& pattern : selection.Only) only.emplace_back(pattern, TCase::AsFolderOrder);
  for (const Text& pattern : selection.Exclude) exclude.emplace_back(pattern, TCase::AsFolderOrder);
  // A set, because the lookup is made for each project file that passes the patterns, and a rerun
  // may name many paths.
  const std::set<Text> rerun(selection.RerunPaths.begin(), selection.RerunPaths.end());
  const auto matches = [](const std::vector<TKPJ5PathGlob>& globs, const Text& path) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const TKPJ5PathGlob& glob) { return glob.Matches(path); });
  };
  TKPJ5ProjectList list;
  errors.clear();
  // Each file taken or left as it is listed: no list of the full paths is ever held.
  ForEachFile(
      "*.*", folder,
      [&](const Text& file) {
        if (!IsBatchProjectFile(file)) return;
        const Text relative = RelativeProjectPath(folder, file);
        // An empty `only` lets every path through, while a match in `exclude` drops the path even
        // if `only` names it too. Once Reruns() holds, the path must also be in the rerun set, so
        // an empty set then selects nothing.
        if ((only.empty() || matches(only, relative)) && !matches(exclude, relative) &&
            (!selection.Reruns() || rerun.count(relative)))
          list.Add(relative);
      },
      &errors);
  return list;
}

TKPJ5RunPlan::TKPJ5RunPlan(const Text& projectFolder, TKPJ5RunJournal* journal)
    : FProjectFolder(IncludeTrailingPathDelimiter(projectFolder)) {
  // Must come before the listing, which filters by this selection. Without a journal the default
  // selection stays.
  if (journal) FSelection = journal->Selection();
  auto list =
      std::make_shared<TKPJ5ProjectList>(ListProjectFiles(FProjectFolder, FSelection, FListingErrors));
  // Told but not thrown: the run goes on with the projects that could be listed.
  for (const TListingError& error : FListingErrors) std::fprintf(stderr, "%s\n", error.Message.c_str());
  // Without a journal the slice is the whole list, as FFirst stays 0; a journal's plan narrows
  // both ends below.
  FEnd = list->Count();
  if (journal) {
    TKPJ5JournalPlan plan = journal->Plan(list, FProjectFolder);
    FFirst = plan.First;
    FEnd = plan.End;
    // FDone is filled only when at least one place holds a record. Done() and ReadDone() take an
    // empty FDone as nothing finished, and otherwise index it by place without a further check.
    if (std::any_of(plan.Done.begin(), plan.Done.end(),
                    [](const TKPJ5JournalLine& line) { return bool(line); })) {
      FDone = std::move(plan.Done);
      FJournalFile = journal->FileName();
    }
  }
  FList = std::move(list);
  // Needs FFirst, FEnd and FDone settled. A slice [10, 20) with three finished places gives 10 - 3
  // = 7; an empty FDone gives the full count.
  FToDo = Count() - static_cast<int>(std::count_if(FDone.begin(), FDone.end(),
                                                   [](const TKPJ5JournalLine& line) { return bool(line); }));
}

void TKPJ5RunPlan::ReadDone(
    const std::function<void(int place, const TKPJ5ProjectRecord& record)>& each) const {
  if (FDone.empty()) return;
  TKPJ5JournalReader reader(FJournalFile);
  for (int place = 0; place < Count(); ++place) {
    if (!Done(place)) continue;
    const TKPJ5ProjectRecord record = reader.End(FDone[static_cast<size_t>(place)]);
    // Guards against handing over one project's result as another's. The check is made place by
    // place, so `each` may already have received earlier records when this throws.
    if (record.Path != Relative(place))
      throw Exception(Format(KPJ5Text::DoneRecordBad, FJournalFile, Text(Relative(place)),
                             Text(KPJ5Text::JournalLineChanged)),
                      TErrorKind::Damaged);
    each(place, record);
  }
}

Text TKPJ5RunPlan::RelativePath(const Text& path) const { return RelativeProjectPath(FProjectFolder, path); }

// ---- a shard from the environment -----------------------------------------------------------

namespace {

// A variable of the environment, when it is set (an empty value is as none).
bool Variable(const char* name, Text& value) {
  // Treating an empty value as unset lets ShardFromEnvironment test index.empty() to see which
  // half of a pair is still to be read.
  return CurrentEnv().GetEnvironmentVariable(name, value) && !value.empty();
}

// The variable's value as a number from `lowest` to `highest`.
int VariableNumber(const char* name, const Text& value, int lowest, int highest) {
  int number = 0;
  if (!TryDecimalToInt(value, lowest, highest, number))
    throw Exception(Format(KPJ5Text::ShardVariableBad, Text(name), value, lowest, highest),
                    TErrorKind::Environment);
  return number;
}

// The other variable of a pair, which must be set too.
Text Partner(const char* name, const char* set) {
  // Called only for the half not yet read. The error names both variables: the one found set and
  // the one it lacks.
  Text value;
  if (!Variable(name, value))
    throw Exception(Format(KPJ5Text::ShardVariableMissing, Text(set), Text(name)), TErrorKind::Environment);
  return value;
}

// "Touches" the file the engine watches: made when missing, its time now when there.
void Touch(const Text& fileName) {
  TEnv& env = CurrentEnv();
  int error = 0;
  std::unique_ptr<TEnvFile> file = env.OpenFile(fileName, TFileMode::OpenReadWrite, error);
  if (file) {
    const std::int64_t now = env.NowMicros();
    // Splits microseconds into seconds and nanoseconds: 1500250 becomes 1 and 500250000.
    error = file->SetModified(now / 1000000, now % 1000000 * 1000);
  } else if (error == ENOENT) {
    // Only a missing file is created. Any other error from opening is kept in `error` and raised
    // below, as is a failure to create it or set its time.
    file = env.OpenFile(fileName, TFileMode::Create, error);
  }
  if (error != 0)
    throw EInOutError(Format(KPJ5Text::ShardStatusFileFailed, fileName, SystemErrorText(error)), error);
}

}  // namespace

// The first family with either variable set decides: a bad or missing value there throws and does
// not fall through to the next family. The shard returned counts from 1, whatever the engine
// counts from.
TKPJ5Shard ShardFromEnvironment(int count, Text& source) {
  constexpr int kMost = 999999999;
  // A total the environment gives must be the one the command line gave, if it gave one.
  const auto checked = [count](const char* name, const Text& value) {
    // The lower bound of 1 keeps the index ranges built from the total, such as 0 to n - 1, from
    // being empty.
    const int total = VariableNumber(name, value, 1, kMost);
    if (count > 0 && total != count)
      throw Exception(Format(KPJ5Text::ShardTotalDiffers, Text(name), total, count), TErrorKind::Environment);
    return total;
  };
  Text index, total;
  // The || stops at the index when that is set, leaving `total` empty for Partner to read. When
  // only the total is set, Partner fails on the index and throws.
  if (Variable("TEST_SHARD_INDEX", index) || Variable("TEST_TOTAL_SHARDS", total)) {
    if (index.empty()) index = Partner("TEST_SHARD_INDEX", "TEST_TOTAL_SHARDS");
    if (total.empty()) total = Partner("TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX");
    const int n = checked("TEST_TOTAL_SHARDS", total);
    const int k = VariableNumber("TEST_SHARD_INDEX", index, 0, n - 1);
    Text status;
    // Reached only after both numbers have passed, so a run refused for its values leaves the
    // status file untouched.
    if (Variable("TEST_SHARD_STATUS_FILE", status)) Touch(status);
    source = "TEST_SHARD_INDEX/TEST_TOTAL_SHARDS";
    return {k + 1, n};
  }
  if (Variable("CI_NODE_INDEX", index) || Variable("CI_NODE_TOTAL", total)) {
    if (index.empty()) index = Partner("CI_NODE_INDEX", "CI_NODE_TOTAL");
    if (total.empty()) total = Partner("CI_NODE_TOTAL", "CI_NODE_INDEX");
    const int n = checked("CI_NODE_TOTAL", total);
    source = "CI_NODE_INDEX/CI_NODE_TOTAL";
    return {VariableNumber("CI_NODE_INDEX", index, 1, n), n};
  }
  if (Variable("JOB_COMPLETION_INDEX", index)) {
    // An Indexed Job tells its index alone: the count comes from the command line.
    if (count <= 0)
      throw Exception(Format(KPJ5Text::ShardNeedsCount, Text("JOB_COMPLETION_INDEX")),
                      TErrorKind::Environment);
    source = "JOB_COMPLETION_INDEX";
    // With a count of 4, indexes 0 to 3 become shards 1 to 4; index 4 is refused.
    return {VariableNumber("JOB_COMPLETION_INDEX", index, 0, count - 1) + 1, count};
  }
  if (Variable("SLURM_ARRAY_TASK_ID", index) || Variable("SLURM_ARRAY_TASK_COUNT", total)) {
    if (index.empty()) index = Partner("SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_COUNT");
    if (total.empty()) total = Partner("SLURM_ARRAY_TASK_COUNT", "SLURM_ARRAY_TASK_ID");
    const int n = checked("SLURM_ARRAY_TASK_COUNT", total);
    // "--array=1-8" or "--array=0-30:10": the tasks from the lowest by the step.
    Text text;
    // Without a minimum or a step the tasks are taken as 0, 1, 2 and so on.
    const int lowest =
        Variable("SLURM_ARRAY_TASK_MIN", text) ? VariableNumber("SLURM_ARRAY_TASK_MIN", text, 0, kMost) : 0;
    const int step =
        Variable("SLURM_ARRAY_TASK_STEP", text) ? VariableNumber("SLURM_ARRAY_TASK_STEP", text, 1, kMost) : 1;
    // Starting the range at `lowest` keeps the subtraction below from going negative.
    const int id = VariableNumber("SLURM_ARRAY_TASK_ID", index, lowest, kMost);
    const int k = (id - lowest) / step;
    // With lowest 0, step 10 and four tasks, id 20 gives k = 2, shard 3 of 4, while id 15 leaves a
    // remainder and is refused. With lowest 1, step 1 and three tasks, id 9 gives k = 8, beyond
    // the last shard.
    if ((id - lowest) % step != 0 || k >= n)
      throw Exception(Format(KPJ5Text::ShardSlurmTaskApart, index, lowest, step, n), TErrorKind::Environment);
    source = "SLURM_ARRAY_TASK_ID/SLURM_ARRAY_TASK_COUNT";
    return {k + 1, n};
  }
  throw Exception(KPJ5Text::ShardNoVariable, TErrorKind::Environment);
}

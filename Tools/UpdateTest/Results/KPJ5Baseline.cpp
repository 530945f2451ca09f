// The change classes against the baseline.
#include "Tools/UpdateTest/Results/KPJ5Baseline.h"

namespace {

struct TChangeNames {
  TKPJ5Change Change;
  const char* Name;
  const char* Caption;
};
constexpr TChangeNames kChanges[] = {
    {TKPJ5Change::NewProblem, "new-problem", "新问题"},
    {TKPJ5Change::SameProblem, "same-problem", "老问题"},
    {TKPJ5Change::ChangedProblem, "changed-problem", "问题有变化"},
    {TKPJ5Change::Fixed, "fixed", "已修复"},
    {TKPJ5Change::NewProject, "new-project", "新工程"},
    {TKPJ5Change::Unchanged, "unchanged", "没有变化"},
};

}  // namespace

const char* ChangeName(TKPJ5Change change) {
  for (const TChangeNames& names : kChanges) {
    if (names.Change == change) return names.Name;
  }
  return "unchanged";
}

const char* ChangeCaption(TKPJ5Change change) {
  for (const TChangeNames& names : kChanges) {
    if (names.Change == change) return names.Caption;
  }
  return "没有变化";
}

TKPJ5Change ClassifyChange(const TKPJ5ProjectRecord& record, const TKPJ5EarlierProject* baseline) {
  const bool problem = IsProblemOutcome(record.Outcome);
  if (!baseline) return problem ? TKPJ5Change::NewProblem : TKPJ5Change::NewProject;
  const bool was = IsProblemOutcome(baseline->Outcome);
  if (!problem) return was ? TKPJ5Change::Fixed : TKPJ5Change::Unchanged;
  if (!was) return TKPJ5Change::NewProblem;
  const bool sameTotals =
      record.HasTotals == baseline->HasTotals &&
      (!record.HasTotals || (record.OldTotal == baseline->OldTotal && record.NewTotal == baseline->NewTotal));
  return record.Outcome == baseline->Outcome && sameTotals ? TKPJ5Change::SameProblem
                                                           : TKPJ5Change::ChangedProblem;
}

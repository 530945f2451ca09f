// The baseline of a run, an earlier run's results (KPJ5EarlierResults.h): what each project's
// record is against it, its change class.
#pragma once

#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"

// How a project of this run stands against the baseline.
enum class TKPJ5Change {
  NewProblem,      // a problem where the baseline had the project fine, or did not have it
  SameProblem,     // the same outcome, and the same totals
  ChangedProblem,  // a problem in both: another one, or totals that moved
  Fixed,           // fine now, a problem in the baseline
  NewProject,      // fine, and not in the baseline
  Unchanged,       // fine in both
};
// In the baseline only; not a class of this run's records.
inline constexpr char GoneChangeName[] = "gone";

// The class's name in the results files ("new-problem", ...) and in the product's language.
const char* ChangeName(TKPJ5Change change);
const char* ChangeCaption(TKPJ5Change change);
inline constexpr char GoneChangeCaption[] = "已消失";

// The class of `record` against its project in the baseline (none: not in it).
TKPJ5Change ClassifyChange(const TKPJ5ProjectRecord& record, const TKPJ5EarlierProject* baseline);

// The baseline of a run: the results.json of an earlier run, read back and checked as input
// like any other, and what each project's record is against it (its change class).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

// A baseline, a known-problems file or a history that a run cannot take: raised before anything
// runs, the message naming the file and what is wrong.
class EKPJ5InputRefused : public Exception {
 public:
  explicit EKPJ5InputRefused(Text message, TErrorKind kind = TErrorKind::Damaged)
      : Exception(std::move(message), kind) {}
};

// A project as the baseline has it.
struct TKPJ5BaselineProject {
  Text Path;  // relative to the project folder, its bytes (percent-escapes undone)
  TKPJ5Outcome Outcome = TKPJ5Outcome::Failed;
  bool HasTotals = false;
  double OldTotal = 0;
  double NewTotal = 0;
  Text Sha256;  // empty when the baseline does not know it
};

struct TKPJ5Baseline {
  Text FileName;  // the results.json read
  Text Start;     // its run's start
  Text ToolVersion;
  Text HostVersion;
  bool Complete = true;
  std::vector<TKPJ5BaselineProject> Projects;  // in its order, each path once
  std::vector<Text> UnlistedFolders;           // relative, with a trailing delimiter
};

// Reads the baseline at `path`: a results.json, or a report folder (its "升级报告/results.json").
// Raises EKPJ5InputRefused naming the file when it cannot be read or is no results file of ours
// (another schema, damaged or cut JSON, a project twice).
TKPJ5Baseline ReadBaseline(const Text& path);
// The same from the file's bytes.
TKPJ5Baseline ParseBaseline(std::string_view json, const Text& fileName);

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
TKPJ5Change ClassifyChange(const TKPJ5ProjectRecord& record, const TKPJ5BaselineProject* baseline);

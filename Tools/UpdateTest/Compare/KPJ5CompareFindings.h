// What the comparers find, told beside the report entries they write, so that a run can keep
// it in the project's record without reading its report back. A run records into a
// TKPJ5FindingsRecorder for the time of one project; with none in place the calls do nothing.
#pragma once

#include <cstdint>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

namespace KPJ5Findings {
// The project's totals as the totals block prints them (not recorded for a unit's own block).
void Totals(double oldTotal, double newTotal, double difference);
// A dictionary compared, and each of its old records that the new one lacks.
void Dictionary(const Text& table);
void MissingRecord(const Text& table);
void LostMacro(const Text& table, const Text& code);
void MissingTemplet(const Text& code);
// A model that could not be loaded: the project's old model, or a unit's in a unit scope.
void LoadFailure(const Text& message);

// While alive, findings belong to the unit of a tender/bid project ("KPJ_<id>").
class TUnitScope {
 public:
  explicit TUnitScope(std::int32_t unitID);
  ~TUnitScope();
  TUnitScope(const TUnitScope&) = delete;
  TUnitScope& operator=(const TUnitScope&) = delete;

 private:
  Text FPrevious;
};
}  // namespace KPJ5Findings

// Findings of one project go into `record` while the recorder lives; recorders nest, the
// innermost records. `record` must outlive it.
class TKPJ5FindingsRecorder {
 public:
  explicit TKPJ5FindingsRecorder(TKPJ5ProjectRecord& record);
  ~TKPJ5FindingsRecorder();
  TKPJ5FindingsRecorder(const TKPJ5FindingsRecorder&) = delete;
  TKPJ5FindingsRecorder& operator=(const TKPJ5FindingsRecorder&) = delete;

  // Whether a project-level load failure was recorded, and its message.
  bool LoadFailed() const { return FLoadFailed; }
  const Text& LoadFailureMessage() const { return FLoadFailureMessage; }

 private:
  friend struct TFindingsAccess;
  TKPJ5ProjectRecord& FRecord;
  TKPJ5FindingsRecorder* FOuter;
  Text FUnit;
  bool FLoadFailed = false;
  Text FLoadFailureMessage;
};

// What the comparers find, told beside the report entries they write, so that a run can keep
// it in the project's record without reading its report back. The run hands each comparer the
// findings of its project; a comparer given none keeps them in a record of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Text.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

class TKPJ5Findings {
 public:
  // Findings kept in a record of their own (Record()).
  TKPJ5Findings();
  // Findings of the project whose record is `record`, which must outlive this object and every
  // view of it.
  explicit TKPJ5Findings(TKPJ5ProjectRecord& record);

  // A view of the same findings that belong to the unit of a tender/bid project ("KPJ_<id>").
  TKPJ5Findings ForUnit(std::int32_t unitID) const;

  // The project's totals as the totals block prints them (not recorded for a unit's own block).
  void Totals(double oldTotal, double newTotal, double difference) const;
  // A dictionary compared, and each of its old records that the new one lacks.
  void Dictionary(const Text& table) const;
  void MissingRecord(const Text& table) const;
  void LostMacro(const Text& table, const Text& code) const;
  void MissingTemplet(const Text& code) const;
  // A model that could not be loaded: the project's old model, or a unit's in a unit's view.
  void LoadFailure(const Text& message) const;

  // Whether a project-level load failure was recorded, and its message.
  bool LoadFailed() const;
  const Text& LoadFailureMessage() const;
  const TKPJ5ProjectRecord& Record() const;

 private:
  struct TState;
  std::shared_ptr<TState> FState;
  Text FUnit;  // empty for the project's own model
};

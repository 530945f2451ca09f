// The comparers' findings, recorded into the project's record.
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"

#include "Tools/UpdateTest/Report/KPJ5ReportTexts.h"

// Holds what all copies and unit views of one findings object share, so an entry made through a
// view lands in the project's record. A project-level load failure is kept here, beside the
// record, while unit failures go into the record itself.
struct TKPJ5Findings::TState {
  TKPJ5ProjectRecord Own;
  // Points into this same object by default, so a copied TState would still write to the
  // original's Own.
  TKPJ5ProjectRecord* Record = &Own;
  bool LoadFailed = false;
  Text LoadFailureMessage;
};

TKPJ5Findings::TKPJ5Findings() : FState(std::make_shared<TState>()) {}

TKPJ5Findings::TKPJ5Findings(TKPJ5ProjectRecord& record) : FState(std::make_shared<TState>()) {
  FState->Record = &record;
}

TKPJ5Findings TKPJ5Findings::ForUnit(std::int32_t unitID) const {
  // The copy shares FState and differs only in FUnit; calling this on a view replaces the unit.
  TKPJ5Findings view = *this;
  view.FUnit = Format(kUnitName, unitID);
  return view;
}

void TKPJ5Findings::Totals(double oldTotal, double newTotal, double difference) const {
  // Unit comparers report totals too, and would otherwise overwrite the project's.
  if (!FUnit.empty()) return;
  TKPJ5ProjectRecord& record = *FState->Record;
  record.HasTotals = true;
  record.OldTotal = oldTotal;
  record.NewTotal = newTotal;
  record.Difference = difference;
}

void TKPJ5Findings::Dictionary(const Text& table) const {
  TKPJ5ProjectRecord& record = *FState->Record;
  for (const TKPJ5DictionaryFinding& finding : record.Dictionaries) {
    // Keeps one entry per unit and table. Two missing records followed by a Dictionary call leave
    // a single entry with Missing at 2, not a second one with 0.
    if (finding.Unit == FUnit && finding.Table == table) return;
  }
  record.Dictionaries.push_back({FUnit, table, 0});
}

void TKPJ5Findings::MissingRecord(const Text& table) const {
  Dictionary(table);
  for (TKPJ5DictionaryFinding& finding : FState->Record->Dictionaries) {
    if (finding.Unit == FUnit && finding.Table == table) ++finding.Missing;
  }
}

void TKPJ5Findings::LostMacro(const Text& table, const Text& code) const {
  FState->Record->LostMacros.push_back({FUnit, table, code});
}

void TKPJ5Findings::MissingTemplet(const Text& code) const {
  FState->Record->MissingTemplets.push_back({FUnit, code});
}

void TKPJ5Findings::LoadFailure(const Text& message) const {
  if (!FUnit.empty()) {
    FState->Record->UnitFailures.push_back({FUnit, message});
  } else if (!FState->LoadFailed) {
    // The first project-level failure wins; later messages are dropped.
    FState->LoadFailed = true;
    FState->LoadFailureMessage = message;
  }
}

bool TKPJ5Findings::LoadFailed() const { return FState->LoadFailed; }
const Text& TKPJ5Findings::LoadFailureMessage() const { return FState->LoadFailureMessage; }
const TKPJ5ProjectRecord& TKPJ5Findings::Record() const { return *FState->Record; }

// The comparers' findings, recorded into the current project's record. The tool runs on one
// thread, so the current recorder is a plain pointer.
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"

#include "Tools/UpdateTest/Report/KPJ5ReportTexts.h"

namespace {
TKPJ5FindingsRecorder* gCurrent = nullptr;
}  // namespace

struct TFindingsAccess {
  static TKPJ5FindingsRecorder* Current() { return gCurrent; }
  static TKPJ5ProjectRecord& Record(TKPJ5FindingsRecorder& r) { return r.FRecord; }
  static Text& Unit(TKPJ5FindingsRecorder& r) { return r.FUnit; }
  static void LoadFailed(TKPJ5FindingsRecorder& r, const Text& message) {
    if (r.FLoadFailed) return;
    r.FLoadFailed = true;
    r.FLoadFailureMessage = message;
  }
};

TKPJ5FindingsRecorder::TKPJ5FindingsRecorder(TKPJ5ProjectRecord& record) : FRecord(record), FOuter(gCurrent) {
  gCurrent = this;
}

TKPJ5FindingsRecorder::~TKPJ5FindingsRecorder() { gCurrent = FOuter; }

namespace KPJ5Findings {

void Totals(double oldTotal, double newTotal, double difference) {
  TKPJ5FindingsRecorder* current = TFindingsAccess::Current();
  if (!current || !TFindingsAccess::Unit(*current).empty()) return;
  TKPJ5ProjectRecord& record = TFindingsAccess::Record(*current);
  record.HasTotals = true;
  record.OldTotal = oldTotal;
  record.NewTotal = newTotal;
  record.Difference = difference;
}

void Dictionary(const Text& table) {
  TKPJ5FindingsRecorder* current = TFindingsAccess::Current();
  if (!current) return;
  TKPJ5ProjectRecord& record = TFindingsAccess::Record(*current);
  const Text& unit = TFindingsAccess::Unit(*current);
  for (const TKPJ5DictionaryFinding& finding : record.Dictionaries) {
    if (finding.Unit == unit && finding.Table == table) return;
  }
  record.Dictionaries.push_back({unit, table, 0});
}

void MissingRecord(const Text& table) {
  TKPJ5FindingsRecorder* current = TFindingsAccess::Current();
  if (!current) return;
  Dictionary(table);
  TKPJ5ProjectRecord& record = TFindingsAccess::Record(*current);
  const Text& unit = TFindingsAccess::Unit(*current);
  for (TKPJ5DictionaryFinding& finding : record.Dictionaries) {
    if (finding.Unit == unit && finding.Table == table) ++finding.Missing;
  }
}

void LostMacro(const Text& table, const Text& code) {
  TKPJ5FindingsRecorder* current = TFindingsAccess::Current();
  if (!current) return;
  TFindingsAccess::Record(*current).LostMacros.push_back({TFindingsAccess::Unit(*current), table, code});
}

void MissingTemplet(const Text& code) {
  TKPJ5FindingsRecorder* current = TFindingsAccess::Current();
  if (!current) return;
  TFindingsAccess::Record(*current).MissingTemplets.push_back({TFindingsAccess::Unit(*current), code});
}

void LoadFailure(const Text& message) {
  TKPJ5FindingsRecorder* current = TFindingsAccess::Current();
  if (!current) return;
  const Text& unit = TFindingsAccess::Unit(*current);
  if (unit.empty()) {
    TFindingsAccess::LoadFailed(*current, message);
  } else {
    TFindingsAccess::Record(*current).UnitFailures.push_back({unit, message});
  }
}

TUnitScope::TUnitScope(std::int32_t unitID) {
  TKPJ5FindingsRecorder* current = TFindingsAccess::Current();
  if (!current) return;
  FPrevious = TFindingsAccess::Unit(*current);
  TFindingsAccess::Unit(*current) = Format(kUnitName, unitID);
}

TUnitScope::~TUnitScope() {
  if (TKPJ5FindingsRecorder* current = TFindingsAccess::Current())
    TFindingsAccess::Unit(*current) = FPrevious;
}

}  // namespace KPJ5Findings

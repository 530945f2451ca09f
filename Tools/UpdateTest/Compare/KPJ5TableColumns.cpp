// Reading fields of every record of a table at once.
#include "Tools/UpdateTest/Compare/KPJ5TableColumns.h"

// Reads the IDs and the named fields of a table's records into parallel columns, in one call if
// the engine offers IRDMTableColumns and otherwise record by record.
TRDMColumns ReadTableColumns(const ComPtr<IRDMTable>& table, const std::vector<Text>& fieldNames) {
  if (const ComPtr<IRDMTableColumns> columns = Supports<IRDMTableColumns>(table)) {
    return columns->ReadColumns(fieldNames);
  }
  // An engine without it: the walk the query stands for.
  TRDMColumns result;
  // Sized before the walk, so an empty table still yields one empty column per field.
  result.Texts.resize(fieldNames.size());
  result.Found.resize(fieldNames.size());
  const std::int32_t count = table->RecordCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const ComPtr<IRDMRecord> record = table->GetRecord(i);
    if (!record) continue;
    result.IDs.push_back(record->GetID());
    for (size_t k = 0; k < fieldNames.size(); ++k) {
      const Text& name = fieldNames[k];
      const size_t dot = name.find('.');
      ComPtr<IRDMRecord> source = record;
      if (dot != Text::npos) {
        const ComPtr<IRDMFieldValue> reference = record->GetFieldValue(name.substr(0, dot));
        // For "GrossRateTempletID.Code" this follows the reference in GrossRateTempletID, and Code
        // is then read from the record it leads to.
        source = reference ? reference->ReferencedRecord() : nullptr;
      }
      // A missing reference still adds a row, keeping the columns aligned; Found tells it from an
      // empty text.
      result.Found[k].push_back(static_cast<bool>(source));
      result.Texts[k].push_back(source ? source->AsString(dot == Text::npos ? name : name.substr(dot + 1))
                                       : Text());
    }
  }
  return result;
}

// In-memory lookups of a field's values.
#include "Engine/ModelLookup.h"

#include <cmath>

namespace {

// The stored value as the number a 32-bit integer probe can equal (SQLite compares an integer
// with a double by value); false for a value no integer equals.
bool NumericKey(const TStatement& row, int column, std::int64_t& key) {
  switch (row.ColumnType(column)) {
    case SQLITE_INTEGER:
      key = row.ColumnInt(column);
      return true;
    case SQLITE_FLOAT: {
      const double value = row.ColumnFloat(column);
      if (!(value >= -9.0e18 && value <= 9.0e18) || value != std::trunc(value)) return false;
      key = static_cast<std::int64_t>(value);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

TValueLookup::TValueLookup(TSQLiteDb& db, const TSchemaMeta& schema, const TFieldMeta& field)
    : FNumeric(field.Type != TRDMFieldType::String), FOwned(schema.IsSubTable()) {
  const Text owner = FOwned ? Text(", ") + QuoteName(RDMOwnerColumn) : Text();
  TStatement rows(db.Handle(), "SELECT " + QuoteName(RDMIdColumn) + owner + ", " + QuoteName(field.Name) +
                                   " FROM " + QuoteName(schema.Name) + " ORDER BY " + QuoteName(RDMIdColumn));
  const int valueColumn = FOwned ? 2 : 1;
  while (rows.Step()) {
    std::int64_t ownerKey = 0;
    if (FOwned && !NumericKey(rows, 1, ownerKey)) continue;  // no owner record has that ID
    const auto id = static_cast<std::int32_t>(rows.ColumnInt(0));
    // Only the values SQLite would find equal to a probe go in; the first record of a value
    // stays, so that the lowest ID answers.
    if (FNumeric) {
      std::int64_t value = 0;
      if (NumericKey(rows, valueColumn, value)) FNumbers.emplace(TKey<std::int64_t>{ownerKey, value}, id);
    } else if (rows.ColumnType(valueColumn) == SQLITE_TEXT) {
      FTexts.emplace(TKey<Text>{ownerKey, rows.ColumnText(valueColumn)}, id);
    }
  }
}

bool TValueLookup::Find(std::int64_t owner, std::int32_t probe, std::int32_t& id) const {
  if (!FOwned) owner = 0;
  if (!FNumeric) return Find(owner, IntToStr(probe), id);  // SQLite compares it as its text
  const auto found = FNumbers.find({owner, probe});
  if (found == FNumbers.end()) return false;
  id = found->second;
  return true;
}

bool TValueLookup::Find(std::int64_t owner, const Text& probe, std::int32_t& id) const {
  if (!FOwned) owner = 0;
  if (FNumeric) return false;  // not answered here (Answers)
  const auto found = FTexts.find({owner, probe});
  if (found == FTexts.end()) return false;
  id = found->second;
  return true;
}

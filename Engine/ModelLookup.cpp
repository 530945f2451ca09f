// In-memory lookups of a model's records.
#include "Engine/ModelLookup.h"

#include <algorithm>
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

template <class T>
void TValueLookup::TValues<T>::Add(bool owned, std::int64_t owner, T value, std::int32_t id) {
  // Rows come in ID order: the first of a value is the one that answers.
  if (owned) {
    ByOwner[owner].emplace_back(std::move(value), id);
  } else {
    Table.emplace(std::move(value), id);
  }
}

template <class T>
void TValueLookup::TValues<T>::Seal(bool owned) {
  if (!owned) return;
  for (auto& [owner, values] : ByOwner) {
    std::stable_sort(values.begin(), values.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

template <class T>
bool TValueLookup::TValues<T>::Find(bool owned, std::int64_t owner, const T& probe, std::int32_t& id) const {
  if (!owned) {
    const auto found = Table.find(probe);
    if (found == Table.end()) return false;
    id = found->second;
    return true;
  }
  const auto group = ByOwner.find(owner);
  if (group == ByOwner.end()) return false;
  const auto& values = group->second;
  const auto found = std::lower_bound(values.begin(), values.end(), probe,
                                      [](const auto& entry, const T& value) { return entry.first < value; });
  if (found == values.end() || found->first != probe) return false;
  id = found->second;
  return true;
}

TValueLookup::TValueLookup(TSQLiteDb& db, const TSchemaMeta& schema, const TFieldMeta& field)
    : FNumeric(field.Type != TRDMFieldType::String), FOwned(schema.IsSubTable()) {
  if (!FOwned) {
    TStatement count(db.Handle(), "SELECT count(*) FROM " + QuoteName(schema.Name));
    const auto records = count.Step() ? static_cast<size_t>(count.ColumnInt(0)) : 0;
    if (FNumeric) {
      FNumbers.Table.reserve(records);
    } else {
      FTexts.Table.reserve(records);
    }
  }
  const Text owner = FOwned ? Text(", ") + QuoteName(RDMOwnerColumn) : Text();
  TStatement rows(db.Handle(), "SELECT " + QuoteName(RDMIdColumn) + owner + ", " + QuoteName(field.Name) +
                                   " FROM " + QuoteName(schema.Name) + " ORDER BY " + QuoteName(RDMIdColumn));
  const int valueColumn = FOwned ? 2 : 1;
  while (rows.Step()) {
    std::int64_t ownerKey = 0;
    if (FOwned && !NumericKey(rows, 1, ownerKey)) continue;  // no owner record has that ID
    const auto id = static_cast<std::int32_t>(rows.ColumnInt(0));
    // Only the values SQLite would find equal to a probe go in.
    if (FNumeric) {
      std::int64_t value = 0;
      if (NumericKey(rows, valueColumn, value)) FNumbers.Add(FOwned, ownerKey, value, id);
    } else if (rows.ColumnType(valueColumn) == SQLITE_TEXT) {
      FTexts.Add(FOwned, ownerKey, rows.ColumnText(valueColumn), id);
    }
  }
  FNumbers.Seal(FOwned);
  FTexts.Seal(FOwned);
}

bool TValueLookup::Find(std::int64_t owner, std::int32_t probe, std::int32_t& id) const {
  if (!FNumeric) return Find(owner, IntToStr(probe), id);  // SQLite compares it as its text
  return FNumbers.Find(FOwned, owner, probe, id);
}

bool TValueLookup::Find(std::int64_t owner, const Text& probe, std::int32_t& id) const {
  if (FNumeric) return false;  // not answered here (Answers)
  return FTexts.Find(FOwned, owner, probe, id);
}

TDetailIndex::TDetailIndex(TSQLiteDb& db, const TSchemaMeta& subTable) {
  TStatement rows(db.Handle(), "SELECT " + QuoteName(RDMOwnerColumn) + ", " + QuoteName(RDMIdColumn) +
                                   " FROM " + QuoteName(subTable.Name) + " ORDER BY " +
                                   QuoteName(RDMIdColumn));
  while (rows.Step()) {
    std::int64_t owner = 0;
    // As "rdm_owner = owner" compares: an owner no integer equals belongs to no record.
    if (NumericKey(rows, 0, owner)) FByOwner[owner].push_back(static_cast<std::int32_t>(rows.ColumnInt(1)));
  }
}

const std::vector<std::int32_t>& TDetailIndex::IdsOf(std::int64_t owner) const {
  static const std::vector<std::int32_t> kNone;
  const auto found = FByOwner.find(owner);
  return found == FByOwner.end() ? kNone : found->second;
}

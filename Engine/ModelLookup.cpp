// In-memory lookups of a model's records.
#include "Engine/ModelLookup.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>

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

namespace {

// By value, then by ID: the order a stable sort by value keeps for rows added in ID order, got
// without the stable sort's buffer.
template <class T>
bool KeyLess(const std::pair<T, std::int32_t>& a, const std::pair<T, std::int32_t>& b) {
  return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
}

// Sorts numbers by value, keeping entries of equal value in the order they came (by ID): a
// radix sort, linear in the entries (one counting pass per byte of the values in which they
// differ), where a comparison sort's cost grows faster than the table.
void SortByValueStable(std::vector<std::pair<std::int64_t, std::int32_t>>& entries) {
  using TEntry = std::pair<std::int64_t, std::int32_t>;
  // The values as unsigned numbers of the same order: the sign bit flipped.
  const auto digitOf = [](const TEntry& entry, int shift) {
    return static_cast<size_t>(
        ((static_cast<std::uint64_t>(entry.first) ^ (std::uint64_t{1} << 63)) >> shift) & 0xFF);
  };
  std::vector<TEntry> buffer(entries.size());
  for (int shift = 0; shift < 64; shift += 8) {
    size_t counts[256] = {};
    for (const TEntry& entry : entries) ++counts[digitOf(entry, shift)];
    if (counts[digitOf(entries.front(), shift)] == entries.size()) continue;  // one digit for all
    size_t next = 0;
    for (size_t& count : counts) {
      const size_t start = next;
      next += count;
      count = start;
    }
    for (const TEntry& entry : entries) buffer[counts[digitOf(entry, shift)]++] = entry;
    entries.swap(buffer);
  }
}

// The first entry of `sorted` whose key is not less than `probe`, searched outwards from `from`
// by doubling steps and then halving: a few steps when the probe is near the last one.
template <class T>
size_t GallopTo(const std::vector<std::pair<T, std::int32_t>>& sorted, size_t from, const T& probe) {
  const size_t n = sorted.size();
  if (n == 0) return 0;
  from = std::min(from, n - 1);
  size_t low = 0;
  size_t high = n;
  if (sorted[from].first < probe) {
    size_t step = 1;
    low = from + 1;
    while (from + step < n && sorted[from + step].first < probe) {
      low = from + step + 1;
      step *= 2;
    }
    high = std::min(n, from + step + 1);
  } else {
    size_t step = 1;
    high = from + 1;
    while (step <= from && !(sorted[from - step].first < probe)) {
      high = from - step + 1;
      step *= 2;
    }
    low = step <= from ? from - step : 0;
  }
  return static_cast<size_t>(
      std::lower_bound(sorted.begin() + static_cast<std::ptrdiff_t>(low),
                       sorted.begin() + static_cast<std::ptrdiff_t>(high), probe,
                       [](const auto& entry, const T& value) { return entry.first < value; }) -
      sorted.begin());
}

// Lays out entries that arrive tagged with their owner so that each owner's entries stand side
// by side, in the order they arrived; `owners` gets each owner's part. Linear: one counting pass.
// An owner's entries mostly arrive together: its range is looked up again only when the owner
// changes.
template <class Entry>
void GroupByOwner(std::vector<std::pair<std::int64_t, Entry>>& arriving, std::vector<Entry>& grouped,
                  TOwnerRanges& owners) {
  owners.Clear();
  auto& ranges = owners.Ranges();
  std::int64_t lastOwner = 0;
  std::pair<size_t, size_t>* last = nullptr;  // the range of lastOwner, if any
  const auto rangeOf = [&](std::int64_t owner) -> std::pair<size_t, size_t>& {
    if (!last || owner != lastOwner) {
      last = &ranges[owner];
      lastOwner = owner;
    }
    return *last;
  };
  for (const auto& [owner, entry] : arriving) ++rangeOf(owner).second;  // counts first
  size_t next = 0;
  for (auto& [owner, range] : ranges) {
    range.first = next;
    next += range.second;
    range.second = range.first;  // the fill position, the end once filled
  }
  grouped.resize(arriving.size());
  last = nullptr;
  for (auto& [owner, entry] : arriving) grouped[rangeOf(owner).second++] = std::move(entry);
  arriving.clear();
  arriving.shrink_to_fit();
}

}  // namespace

void TValueLookup::TNumbers::Add(bool owned, std::int64_t owner, std::int64_t value, std::int32_t id) {
  // Rows come in ID order: the first of a value is the one that answers.
  if (owned) {
    Arriving.emplace_back(owner, std::make_pair(value, id));
  } else {
    Sorted.emplace_back(value, id);
  }
}

void TValueLookup::TNumbers::Seal(bool owned) {
  if (!owned) {
    // IDs and keys often rise together: then the values are sorted already.
    if (!Sorted.empty() && !std::is_sorted(Sorted.begin(), Sorted.end(), KeyLess<std::int64_t>))
      SortByValueStable(Sorted);
    return;
  }
  GroupByOwner(Arriving, Owned, OwnerRange);
  for (const auto& [owner, range] : OwnerRange.Ranges()) {
    std::sort(Owned.begin() + static_cast<std::ptrdiff_t>(range.first),
              Owned.begin() + static_cast<std::ptrdiff_t>(range.second), KeyLess<std::int64_t>);
  }
}

bool TValueLookup::TNumbers::Find(bool owned, std::int64_t owner, std::int64_t probe,
                                  std::int32_t& id) const {
  if (!owned) {
    const size_t at = GallopTo(Sorted, Cursor, probe);
    if (at < Sorted.size()) Cursor = at;
    if (at == Sorted.size() || Sorted[at].first != probe) return false;
    id = Sorted[at].second;
    return true;
  }
  const TOwnerRanges::TRange* range = OwnerRange.Of(owner);
  if (!range) return false;
  const auto begin = Owned.begin() + static_cast<std::ptrdiff_t>(range->first);
  const auto end = Owned.begin() + static_cast<std::ptrdiff_t>(range->second);
  const auto found = std::lower_bound(
      begin, end, probe, [](const auto& entry, std::int64_t value) { return entry.first < value; });
  if (found == end || found->first != probe) return false;
  id = found->second;
  return true;
}

size_t TValueLookup::TTexts::SlotOf(std::string_view text, size_t hash) const {
  return FSlots.Slot(hash, [&](std::uint32_t at) {
    const TEntry& entry = FEntries[at];
    return entry.Hash == hash && TextOf(entry) == text;
  });
}

void TValueLookup::TTexts::Reserve(size_t count) {
  FEntries.reserve(count);
  FSlots.Reserve(count, [this](std::uint32_t at) { return FEntries[at].Hash; });
}

void TValueLookup::TTexts::Add(std::int64_t owner, std::string_view text, std::int32_t id) {
  // Records have 32-bit IDs and SQLite's texts stay below 2 GB: 32-bit positions and lengths hold.
  const TEntry entry{FBytes.size(), static_cast<std::uint32_t>(text.size()), id, 0};
  if (FOwned) {
    FArriving.emplace_back(owner, entry);
    FBytes.append(text);
    return;
  }
  FSlots.Reserve(FEntries.size() + 1, [this](std::uint32_t at) { return FEntries[at].Hash; });
  const size_t hash = std::hash<std::string_view>()(text);
  const size_t slot = SlotOf(text, hash);
  if (FSlots.At(slot) != THashSlots::None) return;  // a lower ID has the text already
  FEntries.push_back(entry);
  FEntries.back().Hash = hash;
  FBytes.append(text);
  FSlots.Place(slot, static_cast<std::uint32_t>(FEntries.size() - 1));
}

void TValueLookup::TTexts::Seal() {
  if (!FOwned) return;
  GroupByOwner(FArriving, FEntries, FOwnerRange);
  const auto less = [this](const TEntry& a, const TEntry& b) {
    const int order = TextOf(a).compare(TextOf(b));
    return order < 0 || (order == 0 && a.Id < b.Id);
  };
  for (const auto& [owner, range] : FOwnerRange.Ranges()) {
    std::sort(FEntries.begin() + static_cast<std::ptrdiff_t>(range.first),
              FEntries.begin() + static_cast<std::ptrdiff_t>(range.second), less);
  }
}

bool TValueLookup::TTexts::Find(std::int64_t owner, std::string_view text, std::int32_t& id) const {
  if (!FOwned) {
    if (FSlots.Empty()) return false;
    const std::uint32_t at = FSlots.At(SlotOf(text, std::hash<std::string_view>()(text)));
    if (at == THashSlots::None) return false;
    id = FEntries[at].Id;
    return true;
  }
  const TOwnerRanges::TRange* range = FOwnerRange.Of(owner);
  if (!range) return false;
  const auto begin = FEntries.begin() + static_cast<std::ptrdiff_t>(range->first);
  const auto end = FEntries.begin() + static_cast<std::ptrdiff_t>(range->second);
  const auto found = std::lower_bound(begin, end, text, [this](const TEntry& entry, std::string_view value) {
    return TextOf(entry) < value;
  });
  if (found == end || TextOf(*found) != text) return false;
  id = found->Id;
  return true;
}

TValueLookup::TValueLookup(TSQLiteDb& db, const TSchemaMeta& schema, const TFieldMeta& field, TPassIds* seen)
    : FNumeric(field.Type != TRDMFieldType::String), FOwned(schema.IsSubTable()) {
  if (!FOwned) {
    TStatement count(db.Handle(), "SELECT count(*) FROM " + QuoteName(schema.Name));
    const auto records = count.Step() ? static_cast<size_t>(count.ColumnInt(0)) : 0;
    if (FNumeric) {
      FNumbers.Sorted.reserve(records);
    } else {
      FTexts.Reserve(records);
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
    if (seen && FOwned) seen->OwnerIds.emplace_back(ownerKey, id);
    if (seen && !FOwned) seen->Ids.push_back(id);
    // Only the values SQLite would find equal to a probe go in.
    if (FNumeric) {
      std::int64_t value = 0;
      if (NumericKey(rows, valueColumn, value)) FNumbers.Add(FOwned, ownerKey, value, id);
    } else if (rows.ColumnType(valueColumn) == SQLITE_TEXT) {
      FTexts.Add(ownerKey, rows.ColumnView(valueColumn), id);
    }
  }
  FNumbers.Seal(FOwned);
  FTexts.Seal();
}

bool TValueLookup::Find(std::int64_t owner, std::int32_t probe, std::int32_t& id) const {
  if (!FNumeric) return Find(owner, IntToStr(probe), id);  // SQLite compares it as its text
  return FNumbers.Find(FOwned, owner, probe, id);
}

bool TValueLookup::Find(std::int64_t owner, const Text& probe, std::int32_t& id) const {
  if (FNumeric) return false;  // not answered here (Answers)
  return FTexts.Find(owner, probe, id);
}

TDetailIndex::TDetailIndex(TSQLiteDb& db, const TSchemaMeta& subTable) {
  TStatement rows(db.Handle(), "SELECT " + QuoteName(RDMOwnerColumn) + ", " + QuoteName(RDMIdColumn) +
                                   " FROM " + QuoteName(subTable.Name) + " ORDER BY " +
                                   QuoteName(RDMIdColumn));
  std::vector<std::pair<std::int64_t, std::int32_t>> arriving;  // owner, ID, in ID order
  while (rows.Step()) {
    std::int64_t owner = 0;
    // As "rdm_owner = owner" compares: an owner no integer equals belongs to no record.
    if (NumericKey(rows, 0, owner))
      arriving.emplace_back(owner, static_cast<std::int32_t>(rows.ColumnInt(1)));
  }
  GroupByOwner(arriving, FIds, FByOwner);
}

TDetailIndex::TDetailIndex(std::vector<std::pair<std::int64_t, std::int32_t>> ownerIds) {
  GroupByOwner(ownerIds, FIds, FByOwner);
}

std::vector<std::int32_t> TDetailIndex::IdsOf(std::int64_t owner) const {
  const TOwnerRanges::TRange* range = FByOwner.Of(owner);
  if (!range) return {};
  return std::vector<std::int32_t>(FIds.begin() + static_cast<std::ptrdiff_t>(range->first),
                                   FIds.begin() + static_cast<std::ptrdiff_t>(range->second));
}

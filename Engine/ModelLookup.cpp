// In-memory lookups of a model's records.
#include "Engine/ModelLookup.h"

#include <algorithm>
#include <climits>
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

// By value, then by ID: the order a stable sort by value keeps for rows added in ID order.
template <class T>
bool KeyLess(const std::pair<T, std::int32_t>& a, const std::pair<T, std::int32_t>& b) {
  return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
}

// Sorts entries by their integer key, keeping entries of equal key in the order they came: a
// radix sort, linear in the entries, where a comparison sort's cost grows faster than the
// table. The keys are counted from the least of them, so that there is one counting pass per
// byte of the span between the least and the greatest key, and none for a byte in which all
// keys agree.
template <class Key, class Entry>
void SortByKeyStable(std::vector<std::pair<Key, Entry>>& entries) {
  using TKeyed = std::pair<Key, Entry>;
  if (entries.size() < 2) return;
  // The keys as unsigned numbers of the same order: the sign bit flipped.
  const auto unsignedOf = [](const TKeyed& entry) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.first)) ^ (std::uint64_t{1} << 63);
  };
  std::uint64_t least = unsignedOf(entries.front());
  std::uint64_t span = 0;
  for (const TKeyed& entry : entries) {
    const std::uint64_t key = unsignedOf(entry);
    if (key < least) {
      span += least - key;
      least = key;
    } else if (key - least > span) {
      span = key - least;
    }
  }
  const auto digitOf = [&](const TKeyed& entry, int shift) {
    return static_cast<size_t>(((unsignedOf(entry) - least) >> shift) & 0xFF);
  };
  std::vector<TKeyed> buffer(entries.size());
  for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += 8) {
    size_t counts[256] = {};
    for (const TKeyed& entry : entries) ++counts[digitOf(entry, shift)];
    if (counts[digitOf(entries.front(), shift)] == entries.size()) continue;  // one digit for all
    size_t next = 0;
    for (size_t& count : counts) {
      const size_t start = next;
      next += count;
      count = start;
    }
    for (TKeyed& entry : entries) buffer[counts[digitOf(entry, shift)]++] = std::move(entry);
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

// A number's hash for the slots of an owner's part (a multiplicative mix: keys of a part are
// often consecutive numbers, which the low bits of the key alone would crowd together).
size_t NumberHash(std::int32_t value) {
  std::uint64_t x = static_cast<std::uint32_t>(value);
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}

}  // namespace

template <class Entry>
void TOwnerList<Entry>::Add(std::int64_t owner, Entry entry) {
  if (FOwnerOf.empty()) {
    if (FOwners.empty() || owner > FOwners.back()) {
      FOwners.push_back(owner);
      FStarts.push_back(FEntries.size());
    } else if (owner < FOwners.back()) {
      // The first entry out of order: from here on each entry's owner is kept.
      FOwnerOf.reserve(FEntries.capacity());
      for (size_t rank = 0; rank < FOwners.size(); ++rank) {
        const size_t end = rank + 1 < FOwners.size() ? FStarts[rank + 1] : FEntries.size();
        FOwnerOf.insert(FOwnerOf.end(), end - FStarts[rank], FOwners[rank]);
      }
    }
  }
  if (!FOwnerOf.empty()) FOwnerOf.push_back(owner);
  FEntries.push_back(std::move(entry));
}

template <class Entry>
void TOwnerList<Entry>::Seal() {
  FCursor = 0;
  if (FOwnerOf.empty()) {
    FStarts.push_back(FEntries.size());
    return;
  }
  // Each entry's position under its owner, sorted by owner, the positions of one owner in the
  // order they came.
  std::vector<std::pair<std::int64_t, std::uint32_t>> order(FEntries.size());
  for (size_t at = 0; at < order.size(); ++at) order[at] = {FOwnerOf[at], static_cast<std::uint32_t>(at)};
  FOwnerOf.clear();
  FOwnerOf.shrink_to_fit();
  SortByKeyStable(order);
  std::vector<Entry> grouped;
  grouped.reserve(FEntries.size());
  FOwners.clear();
  FStarts.clear();
  for (size_t at = 0; at < order.size(); ++at) {
    if (at == 0 || order[at].first != order[at - 1].first) {
      FOwners.push_back(order[at].first);
      FStarts.push_back(at);
    }
    grouped.push_back(std::move(FEntries[order[at].second]));
  }
  FStarts.push_back(grouped.size());
  FEntries.swap(grouped);
}

size_t TOwnerSlots::SlotsFor(size_t entries) {
  size_t slots = 16;
  while (slots < 2 * entries) slots *= 2;
  return slots;
}

template <class List, class HashOf, class Same>
void TOwnerSlots::Build(const List& list, const HashOf& hashOf, const Same& same) {
  FSlots.clear();
  FBase.assign(list.Count(), Text::npos);
  for (size_t rank = 0; rank < list.Count(); ++rank) {
    const auto [first, last] = list.Part(rank);
    if (last - first <= Scanned) continue;
    const size_t base = FSlots.size();
    const size_t mask = SlotsFor(last - first) - 1;
    FBase[rank] = base;
    FSlots.resize(base + mask + 1, 0);
    // In ID order: a key's first entry takes its slot, the later ones are left out.
    for (size_t at = first; at < last; ++at) {
      for (size_t slot = hashOf(at) & mask;; slot = (slot + 1) & mask) {
        std::uint32_t& taken = FSlots[base + slot];
        if (taken == 0) {
          taken = static_cast<std::uint32_t>(at - first + 1);
          break;
        }
        if (same(first + taken - 1, at)) break;
      }
    }
  }
}

template <class List, class Matches>
size_t TOwnerSlots::Find(const List& list, size_t rank, size_t hash, const Matches& matches) const {
  const auto [first, last] = list.Part(rank);
  if (FBase[rank] == Text::npos) {
    for (size_t at = first; at < last; ++at) {
      if (matches(at)) return at;
    }
    return Text::npos;
  }
  const size_t mask = SlotsFor(last - first) - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t taken = FSlots[FBase[rank] + slot];
    if (taken == 0) return Text::npos;
    if (matches(first + taken - 1)) return first + taken - 1;
  }
}

void TValueLookup::TNumbers::Add(bool owned, std::int64_t owner, std::int64_t value, std::int32_t id) {
  // Probes are 32-bit integers: a value beyond them equals none.
  if (value < INT32_MIN || value > INT32_MAX) return;
  // Rows come in ID order: the first of a value is the one that answers.
  const auto key = static_cast<std::int32_t>(value);
  if (owned) {
    Owned.Add(owner, {key, id});
  } else {
    Sorted.emplace_back(key, id);
  }
}

void TValueLookup::TNumbers::Seal(bool owned) {
  if (!owned) {
    // IDs and keys often rise together: then the values are sorted already.
    if (!Sorted.empty() && !std::is_sorted(Sorted.begin(), Sorted.end(), KeyLess<std::int32_t>))
      SortByKeyStable(Sorted);
    return;
  }
  Owned.Seal();
  OwnerSlots.Build(
      Owned, [this](size_t at) { return NumberHash(Owned[at].first); },
      [this](size_t a, size_t b) { return Owned[a].first == Owned[b].first; });
}

bool TValueLookup::TNumbers::Find(bool owned, std::int64_t owner, std::int32_t probe,
                                  std::int32_t& id) const {
  if (!owned) {
    const size_t at = GallopTo(Sorted, Cursor, probe);
    if (at < Sorted.size()) Cursor = at;
    if (at == Sorted.size() || Sorted[at].first != probe) return false;
    id = Sorted[at].second;
    return true;
  }
  const size_t rank = Owned.RankOf(owner);
  if (rank == Text::npos) return false;
  const size_t hash = OwnerSlots.HashNeeded(rank) ? NumberHash(probe) : 0;
  const size_t at =
      OwnerSlots.Find(Owned, rank, hash, [&](size_t entry) { return Owned[entry].first == probe; });
  if (at == Text::npos) return false;
  id = Owned[at].second;
  return true;
}

size_t TValueLookup::TTexts::SlotOf(std::string_view text, size_t hash) const {
  return FSlots.Slot(hash,
                     [&](std::uint32_t at) { return FHashes[at] == hash && TextOf(FEntries[at]) == text; });
}

void TValueLookup::TTexts::Reserve(size_t count) {
  FEntries.reserve(count);
  FHashes.reserve(count);
  FSlots.Reserve(count, [this](std::uint32_t at) { return FHashes[at]; });
}

void TValueLookup::TTexts::Add(std::int64_t owner, std::string_view text, std::int32_t id) {
  // Records have 32-bit IDs and SQLite's texts stay below 2 GB: 32-bit positions and lengths hold.
  const TEntry entry{FBytes.size(), static_cast<std::uint32_t>(text.size()), id};
  if (FOwned) {
    FByOwner.Add(owner, entry);
    FBytes.append(text);
    return;
  }
  FSlots.Reserve(FEntries.size() + 1, [this](std::uint32_t at) { return FHashes[at]; });
  const size_t hash = std::hash<std::string_view>()(text);
  const size_t slot = SlotOf(text, hash);
  if (FSlots.At(slot) != THashSlots::None) return;  // a lower ID has the text already
  FEntries.push_back(entry);
  FHashes.push_back(hash);
  FBytes.append(text);
  FSlots.Place(slot, static_cast<std::uint32_t>(FEntries.size() - 1));
}

void TValueLookup::TTexts::Seal() {
  if (!FOwned) return;
  FByOwner.Seal();
  FOwnerSlots.Build(
      FByOwner, [this](size_t at) { return std::hash<std::string_view>()(TextOf(FByOwner[at])); },
      [this](size_t a, size_t b) { return TextOf(FByOwner[a]) == TextOf(FByOwner[b]); });
}

bool TValueLookup::TTexts::Find(std::int64_t owner, std::string_view text, std::int32_t& id) const {
  const auto equal = [&](const TEntry& entry) {
    return entry.Length == text.size() && TextOf(entry) == text;
  };
  if (!FOwned) {
    if (FEntries.empty()) return false;
    // Each text has one entry: the one after the entry found last, when it holds the text, is
    // the text's.
    size_t at =
        FCursor + 1 < FEntries.size() && equal(FEntries[FCursor + 1]) ? FCursor + 1 : THashSlots::None;
    if (at == THashSlots::None) {
      at = FSlots.At(SlotOf(text, std::hash<std::string_view>()(text)));
      if (at == THashSlots::None) return false;
    }
    FCursor = at;
    id = FEntries[at].Id;
    return true;
  }
  const size_t rank = FByOwner.RankOf(owner);
  if (rank == Text::npos) return false;
  const size_t hash = FOwnerSlots.HashNeeded(rank) ? std::hash<std::string_view>()(text) : 0;
  const size_t at =
      FOwnerSlots.Find(FByOwner, rank, hash, [&](size_t entry) { return equal(FByOwner[entry]); });
  if (at == Text::npos) return false;
  id = FByOwner[at].Id;
  return true;
}

TValueLookup::TValueLookup(TSQLiteDb& db, const TSchemaMeta& schema, const TFieldMeta& field, TPassIds* seen,
                           size_t records)
    : FNumeric(field.Type != TRDMFieldType::String), FOwned(schema.IsSubTable()) {
  if (!FOwned && records > 0) {
    if (FNumeric) {
      FNumbers.Sorted.reserve(records);
    } else {
      FTexts.Reserve(records);
    }
    if (seen) seen->Ids.reserve(records);
  }
  const Text owner = FOwned ? Text(", ") + QuoteName(RDMOwnerColumn) : Text();
  TStatement rows(db.Handle(), "SELECT " + QuoteName(RDMIdColumn) + owner + ", " + QuoteName(field.Name) +
                                   " FROM " + QuoteName(schema.Name) + " ORDER BY " + QuoteName(RDMIdColumn));
  const int valueColumn = FOwned ? 2 : 1;
  while (rows.Step()) {
    std::int64_t ownerKey = 0;
    if (FOwned && !NumericKey(rows, 1, ownerKey)) continue;  // no owner record has that ID
    const auto id = static_cast<std::int32_t>(rows.ColumnInt(0));
    if (seen && FOwned) seen->OwnerIds.Add(ownerKey, id);
    if (seen && !FOwned) seen->Ids.push_back(id);
    // Only the values SQLite would find equal to a probe go in.
    if (FNumeric) {
      std::int64_t value = 0;
      if (NumericKey(rows, valueColumn, value)) FNumbers.Add(FOwned, ownerKey, value, id);
    } else if (rows.ColumnType(valueColumn) == SQLITE_TEXT) {
      FTexts.Add(ownerKey, rows.ColumnView(valueColumn), id);
    }
  }
  if (seen && FOwned) seen->OwnerIds.Seal();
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
  while (rows.Step()) {
    std::int64_t owner = 0;
    // As "rdm_owner = owner" compares: an owner no integer equals belongs to no record.
    if (NumericKey(rows, 0, owner)) FIds.Add(owner, static_cast<std::int32_t>(rows.ColumnInt(1)));
  }
  FIds.Seal();
}

std::vector<std::int32_t> TDetailIndex::IdsOf(std::int64_t owner) const {
  const size_t rank = FIds.RankOf(owner);
  if (rank == Text::npos) return {};
  const auto [first, last] = FIds.Part(rank);
  std::vector<std::int32_t> ids;
  ids.reserve(last - first);
  for (size_t at = first; at < last; ++at) ids.push_back(FIds[at]);
  return ids;
}

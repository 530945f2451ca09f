// In-memory lookups of a model's records, each read in one pass over a table and kept until the
// model changes: the values of one field (for Locate) and the records of a sub-table by owner
// (for detail tables), so that many lookups cost a probe in memory each, not a query each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Engine/ModelMeta.h"
#include "Shared/TarvoHashSlots.h"

// The position of `id` among IDs in ascending order, or npos: looked for first where the last
// search ended (`cursor`) and just after it, as a walk in about ID order asks, before a binary
// search (which misses the cache at every step once the list is large). A found position
// becomes the cursor.
template <class T>
size_t FindNearCursor(const std::vector<T>& ids, std::int64_t id, size_t& cursor) {
  if (cursor < ids.size() && ids[cursor] == id) return cursor;
  if (cursor + 1 < ids.size() && ids[cursor + 1] == id) return ++cursor;
  const auto found = std::lower_bound(ids.begin(), ids.end(), id);
  if (found == ids.end() || *found != id) return Text::npos;
  cursor = static_cast<size_t>(found - ids.begin());
  return cursor;
}

// Each owner's part [first, second) of a list laid out owner by owner. The owner asked for last
// is kept at hand: the probes of one detail table come together.
class TOwnerRanges {
 public:
  using TRange = std::pair<size_t, size_t>;

  // Forgets every part, for the layout to fill Ranges again.
  void Clear() {
    FRanges.clear();
    FLast = nullptr;
  }
  std::unordered_map<std::int64_t, TRange>& Ranges() { return FRanges; }
  // The owner's part, or nullptr for an owner with none.
  const TRange* Of(std::int64_t owner) const {
    if (!FLast || owner != FLastOwner) {
      const auto found = FRanges.find(owner);
      if (found == FRanges.end()) return nullptr;
      FLastOwner = owner;
      FLast = &found->second;
    }
    return FLast;
  }

 private:
  std::unordered_map<std::int64_t, TRange> FRanges;
  mutable std::int64_t FLastOwner = 0;
  mutable const TRange* FLast = nullptr;
};

// The records a pass over a whole table saw, in ID order: of a table every record's ID; of a
// sub-table each record's owner and ID, for the records whose owner some integer equals.
struct TPassIds {
  std::vector<std::int32_t> Ids;
  std::vector<std::pair<std::int64_t, std::int32_t>> OwnerIds;
};

class TValueLookup {
 public:
  // Reads the field of every record (and, for a sub-table, its owner) in ID order, and gives
  // `seen` (when asked) the records the pass saw. Raises ERDMError when the table cannot be
  // read.
  TValueLookup(TSQLiteDb& db, const TSchemaMeta& schema, const TFieldMeta& field, TPassIds* seen = nullptr);

  // Whether Find answers probes of this kind for a field of this type exactly as SQLite's
  // "field = probe" would: an integer always (against a text field as its decimal text), a
  // text only against a text field (SQLite converts a text compared with a numeric field by
  // its own numeric rules, which only SQLite applies).
  static bool Answers(TRDMFieldType type, bool textProbe) {
    return !textProbe || type == TRDMFieldType::String;
  }

  // The first record (lowest ID) whose value equals the probe, among those of owner `owner`
  // (ignored for a table): true and its ID, or false. Requires Answers for the probe.
  bool Find(std::int64_t owner, std::int32_t probe, std::int32_t& id) const;
  bool Find(std::int64_t owner, const Text& probe, std::int32_t& id) const;

 private:
  // Numbers of a table: sorted and probed from where the last probe ended (a walk probes keys
  // in about the order they are stored, so it goes through them as a merge does, in order in
  // memory). Of a sub-table: per owner, each owner's values side by side in memory, because the
  // probes of one detail table come together. Sorted values keep the lowest ID first among
  // equal ones.
  struct TNumbers {
    std::vector<std::pair<std::int64_t, std::int32_t>> Sorted;  // of a table
    mutable size_t Cursor = 0;                                  // where the last probe of Sorted ended
    std::vector<std::pair<std::int64_t, std::pair<std::int64_t, std::int32_t>>>
        Arriving;                                              // of a sub-table, until sealed
    std::vector<std::pair<std::int64_t, std::int32_t>> Owned;  // of a sub-table, by owner
    TOwnerRanges OwnerRange;                                   // an owner's part of Owned

    void Add(bool owned, std::int64_t owner, std::int64_t value, std::int32_t id);
    void Seal(bool owned);  // sorts what is kept sorted, once all values are in
    bool Find(bool owned, std::int64_t owner, std::int64_t probe, std::int32_t& id) const;
  };

  // Texts, their bytes side by side in one buffer, so that neither reading nor probing
  // allocates per text; the first entry of a text (the lowest ID, as rows come) is the one
  // that answers. Of a table: one open-addressing hash. Of a sub-table: per owner, the owner's
  // entries side by side and sorted by text, so that the probes of one detail table, which come
  // together, stay within a few cache lines.
  class TTexts {
   public:
    explicit TTexts(bool owned) : FOwned(owned) {}
    void Reserve(size_t count);  // of a table
    void Add(std::int64_t owner, std::string_view text, std::int32_t id);
    void Seal();  // groups a sub-table's entries, once all are in
    bool Find(std::int64_t owner, std::string_view text, std::int32_t& id) const;

   private:
    struct TEntry {
      size_t Offset;  // in FBytes
      std::uint32_t Length;
      std::int32_t Id;
      size_t Hash;  // of a table's entry
    };
    std::string_view TextOf(const TEntry& entry) const {
      return {FBytes.data() + entry.Offset, entry.Length};
    }
    // The slot of the text's entry, or the free slot where it would go.
    size_t SlotOf(std::string_view text, size_t hash) const;

    bool FOwned;
    Text FBytes;
    std::vector<TEntry> FEntries;  // of a sub-table: by owner, then by text and ID, once sealed
    THashSlots FSlots;             // of a table: its entries by text
    std::vector<std::pair<std::int64_t, TEntry>> FArriving;  // of a sub-table, until sealed
    TOwnerRanges FOwnerRange;                                // an owner's part of FEntries
  };

  bool FNumeric;  // the field's column compares as a number (any numeric affinity)
  bool FOwned;    // a sub-table
  TNumbers FNumbers;
  TTexts FTexts{FOwned};
};

// The records of a sub-table by owner, read in one pass: the detail tables of many owners
// without one SQL query each.
class TDetailIndex {
 public:
  // Reads the owner and ID of every record of the sub-table in ID order. Raises ERDMError when
  // the table cannot be read.
  TDetailIndex(TSQLiteDb& db, const TSchemaMeta& subTable);
  // From the owners and IDs of a pass that saw them all (TPassIds::OwnerIds).
  explicit TDetailIndex(std::vector<std::pair<std::int64_t, std::int32_t>> ownerIds);
  // The IDs of the owner's records, in ID order (empty for an owner with none).
  std::vector<std::int32_t> IdsOf(std::int64_t owner) const;

 private:
  std::vector<std::int32_t> FIds;  // by owner, then by ID
  TOwnerRanges FByOwner;           // an owner's part of FIds
};

// In-memory lookups of a model's records, each read in one pass over a table and kept until the
// model changes: the values of one field (for Locate) and the records of a sub-table by owner
// (for detail tables), so that many lookups cost a probe in memory each, not a query each.
// Building one is linear in the records: no comparison sort, only counting passes where the
// records do not come in the order kept already.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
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

// Entries laid out owner by owner, each owner's entries side by side in the order they came,
// the owners in ascending order. Filled in the order the entries come: entries that come
// grouped in ascending owner order (as detail records mostly are added) stay where they are;
// otherwise Seal puts them in place with one counting pass per byte in which the owners differ.
// An owner is looked for first where the last search ended: the probes of one detail table
// come together, and detail tables are mostly asked for in about owner order.
template <class Entry>
class TOwnerList {
 public:
  using TRange = std::pair<size_t, size_t>;

  void Add(std::int64_t owner, Entry entry);
  // Lays the entries out owner by owner, once all are in.
  void Seal();

  // The number of owners, and the part [first, second) of the one of that rank.
  size_t Count() const { return FOwners.size(); }
  TRange Part(size_t rank) const { return {FStarts[rank], FStarts[rank + 1]}; }
  // The rank of the owner among the owners, or npos for an owner with no entries.
  size_t RankOf(std::int64_t owner) const { return FindNearCursor(FOwners, owner, FCursor); }
  const Entry& operator[](size_t at) const { return FEntries[at]; }

 private:
  std::vector<Entry> FEntries;
  std::vector<std::int64_t> FOwners;  // ascending; while entries come in order, each new owner
  std::vector<size_t> FStarts;        // each owner's first entry, and (once sealed) the end
  // Each entry's owner, once an entry came out of owner order (until sealed).
  std::vector<std::int64_t> FOwnerOf;
  mutable size_t FCursor = 0;  // the rank found last
};

// How the entries of each owner's part are searched for a key: a short part is scanned in the
// order its entries came (by ID, so that the first equal one answers); a long one has an
// open-addressing hash of its own, its slots side by side with the other long parts', which
// keeps the first entry of each key. Either way a search stays within the owner's entries and
// its own slots, and building is linear.
class TOwnerSlots {
 public:
  // Parts up to this long are scanned.
  static constexpr size_t Scanned = 16;

  // Gives each long part of `list` its slots; `hashOf(position)` and `same(a, b)` of entry
  // positions.
  template <class List, class HashOf, class Same>
  void Build(const List& list, const HashOf& hashOf, const Same& same);
  // The position of the first entry of the part of rank `rank` that `matches`, probing a long
  // part from `hash` (HashNeeded says whether it is); npos for none.
  template <class List, class Matches>
  size_t Find(const List& list, size_t rank, size_t hash, const Matches& matches) const;
  bool HashNeeded(size_t rank) const { return FBase[rank] != Text::npos; }

 private:
  static size_t SlotsFor(size_t entries);  // a power of two, at least twice the entries

  std::vector<std::uint32_t> FSlots;  // per long part: an entry's offset in its part + 1, 0 free
  std::vector<size_t> FBase;          // per owner rank: where its slots start (npos: scanned)
};

// The records a pass over a whole table saw, in ID order: of a table every record's ID; of a
// sub-table the IDs by owner, of the records whose owner some integer equals.
struct TPassIds {
  std::vector<std::int32_t> Ids;
  TOwnerList<std::int32_t> OwnerIds;
};

class TValueLookup {
 public:
  // Reads the field of every record (and, for a sub-table, its owner) in ID order, and gives
  // `seen` (when asked) the records the pass saw, sealed. `records` is the table's number of
  // records where known (0: not known), so that what is kept is sized once. Raises ERDMError
  // when the table cannot be read.
  TValueLookup(TSQLiteDb& db, const TSchemaMeta& schema, const TFieldMeta& field, TPassIds* seen = nullptr,
               size_t records = 0);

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
  // memory); sorted by counting passes, the lowest ID first among equal values. Of a
  // sub-table: per owner, each owner's values side by side in ID order, because the probes of
  // one detail table come together. Probes are 32-bit: only the values they can equal are
  // kept, as 32-bit numbers.
  struct TNumbers {
    std::vector<std::pair<std::int32_t, std::int32_t>> Sorted;  // of a table: value, ID
    mutable size_t Cursor = 0;                                  // where the last probe of Sorted ended
    TOwnerList<std::pair<std::int32_t, std::int32_t>> Owned;    // of a sub-table
    TOwnerSlots OwnerSlots;                                     // how an owner's part is searched

    void Add(bool owned, std::int64_t owner, std::int64_t value, std::int32_t id);
    void Seal(bool owned);  // orders what is kept in order, once all values are in
    bool Find(bool owned, std::int64_t owner, std::int32_t probe, std::int32_t& id) const;
  };

  // Texts, their bytes side by side in one buffer, so that neither reading nor probing
  // allocates per text; the first entry of a text (the lowest ID, as rows come) is the one
  // that answers. Of a table: the first entry of each text in ID order, found by one
  // open-addressing hash, or without hashing when the probe is the text after the one found
  // last (a walk in table order asks so). Of a sub-table: per owner, the owner's entries side
  // by side in ID order, so that the probes of one detail table, which come together, stay
  // within a few cache lines.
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
    };
    std::string_view TextOf(const TEntry& entry) const {
      return {FBytes.data() + entry.Offset, entry.Length};
    }
    // The slot of the text's entry, or the free slot where it would go.
    size_t SlotOf(std::string_view text, size_t hash) const;

    bool FOwned;
    Text FBytes;
    std::vector<TEntry> FEntries;  // of a table
    std::vector<size_t> FHashes;   // of a table: each entry's hash
    THashSlots FSlots;             // of a table: its entries by text
    mutable size_t FCursor = 0;    // of a table: the entry found last
    TOwnerList<TEntry> FByOwner;   // of a sub-table
    TOwnerSlots FOwnerSlots;       // of a sub-table: how an owner's part is searched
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
  // From the IDs by owner of a pass that saw them all (TPassIds::OwnerIds, sealed).
  explicit TDetailIndex(TOwnerList<std::int32_t> ownerIds) : FIds(std::move(ownerIds)) {}
  // The IDs of the owner's records, in ID order (empty for an owner with none).
  std::vector<std::int32_t> IdsOf(std::int64_t owner) const;

 private:
  TOwnerList<std::int32_t> FIds;
};

// The values of one field of a schema, read in one pass and kept in memory by value, so that
// many lookups of that field cost one hash probe each instead of one SQL query each.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "Engine/ModelMeta.h"

class TValueLookup {
 public:
  // Reads the field of every record (and, for a sub-table, its owner) in ID order. Raises
  // ERDMError when the table cannot be read.
  TValueLookup(TSQLiteDb& db, const TSchemaMeta& schema, const TFieldMeta& field);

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
  template <class T>
  struct TKey {
    std::int64_t Owner;
    T Value;
    bool operator==(const TKey& other) const = default;
  };
  struct THash {
    template <class T>
    std::size_t operator()(const TKey<T>& key) const {
      return std::hash<T>()(key.Value) ^ (std::hash<std::int64_t>()(key.Owner) * 0x9E3779B97F4A7C15ull);
    }
  };

  bool FNumeric;  // the field's column compares as a number (any numeric affinity)
  bool FOwned;    // a sub-table: values are kept per owner
  std::unordered_map<TKey<std::int64_t>, std::int32_t, THash> FNumbers;  // numeric fields
  std::unordered_map<TKey<Text>, std::int32_t, THash> FTexts;            // text fields
};

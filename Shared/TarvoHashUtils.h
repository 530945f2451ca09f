// Keyed hash tables: text keys to integers and integer keys to texts, chained in an odd number
// of buckets that grows in steps; and the data-type name tables built when the library loads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// The message of a refused duplicate key, raised as the platform's Exception.
extern const char* const SHashKeyExists;

// What both tables share: the bucket array, the node count, growth, rehashing and the lookup
// of a key's link. TDerived gives MatchesKey(a, b) and KeyText(key); TNode has Next and Key.
// The table owns its nodes and releases them in Clear and on destruction.
template <class TDerived, class TNode>
class TKeyedHashTable {
 public:
  using TKey = decltype(TNode::Key);

  virtual ~TKeyedHashTable();
  TKeyedHashTable(const TKeyedHashTable&) = delete;
  TKeyedHashTable& operator=(const TKeyedHashTable&) = delete;

  virtual std::uint32_t HashKey(const TKey& key) const = 0;
  // Enlarges the bucket array: by half beyond 64 buckets, by 16 beyond 8, else by 4.
  virtual void Grow();

  // The link (a bucket head or a node's Next) that points at the first node with the key, or
  // at the empty end of its chain; nullptr when there are no buckets.
  TNode** FindSlot(const TKey& key);
  // The first node with the key (the newest of duplicates), or nullptr.
  TNode* Find(const TKey& key) const;
  // Releases every node and rebuilds the buckets at the initial capacity.
  void Clear();
  // Resizes to n buckets (n + 1 when n is even) and relinks every node without copying it.
  // Raises EAssertionFailed when n is not positive; the table is unchanged then.
  void Rehash(int newBucketCount);

  int BucketCount() const { return static_cast<int>(FBuckets.size()); }
  int Count() const { return FCount; }
  int InitialCapacity() const { return FInitialCapacity; }
  bool AllowDuplicates() const { return FAllowDuplicates; }
  void SetAllowDuplicates(bool value) { FAllowDuplicates = value; }
  bool AutoGrow() const { return FAutoGrow; }
  void SetAutoGrow(bool value) { FAutoGrow = value; }

 protected:
  // A capacity of 0 becomes 1; a negative one raises EAssertionFailed.
  TKeyedHashTable(int capacity, bool allowDuplicates);
  // Refuses a present key unless duplicates are allowed (Exception, nothing changes), grows a
  // full table when AutoGrow is on, then links the new node at the head of its chain.
  TNode* Insert(std::unique_ptr<TNode> node);

 private:
  std::uint32_t BucketOf(const TKey& key) const;
  void ReleaseNodes();

  bool FAllowDuplicates;
  bool FAutoGrow = true;
  int FInitialCapacity;
  int FCount = 0;
  std::vector<TNode*> FBuckets;
};

struct TStrKeyHashNode {
  TStrKeyHashNode* Next = nullptr;
  Text Key;
  std::int32_t Value = 0;
};

// Text keys to 32-bit integers. Keys compare ignoring the case of ASCII letters unless
// CaseSensitive is set; the hash folds ASCII letters only, so equal keys share a bucket.
class TStrKeyHash : public TKeyedHashTable<TStrKeyHash, TStrKeyHashNode> {
 public:
  TStrKeyHash(int capacity, bool allowDuplicates);

  // h = h * 95 + c - 31 over the bytes, ASCII a-z taken as A-Z, wrapping in 32 bits.
  std::uint32_t HashKey(const Text& key) const override;
  // Without CaseSensitive: equal ignoring the case of ASCII letters, every other byte exact
  // (UTF-8 texts; non-ASCII letters are not folded).
  virtual bool SameKey(const Text& a, const Text& b) const;

  // Inserts an entry and returns its node (owned by the table). Raises Exception
  // "键[<key>]对应的节点已存在" for a present key when duplicates are not allowed.
  TStrKeyHashNode* Add(const Text& key, std::int32_t value);

  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value) { FCaseSensitive = value; }

  bool MatchesKey(const Text& a, const Text& b) const { return SameKey(a, b); }
  static Text KeyText(const Text& key) { return key; }

 private:
  bool FCaseSensitive = false;
};

struct TIntKeyStrHashNode {
  TIntKeyStrHashNode* Next = nullptr;
  std::int32_t Key = 0;
  Text Value;
};

// 32-bit integer keys to texts; the hash of a key is the key taken as unsigned.
class TIntKeyStrHash : public TKeyedHashTable<TIntKeyStrHash, TIntKeyStrHashNode> {
 public:
  TIntKeyStrHash(int capacity, bool allowDuplicates);

  std::uint32_t HashKey(const std::int32_t& key) const override;
  // Inserts an entry. Raises Exception "键[<decimal key>]对应的节点已存在" for a present key
  // when duplicates are not allowed.
  void Add(std::int32_t key, const Text& value);

  static bool MatchesKey(std::int32_t a, std::int32_t b) { return a == b; }
  static Text KeyText(std::int32_t key) { return IntToStr(key); }
};

// ---- the data-type name tables ----------------------------------------------------------

// Builds the pair of tables between the data-type names ("edtUnknown" ... "edtRecordDynArray")
// and their codes, replacing a pair built before. Called when the library starts.
void CreateDataTypeNames();
// Releases the pair; the accessors give nullptr afterwards. Called when the library stops.
void DestroyDataTypeNames() noexcept;
// Name to code (names compare ignoring ASCII case); nullptr while the pair is not built.
TStrKeyHash* DataTypeCodesByName();
// Code to name; nullptr while the pair is not built.
TIntKeyStrHash* DataTypeNamesByCode();

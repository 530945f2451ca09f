// Keyed hash tables and the data-type name tables.
#include "Shared/TarvoHashUtils.h"

#include <limits>
#include <utility>

// Stores entries in singly linked chains hanging from an array of buckets, with the shared work in
// a template and the hashing and key comparison in the two concrete tables. Add builds a node and
// passes it to Insert, which checks for duplicates, grows the array if it is full and links the
// node. Lookups go through FindSlot, which hashes the key to a bucket and walks its chain. At the
// end, one table of each kind is filled from a constant list to translate data-type names and
// codes both ways.
const char* const SHashKeyExists = "键[%s]对应的节点已存在";

// ---- the shared table -----------------------------------------------------------------------

template <class TDerived, class TNode>
TKeyedHashTable<TDerived, TNode>::TKeyedHashTable(int capacity, bool allowDuplicates)
    : FAllowDuplicates(allowDuplicates), FInitialCapacity(capacity == 0 ? 1 : capacity) {
  // No derived object exists yet, but the virtual HashKey is not reached, as there are no nodes to
  // place. A capacity of 32 gives 33 buckets.
  Rehash(FInitialCapacity);
}

template <class TDerived, class TNode>
TKeyedHashTable<TDerived, TNode>::~TKeyedHashTable() {
  ReleaseNodes();
}

template <class TDerived, class TNode>
std::uint32_t TKeyedHashTable<TDerived, TNode>::BucketOf(const TKey& key) const {
  return HashKey(key) % static_cast<std::uint32_t>(FBuckets.size());
}

template <class TDerived, class TNode>
TNode** TKeyedHashTable<TDerived, TNode>::FindSlot(const TKey& key) {
  if (FBuckets.empty()) return nullptr;
  const auto& self = static_cast<const TDerived&>(*this);
  // Walks by the address of the link rather than by node, so the result can be the bucket head
  // itself and an absent key yields the empty link at the chain's end.
  TNode** link = &FBuckets[BucketOf(key)];
  while (*link && !self.MatchesKey((*link)->Key, key)) link = &(*link)->Next;
  return link;
}

template <class TDerived, class TNode>
TNode* TKeyedHashTable<TDerived, TNode>::Find(const TKey& key) const {
  TNode** link = const_cast<TKeyedHashTable*>(this)->FindSlot(key);
  return link ? *link : nullptr;
}

template <class TDerived, class TNode>
TNode* TKeyedHashTable<TDerived, TNode>::Insert(std::unique_ptr<TNode> node) {
  // Checked before anything changes; on a refusal the unique_ptr frees the new node.
  if (!FAllowDuplicates && Find(node->Key)) {
    throw Exception(StringReplaceAll(SHashKeyExists, "%s", TDerived::KeyText(node->Key)), TErrorKind::Bug);
  }
  // Must come before the bucket is chosen, since growing replaces the array and changes the
  // modulus. With 33 buckets the 34th insert grows the table.
  if (FAutoGrow && BucketCount() == FCount) Grow();
  TNode*& head = FBuckets[BucketOf(node->Key)];
  node->Next = head;
  head = node.release();
  ++FCount;
  return head;
}

template <class TDerived, class TNode>
void TKeyedHashTable<TDerived, TNode>::Grow() {
  const std::int64_t buckets = BucketCount();
  // Starting from 1 bucket the steps run 5, 9, 25, 41, 57, 73, then 109. The sum is formed in 64
  // bits so that it cannot overflow before the cap is applied.
  std::int64_t next = buckets > 64 ? buckets + buckets / 2 : buckets > 8 ? buckets + 16 : buckets + 4;
  // Stay within the 32-bit count; Rehash makes it odd.
  if (next > std::numeric_limits<int>::max() - 1) next = std::numeric_limits<int>::max() - 1;
  Rehash(static_cast<int>(next));
}

template <class TDerived, class TNode>
void TKeyedHashTable<TDerived, TNode>::Rehash(int newBucketCount) {
  Assert(newBucketCount > 0);
  if (newBucketCount % 2 == 0) ++newBucketCount;
  // Allocated before the swap, so running out of memory here leaves the table as it was.
  std::vector<TNode*> old(static_cast<std::size_t>(newBucketCount), nullptr);
  // The new array must be in place before relinking, because BucketOf divides by its size.
  std::swap(old, FBuckets);
  for (TNode* chain : old) {
    while (chain) {
      TNode* node = chain;
      chain = chain->Next;
      TNode*& head = FBuckets[BucketOf(node->Key)];
      node->Next = head;
      head = node;
    }
  }
}

template <class TDerived, class TNode>
void TKeyedHashTable<TDerived, TNode>::ReleaseNodes() {
  for (TNode*& head : FBuckets) {
    while (head) delete std::exchange(head, head->Next);
  }
  FCount = 0;
}

template <class TDerived, class TNode>
void TKeyedHashTable<TDerived, TNode>::Clear() {
  ReleaseNodes();
  Rehash(FInitialCapacity);
}

// The member bodies are visible only in this source file, so a further table type needs its own
// instantiation here to link.
template class TKeyedHashTable<TStrKeyHash, TStrKeyHashNode>;
template class TKeyedHashTable<TIntKeyStrHash, TIntKeyStrHashNode>;

// ---- text keys ------------------------------------------------------------------------------

TStrKeyHash::TStrKeyHash(int capacity, bool allowDuplicates) : TKeyedHashTable(capacity, allowDuplicates) {}

std::uint32_t TStrKeyHash::HashKey(const Text& key) const {
  std::uint32_t h = 0;
  // "AB" gives 34, then 34 * 95 + 35 = 3265, which lands in bucket 31 of 33. Case is folded even
  // when CaseSensitive is set, so "ab" shares that bucket and SameKey tells the two apart;
  // switching the setting needs no rehash.
  for (const char c : key) h = h * 95 + static_cast<unsigned char>(UpCaseAscii(c)) - 31;
  return h;
}

bool TStrKeyHash::SameKey(const Text& a, const Text& b) const {
  return FCaseSensitive ? a == b : SameText(a, b);
}

TStrKeyHashNode* TStrKeyHash::Add(const Text& key, std::int32_t value) {
  auto node = std::make_unique<TStrKeyHashNode>();
  node->Key = key;
  node->Value = value;
  return Insert(std::move(node));
}

// ---- integer keys ---------------------------------------------------------------------------

TIntKeyStrHash::TIntKeyStrHash(int capacity, bool allowDuplicates)
    : TKeyedHashTable(capacity, allowDuplicates) {}

std::uint32_t TIntKeyStrHash::HashKey(const std::int32_t& key) const {
  // A negative key wraps to a large value, so the bucket index stays in range: -1 becomes
  // 4294967295, bucket 3 of 33.
  return static_cast<std::uint32_t>(key);
}

void TIntKeyStrHash::Add(std::int32_t key, const Text& value) {
  auto node = std::make_unique<TIntKeyStrHashNode>();
  node->Key = key;
  node->Value = value;
  Insert(std::move(node));
}

// ---- the data-type name tables --------------------------------------------------------------

namespace {

struct TDataTypeName {
  const char* Name;
  std::int32_t Code;
};

// Names must differ by more than ASCII case and codes must be unique, or CreateDataTypeNames
// raises on the duplicate.
const TDataTypeName DataTypes[] = {
    {"edtUnknown", 0},
    {"edtNull", 1},
    {"edtNullList", 2},
    {"edtInteger", 10},
    {"edtFloat", 11},
    {"edtString", 12},
    {"edtBoolean", 13},
    {"edtDatetime", 14},
    {"edtIntegerList", 20},
    {"edtFloatList", 21},
    {"edtStringList", 22},
    {"edtBooleanList", 23},
    {"edtDatetimeList", 24},
    {"edtModel", 50},
    {"edtDatabase", 51},
    {"edtTable", 52},
    {"edtRecord", 53},
    {"edtField", 54},
    {"edtData", 55},
    {"edtView", 56},
    {"edtDatabaseDynArray", 60},
    {"edtTableDynArray", 61},
    {"edtRecordDynArray", 62},
};

// Plain pointers, so that the tables live from library start to stop whatever the order in which
// the library's static objects are destroyed.
TStrKeyHash* gCodesByName = nullptr;
TIntKeyStrHash* gNamesByCode = nullptr;

}  // namespace

void CreateDataTypeNames() {
  auto codes = std::make_unique<TStrKeyHash>(32, false);
  auto names = std::make_unique<TIntKeyStrHash>(32, false);
  for (const auto& type : DataTypes) {
    codes->Add(type.Name, type.Code);
    names->Add(type.Code, type.Name);
  }
  // The old pair goes only once both new tables are complete, so an exception while filling them
  // leaves it in use. Table pointers obtained earlier dangle from here on.
  DestroyDataTypeNames();
  gCodesByName = codes.release();
  gNamesByCode = names.release();
}

void DestroyDataTypeNames() noexcept {
  // Each pointer is cleared as its table is deleted, so a second call, or one before the first
  // build, does nothing.
  delete std::exchange(gNamesByCode, nullptr);
  delete std::exchange(gCodesByName, nullptr);
}

TStrKeyHash* DataTypeCodesByName() { return gCodesByName; }

TIntKeyStrHash* DataTypeNamesByCode() { return gNamesByCode; }

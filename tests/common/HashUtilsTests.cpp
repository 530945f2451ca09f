// Keyed hash tables: hashing, growth steps, rehashing, duplicates, Clear, and the data-type
// name tables.
#include <gtest/gtest.h>

#include <vector>

#include "Shared/TarvoHashUtils.h"

namespace {

// Pins down the chained hash tables by their visible structure: bucket counts, node addresses and
// chain links, not just lookup results. Add refuses a duplicate unless the table allows it, grows
// a full table, then puts the new node at the head of its bucket's chain; FindSlot exposes the
// link where a key is or would be. The last test applies this to the two global tables that map
// type names to codes and back, which must be created before use and destroyed afterwards.
Text DuplicateMessage(const Text& key) { return "键[" + key + "]对应的节点已存在"; }

TEST(StrKeyHash, HashFoldsAsciiLettersOnlyAndWraps) {
  const TStrKeyHash table(1, false);
  EXPECT_EQ(table.HashKey(""), 0u);
  // Each step multiplies the running hash by 95 and adds the byte less 31, after turning a-z into
  // capitals: "A" is 65 - 31 = 34, and "AB" is 34 * 95 + 35 = 3265.
  EXPECT_EQ(table.HashKey("A"), 34u);
  EXPECT_EQ(table.HashKey("a"), 34u);
  EXPECT_EQ(table.HashKey("AB"), 34u * 95 + 35);
  EXPECT_EQ(table.HashKey("\xC3\xA9"), 164u * 95 + 0xA9 - 31) << "bytes above 127 unchanged";
  EXPECT_NE(table.HashKey("\xC3\xA9"), table.HashKey("\xC3\x89")) << "no folding of non-ASCII letters";
  EXPECT_EQ(table.HashKey("zzzzzzzzzz"), 1877704352u) << "wraps in 32 bits";
  EXPECT_EQ(table.HashKey("edtInteger"), 3847257481u);
}

TEST(StrKeyHash, CapacityZeroStartsWithOneBucketAndGrowsOnTheSecondAdd) {
  TStrKeyHash table(0, false);
  // A requested capacity of zero is raised to one, so there is a bucket to take a hash modulo.
  EXPECT_EQ(table.BucketCount(), 1);
  EXPECT_EQ(table.InitialCapacity(), 1);
  EXPECT_TRUE(table.AutoGrow());
  EXPECT_FALSE(table.CaseSensitive());
  table.Add("a", 1);
  EXPECT_EQ(table.BucketCount(), 1);
  EXPECT_EQ(table.Count(), 1);
  table.Add("b", 2);
  // The second Add finds one entry in one bucket, which counts as full, and grows by four before
  // inserting.
  EXPECT_EQ(table.BucketCount(), 5);
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.Find("a")->Value, 1);
  EXPECT_EQ(table.Find("B")->Value, 2);
}

TEST(StrKeyHash, GrowSteps) {
  struct TCase {
    int Capacity, Expected;
  };
  // The capacity is first made odd, then grown. The small cases add 4 (7 to 11), those from 9 to
  // 63 buckets add 16 (33 to 49), and those from 65 add half, made odd again: 487 + 243 = 730,
  // stored as 731.
  const TCase cases[] = {{1, 5},   {3, 7},   {5, 9},   {7, 11},  {4, 9},    {8, 25},   {9, 25},
                         {32, 49}, {63, 79}, {64, 97}, {65, 97}, {96, 145}, {487, 731}};
  for (const auto& c : cases) {
    TStrKeyHash table(c.Capacity, false);
    table.Grow();
    EXPECT_EQ(table.BucketCount(), c.Expected) << "capacity " << c.Capacity;
  }
}

TEST(StrKeyHash, AddGrowsWhenFullBeforeInserting) {
  TStrKeyHash table(32, false);
  // An even request is raised to the next odd number, so 32 gives 33 buckets.
  ASSERT_EQ(table.BucketCount(), 33);
  std::vector<TStrKeyHashNode*> nodes;
  for (int i = 0; i < 33; ++i) nodes.push_back(table.Add("key" + IntToStr(i), i));
  EXPECT_EQ(table.BucketCount(), 33) << "33 entries fit 33 buckets";
  table.Add("key33", 33);
  EXPECT_EQ(table.BucketCount(), 49);
  // Rehashing relinks the same nodes.
  for (int i = 0; i < 33; ++i) EXPECT_EQ(table.Find("KEY" + IntToStr(i)), nodes[i]);
}

TEST(StrKeyHash, RehashMakesOddCountsAndKeepsEveryNode) {
  TStrKeyHash table(3, true);
  // With growth off the chains simply lengthen: 40 entries share 3 buckets and must all still be
  // found.
  table.SetAutoGrow(false);
  std::vector<TStrKeyHashNode*> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(table.Add("n" + IntToStr(i), i));
  EXPECT_EQ(table.BucketCount(), 3) << "AutoGrow off";
  // Covers growing and shrinking. The even sizes 100 and 2 become 101 and 3, and size 1 puts all
  // 40 nodes in a single chain.
  for (const int n : {100, 7, 2, 1}) {
    table.Rehash(n);
    EXPECT_EQ(table.BucketCount(), n % 2 ? n : n + 1);
    EXPECT_EQ(table.Count(), 40);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(table.Find("n" + IntToStr(i)), nodes[i]) << n;
  }
}

TEST(StrKeyHash, RehashOfZeroIsAnAssertionAndChangesNothing) {
  TStrKeyHash table(5, false);
  table.Add("x", 1);
  EXPECT_THROW(table.Rehash(0), EAssertionFailed);
  EXPECT_THROW(table.Rehash(-3), EAssertionFailed);
  EXPECT_THROW(TStrKeyHash(-1, false), EAssertionFailed);
  // The arguments are refused before the table is touched, so it stays usable after the exception.
  EXPECT_EQ(table.BucketCount(), 5);
  EXPECT_EQ(table.Find("x")->Value, 1);
}

TEST(StrKeyHash, KeysIgnoreAsciiCaseOnly) {
  TStrKeyHash table(8, false);
  TStrKeyHashNode* node = table.Add("edtInteger", 10);
  EXPECT_EQ(table.Find("edtinteger"), node);
  EXPECT_EQ(table.Find("EDTINTEGER"), node);
  EXPECT_EQ(table.Find("edtInteger "), nullptr);
  table.Add("\xC3\xA9t\xC3\xA9", 1);  // "été"
  EXPECT_NE(table.Find("\xC3\xA9T\xC3\xA9"), nullptr);
  EXPECT_EQ(table.Find("\xC3\x89T\xC3\x89"), nullptr) << "non-ASCII letters compare exactly";

  // The switch happens with nodes already stored; a key must remain reachable by its exact
  // spelling afterwards.
  table.SetCaseSensitive(true);
  EXPECT_EQ(table.Find("EDTINTEGER"), nullptr);
  EXPECT_EQ(table.Find("edtInteger"), node);
}

TEST(StrKeyHash, DuplicateKeyIsRefusedInAnyCaseAndChangesNothing) {
  TStrKeyHash table(0, false);
  table.Add("edtInteger", 10);
  ASSERT_EQ(table.BucketCount(), table.Count()) << "full: a real Add would grow first";
  for (const Text key : {"edtInteger", "EDTINTEGER", "edtinteger"}) {
    try {
      table.Add(key, 99);
      ADD_FAILURE() << key;
    } catch (const Exception& error) {
      // The message quotes the key as the caller passed it, not the spelling already stored.
      EXPECT_EQ(error.Message(), DuplicateMessage(key));
    }
  }
  EXPECT_EQ(table.Count(), 1);
  // Still one bucket: the duplicate check comes before the growth, so a refused Add leaves even
  // the layout alone.
  EXPECT_EQ(table.BucketCount(), 1);
  EXPECT_EQ(table.Find("edtInteger")->Value, 10);
}

TEST(StrKeyHash, AllowedDuplicatesFindTheNewest) {
  TStrKeyHash table(16, true);
  table.Add("k", 1);
  table.Add("K", 2);
  table.Add("k", 3);
  EXPECT_EQ(table.Count(), 3);
  EXPECT_EQ(table.Find("k")->Value, 3);
  // FindSlot points at the newest; the older ones follow in its chain.
  TStrKeyHashNode** slot = table.FindSlot("k");
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ((*slot)->Next->Value, 2);
  EXPECT_EQ((*slot)->Next->Next->Value, 1);
}

TEST(StrKeyHash, FindSlotOfAMissingKeyIsTheEmptyEndOfItsChain) {
  TStrKeyHash table(1, false);
  table.SetAutoGrow(false);
  TStrKeyHashNode* first = table.Add("one", 1);
  TStrKeyHashNode* second = table.Add("two", 2);  // the same single bucket: two -> one
  // A slot is the address of a link, not of a node. For a node further down the chain it lies
  // inside the previous node, so it becomes invalid once that node is freed.
  EXPECT_EQ(table.FindSlot("one"), &second->Next);
  EXPECT_EQ(table.FindSlot("missing"), &first->Next);
  EXPECT_EQ(*table.FindSlot("missing"), nullptr);
  EXPECT_EQ(table.Find("missing"), nullptr);
}

TEST(StrKeyHash, ClearReturnsToTheInitialCapacity) {
  for (const int capacity : {0, 10, 32}) {
    TStrKeyHash table(capacity, false);
    for (int i = 0; i < 200; ++i) table.Add(IntToStr(i), i);
    EXPECT_GT(table.BucketCount(), 100);
    table.Clear();
    EXPECT_EQ(table.Count(), 0);
    // Clear goes back to the capacity given at construction, not to the grown size: a table made
    // with 10 returns to 11 buckets.
    const int initial = capacity == 0 ? 1 : capacity;
    EXPECT_EQ(table.BucketCount(), initial % 2 ? initial : initial + 1);
    EXPECT_EQ(table.Find("5"), nullptr);
    table.Add("5", 5);
    EXPECT_EQ(table.Find("5")->Value, 5);
  }
}

// The virtual slots are the table's own: a subclass that puts every key in one bucket and
// counts its growths changes where Add puts nodes.
class TOneBucketHash : public TStrKeyHash {
 public:
  using TStrKeyHash::TStrKeyHash;
  std::uint32_t HashKey(const Text&) const override { return 0; }
  // Any two keys of equal length count as the same key, which makes a use of this override easy to
  // tell from a real comparison.
  bool SameKey(const Text& a, const Text& b) const override { return a.size() == b.size(); }
  // Counts the call without adding buckets, so the table stays full after it.
  void Grow() override { ++FGrowths; }
  int FGrowths = 0;
};

TEST(StrKeyHash, VirtualSlotsAreUsed) {
  TOneBucketHash table(3, false);
  table.Add("a", 1);
  table.Add("bb", 2);
  table.Add("ccc", 3);
  table.Add("dddd", 4);
  // Three entries fill three buckets, so just the fourth Add asks for growth.
  EXPECT_EQ(table.FGrowths, 1);
  EXPECT_EQ(table.BucketCount(), 3);
  EXPECT_EQ(table.Find("xx")->Value, 2) << "SameKey decides";
  // "zzz" has the length of "ccc", so it is refused as a duplicate although the text differs.
  EXPECT_THROW(table.Add("zzz", 9), Exception);
}

TEST(IntKeyStrHash, KeysHashAsUnsignedAndDuplicatesNameTheKey) {
  TIntKeyStrHash table(32, false);
  // A negative key is reinterpreted as unsigned, which keeps the bucket index from becoming
  // negative.
  EXPECT_EQ(table.HashKey(-1), 0xFFFFFFFFu);
  table.Add(3, "three");
  table.Add(-1, "minus one");  // 0xFFFFFFFF mod 33 = 3: the same bucket, at its head
  TIntKeyStrHashNode* minusOne = table.Find(-1);
  ASSERT_NE(minusOne, nullptr);
  EXPECT_EQ(minusOne->Value, "minus one");
  // The later key -1 sits at the head of the shared bucket, so the link to 3 is inside its node.
  EXPECT_EQ(table.FindSlot(3), &minusOne->Next);
  table.Add(-5, "minus five");  // 0xFFFFFFFB mod 33 = 32, the last bucket
  EXPECT_EQ(table.Find(-5)->Value, "minus five");

  try {
    table.Add(3, "again");
    ADD_FAILURE();
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), DuplicateMessage("3"));
  }
  try {
    table.Add(-5, "again");
    ADD_FAILURE();
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message(), DuplicateMessage("-5"));
  }
  EXPECT_EQ(table.Count(), 3);
}

TEST(IntKeyStrHash, GrowsClearsAndKeepsValues) {
  TIntKeyStrHash table(0, false);
  // The keys run from -3959500 to 3951581 in steps of 7919, so the table grows repeatedly from one
  // bucket with keys of both signs. The key 1 falls between two steps and must be missing.
  for (int i = -500; i < 500; ++i) table.Add(i * 7919, IntToStr(i));
  EXPECT_EQ(table.Count(), 1000);
  for (int i = -500; i < 500; ++i) ASSERT_EQ(table.Find(i * 7919)->Value, IntToStr(i));
  EXPECT_EQ(table.Find(1), nullptr);
  table.Clear();
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.BucketCount(), 1);
}

// ---- the data-type name tables ----------------------------------------------------------

struct TNamedCode {
  const char* Name;
  int Code;
};
// Adding a type to the library's tables needs a row here and new counts in the test below. The
// codes have gaps, such as 2 to 10, so a row's position says nothing about its code.
const TNamedCode ExpectedTypes[] = {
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

TEST(DataTypeNames, BuiltBothWaysAndDestroyed) {
  CreateDataTypeNames();
  TStrKeyHash* codes = DataTypeCodesByName();
  TIntKeyStrHash* names = DataTypeNamesByCode();
  ASSERT_NE(codes, nullptr);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(codes->Count(), 23);
  EXPECT_EQ(names->Count(), 23);
  // 23 entries fit in 33 buckets, so filling the tables causes no growth.
  EXPECT_EQ(codes->BucketCount(), 33);
  EXPECT_EQ(names->BucketCount(), 33);
  EXPECT_FALSE(codes->AllowDuplicates());
  EXPECT_FALSE(names->AllowDuplicates());
  for (const auto& type : ExpectedTypes) {
    ASSERT_NE(codes->Find(type.Name), nullptr) << type.Name;
    EXPECT_EQ(codes->Find(type.Name)->Value, type.Code);
    EXPECT_EQ(codes->Find(LowerCaseAscii(type.Name))->Value, type.Code);
    EXPECT_EQ(codes->Find(UpperCaseAscii(type.Name))->Value, type.Code);
    ASSERT_NE(names->Find(type.Code), nullptr) << type.Code;
    EXPECT_EQ(names->Find(type.Code)->Value, type.Name);
  }
  EXPECT_THROW(codes->Add("EDTINTEGER", 99), Exception);
  EXPECT_THROW(names->Add(10, "again"), Exception);

  DestroyDataTypeNames();
  EXPECT_EQ(DataTypeCodesByName(), nullptr);
  EXPECT_EQ(DataTypeNamesByCode(), nullptr);
  // Destroying again with both tables already gone must do nothing.
  DestroyDataTypeNames();
}

}  // namespace

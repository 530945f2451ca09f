// The library's start and stop order.
#include <gtest/gtest.h>

#include <vector>

#include "Common/KPJ5LibraryUnits.h"
#include "Platform/Random.h"
#include "Shared/DrawSymbol.h"
#include "Shared/TarvoHashUtils.h"

namespace {

// Follows the library's units through start, repeated start and stop, using the random generator
// and the global tables as evidence. Eight draws of 30 bits act as a fingerprint of the
// generator's state, since two different seeds are very unlikely to give equal lists. The units
// are global, so each test has to stop them before it ends.
std::vector<int> Draws() {
  std::vector<int> values;
  for (int i = 0; i < 8; ++i) values.push_back(Random(1 << 30));
  return values;
}

TEST(LibraryUnits, StartSeedsTheGeneratorAndBuildsTheTables) {
  ASSERT_FALSE(LibraryUnitsInitialized());
  RandSeed(7);
  const std::vector<int> fixed = Draws();
  // Setting the same seed again means the draws would repeat if the start left the generator
  // alone.
  RandSeed(7);
  InitializeLibraryUnits();
  EXPECT_NE(Draws(), fixed) << "seeded from the clock, not left at the fixed seed";
  EXPECT_TRUE(LibraryUnitsInitialized());
  ASSERT_NE(DataTypeCodesByName(), nullptr);
  ASSERT_NE(DataTypeNamesByCode(), nullptr);
  EXPECT_EQ(DataTypeCodesByName()->Find("edttable")->Value, 52);
  EXPECT_EQ(DataTypeNamesByCode()->Find(62)->Value, "edtRecordDynArray");
  ASSERT_NE(DrawSymbolManager(), nullptr);
  EXPECT_EQ(DrawSymbolManager()->SymbolClasses().size(), 2u);
  FinalizeLibraryUnits();
  EXPECT_EQ(DrawSymbolManager(), nullptr);
  EXPECT_EQ(DataTypeCodesByName(), nullptr);
}

TEST(LibraryUnits, SecondStartKeepsTheUnitsAsTheyAre) {
  InitializeLibraryUnits();
  TStrKeyHash* codes = DataTypeCodesByName();
  RandSeed(11);
  const std::vector<int> fixed = Draws();
  RandSeed(11);
  InitializeLibraryUnits();
  // The same address shows the tables were kept, so pointers taken before a second start stay
  // usable.
  EXPECT_EQ(DataTypeCodesByName(), codes);
  EXPECT_EQ(Draws(), fixed) << "the generator was not seeded again";
  FinalizeLibraryUnits();
}

TEST(LibraryUnits, StopReleasesTheTablesAndMayRepeat) {
  InitializeLibraryUnits();
  FinalizeLibraryUnits();
  EXPECT_FALSE(LibraryUnitsInitialized());
  EXPECT_EQ(DataTypeCodesByName(), nullptr);
  EXPECT_EQ(DataTypeNamesByCode(), nullptr);
  // A stop with nothing running must be harmless, and a later start must still build the tables.
  FinalizeLibraryUnits();
  InitializeLibraryUnits();
  EXPECT_NE(DataTypeCodesByName(), nullptr);
  FinalizeLibraryUnits();
}

}  // namespace

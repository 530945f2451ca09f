// The slots of an open-addressing hash against std::unordered_map: random additions and lookups
// under hashes that spread, that run in sequence, that agree in their low bits and that all
// collide, with the growth that places every position again; the number of slots a count gets;
// and the free slot that a missing key is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

#include "Shared/TarvoHashSlots.h"

namespace {
using THash = std::function<std::size_t(std::uint64_t)>;

std::size_t Mix(std::uint64_t key) {
  key += 0x9E3779B97F4A7C15ull;
  key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ull;
  key = (key ^ (key >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::size_t>(key ^ (key >> 31));
}

// Keys in a list of the caller's, as the slots' users keep them: a key's position is its index.
class TSlotSet {
 public:
  explicit TSlotSet(THash hash) : FHash(std::move(hash)) {}

  // The key's position, or None.
  std::uint32_t Find(std::uint64_t key) const {
    return FSlots.Empty() ? THashSlots::None : FSlots.At(SlotOf(key));
  }
  // The key's position; a new key goes at the end of the list.
  std::uint32_t Add(std::uint64_t key) {
    Reserve(FKeys.size() + 1);
    const std::size_t slot = SlotOf(key);
    if (FSlots.At(slot) != THashSlots::None) return FSlots.At(slot);
    FSlots.Place(slot, static_cast<std::uint32_t>(FKeys.size()));
    FKeys.push_back(key);
    return static_cast<std::uint32_t>(FKeys.size() - 1);
  }
  void Reserve(std::size_t count) {
    FSlots.Reserve(count, [this](std::uint32_t at) { return FHash(FKeys.at(at)); });
  }
  // The slot a lookup of the key ends on, and how many taken slots it looked at on the way.
  std::size_t SlotOf(std::uint64_t key, std::size_t* looked = nullptr) const {
    return FSlots.Slot(FHash(key), [&](std::uint32_t at) {
      if (looked) ++*looked;
      return FKeys.at(at) == key;
    });
  }
  const THashSlots& Slots() const { return FSlots; }

 private:
  THash FHash;
  std::vector<std::uint64_t> FKeys;
  THashSlots FSlots;
};

// The number of slots: the first power of two whose probe ends on slot 0 (on a table whose
// slot 0 is free); 0 when none up to 2^30 does.
std::size_t SlotCount(const THashSlots& slots) {
  std::size_t count = 1;
  while (count <= (std::size_t{1} << 30) && slots.Slot(count, [](std::uint32_t) { return false; }) != 0)
    count *= 2;
  return count <= (std::size_t{1} << 30) ? count : 0;
}

const struct {
  const char* Name;
  THash Hash;
  std::uint64_t Keys;  // the keys are drawn from 0 .. Keys - 1
} kHashes[] = {
    {"spread", Mix, 6000},
    {"in sequence", [](std::uint64_t key) { return static_cast<std::size_t>(key); }, 6000},
    {"low 12 bits agree", [](std::uint64_t key) { return Mix(key) << 12; }, 6000},
    {"all collide", [](std::uint64_t) { return std::size_t{77}; }, 700},
};
}  // namespace

TEST(HashSlots, RandomAdditionsAndLookupsAgreeWithAnUnorderedMap) {
  for (const auto& h : kHashes) {
    SCOPED_TRACE(h.Name);
    std::mt19937_64 random(20240917);
    std::uniform_int_distribution<std::uint64_t> pick(0, h.Keys - 1);
    TSlotSet set(h.Hash);
    std::unordered_map<std::uint64_t, std::uint32_t> model;
    for (int step = 0; step < 30000; ++step) {
      const std::uint64_t key = pick(random);
      if (random() % 2 == 0) {
        const auto [it, added] = model.emplace(key, static_cast<std::uint32_t>(model.size()));
        ASSERT_EQ(set.Add(key), it->second) << "key " << key << (added ? " added" : " again");
      } else {
        const auto it = model.find(key);
        ASSERT_EQ(set.Find(key), it == model.end() ? THashSlots::None : it->second) << "key " << key;
      }
    }
    EXPECT_GT(model.size(), h.Keys / 2) << "the table grew many times over";
    // Every key is found at its position after the last growth, and no other key is.
    for (std::uint64_t key = 0; key < h.Keys + 100; ++key) {
      const auto it = model.find(key);
      ASSERT_EQ(set.Find(key), it == model.end() ? THashSlots::None : it->second) << "key " << key;
    }
  }
}

TEST(HashSlots, EmptyUntilReservedThenAtLeastTwiceTheCountInAPowerOfTwo) {
  for (const std::size_t count : {0, 1, 8, 9, 100, 1000, 4096, 5000}) {
    SCOPED_TRACE(count);
    TSlotSet set(Mix);
    EXPECT_TRUE(set.Slots().Empty());
    EXPECT_EQ(set.Find(1), THashSlots::None);
    set.Reserve(count);
    EXPECT_FALSE(set.Slots().Empty());
    const std::size_t slots = SlotCount(set.Slots());
    EXPECT_GE(slots, 16u);
    EXPECT_GE(slots, 2 * count);
    if (count > 8) {
      EXPECT_LT(slots, 4 * count) << "the smallest such power";
    }
    // A smaller reservation keeps the slots as they are.
    set.Reserve(count / 2);
    EXPECT_EQ(SlotCount(set.Slots()), slots);
  }
}

TEST(HashSlots, GrowthKeepsAtMostHalfTheSlotsTakenAndEveryPositionFound) {
  // Keys whose hashes all agree: every lookup walks the whole run of taken slots, which a
  // table more than half full would make longer than the keys.
  TSlotSet set([](std::uint64_t) { return std::size_t{5}; });
  for (std::uint64_t key = 0; key < 300; ++key) {
    ASSERT_EQ(set.Add(key * 3), key);
    std::size_t looked = 0;
    const std::size_t free = set.SlotOf(1, &looked);  // never added: 1 is no multiple of 3
    EXPECT_EQ(looked, key + 1) << "every taken slot, once";
    EXPECT_EQ(set.Slots().At(free), THashSlots::None);
    EXPECT_EQ(set.Slots().At(0), THashSlots::None) << "the run starts at slot 5";
    EXPECT_LE(2 * (key + 1), SlotCount(set.Slots()));
  }
  for (std::uint64_t key = 0; key < 300; ++key) EXPECT_EQ(set.Find(key * 3), key);
}

TEST(HashSlots, AProbeWrapsPastTheLastSlot) {
  // Hashes at the last slot and beyond the mask: the run of taken slots goes on at slot 0.
  TSlotSet set([](std::uint64_t key) { return static_cast<std::size_t>(key < 100 ? ~std::size_t{0} : key); });
  set.Reserve(8);
  ASSERT_EQ(SlotCount(set.Slots()), 16u);
  for (std::uint64_t key = 0; key < 5; ++key) ASSERT_EQ(set.Add(key), key);
  EXPECT_EQ(set.SlotOf(0), 15u);
  EXPECT_EQ(set.SlotOf(4), 3u);
  EXPECT_EQ(set.SlotOf(99), 4u) << "the free slot after the run";
  EXPECT_EQ(set.Add(16 * 13 + 2), 5u);
  EXPECT_EQ(set.SlotOf(16 * 13 + 2), 4u) << "slots 2 and 3 are taken: the next free one";
}

// The slots of an open-addressing hash whose keys a caller keeps in a list of its own: each
// slot holds a position in that list (or nothing), found by linear probing from the key's
// hash. At most half the slots are taken, so that probes stay short; a probe touches one slot
// and the caller's entry, where a map of nodes would chase pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class THashSlots {
 public:
  static constexpr std::uint32_t None = ~std::uint32_t{0};

  bool Empty() const { return FSlots.empty(); }

  // Room for `count` positions: the slots grow (and every position is placed again by
  // `hashOf(position)`) once more than half of them would be taken.
  template <class HashOf>
  void Reserve(std::size_t count, const HashOf& hashOf) {
    std::size_t slots = FSlots.empty() ? 16 : FSlots.size();
    while (slots < 2 * count) slots *= 2;
    if (slots == FSlots.size()) return;
    std::vector<std::uint32_t> old(slots, 0);
    old.swap(FSlots);
    for (const std::uint32_t at : old) {
      if (at != 0) Place(Free(hashOf(at - 1)), at - 1);
    }
  }

  // The slot of the position for which `matches(position)` holds, probing from `hash`, or the
  // free slot where it would go. Requires Reserve first.
  template <class Matches>
  std::size_t Slot(std::size_t hash, const Matches& matches) const {
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t at = FSlots[slot];
      if (at == 0 || matches(at - 1)) return slot;
    }
  }

  // The position in the slot, or None for a free one.
  std::uint32_t At(std::size_t slot) const { return FSlots[slot] == 0 ? None : FSlots[slot] - 1; }
  // Puts a position in a free slot that Slot gave.
  void Place(std::size_t slot, std::uint32_t position) { FSlots[slot] = position + 1; }

 private:
  std::size_t Free(std::size_t hash) const {
    return Slot(hash, [](std::uint32_t) { return false; });
  }

  std::vector<std::uint32_t> FSlots;  // a position + 1; 0 for a free slot
};

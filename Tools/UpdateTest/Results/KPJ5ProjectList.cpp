// The project list and its index by path.
#include "Tools/UpdateTest/Results/KPJ5ProjectList.h"

#include <algorithm>
#include <cstring>

#include "Platform/Exceptions.h"

// Stores paths back to back in 64 KB blocks, with one packed 64-bit entry each that operator[]
// unpacks into a view. Blocks are not moved or resized as the list grows, so earlier views stay
// valid. The index sorts places, not paths, and reads the paths through the list it points to.
void TKPJ5ProjectList::Add(std::string_view path) {
  // No path of a file system comes near the length a block or an entry takes.
  if (path.empty() || path.size() > kBlock) throw Exception("TKPJ5ProjectList::Add", TErrorKind::Bug);
  // FUsed starts at kBlock, so the first path opens the first block. A path never spans two
  // blocks.
  if (FUsed + path.size() > kBlock) {
    FBlocks.push_back(std::make_unique<char[]>(kBlock));
    FUsed = 0;
  }
  std::memcpy(FBlocks.back().get() + FUsed, path.data(), path.size());
  // A path has at least one byte, so its offset is at most 65535 and fits its 16 bits.
  FEntries.push_back(static_cast<std::uint64_t>(FBlocks.size() - 1) << 40 |
                     static_cast<std::uint64_t>(FUsed) << 24 | path.size());
  FUsed += path.size();
}

std::string_view TKPJ5ProjectList::operator[](int place) const {
  // at() raises for a place out of range, a negative one included, as the cast makes it huge.
  const std::uint64_t entry = FEntries.at(static_cast<size_t>(place));
  return std::string_view(FBlocks[entry >> 40].get() + ((entry >> 24) & 0xFFFF), entry & 0xFFFFFF);
}

std::vector<Text> TKPJ5ProjectList::Texts() const {
  std::vector<Text> texts;
  texts.reserve(FEntries.size());
  for (int i = 0; i < Count(); ++i) texts.emplace_back((*this)[i]);
  return texts;
}

TKPJ5PathIndex::TKPJ5PathIndex(const TKPJ5ProjectList& list, int first, int end) : FList(&list) {
  FSorted.reserve(static_cast<size_t>(end - first));
  for (int i = first; i < end; ++i) FSorted.push_back(static_cast<std::uint32_t>(i));
  std::sort(FSorted.begin(), FSorted.end(), [&](std::uint32_t a, std::uint32_t b) {
    return list[static_cast<int>(a)] < list[static_cast<int>(b)];
  });
}

int TKPJ5PathIndex::Find(std::string_view path) const {
  if (!FList) return -1;
  // The order must be the one the constructor sorted by. lower_bound gives the first path not less
  // than `path`, hence the test for equality after it.
  const auto at = std::lower_bound(
      FSorted.begin(), FSorted.end(), path,
      [&](std::uint32_t place, std::string_view p) { return (*FList)[static_cast<int>(place)] < p; });
  return at != FSorted.end() && (*FList)[static_cast<int>(*at)] == path ? static_cast<int>(*at) : -1;
}

// The projects of a run by their paths relative to the project folder, in the run's order: the
// paths' bytes in the blocks of one arena and a small entry each, so that a list of 100,000
// projects costs little more than its paths; and the places of a slice of it by path.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Platform/Text.h"

class TKPJ5ProjectList {
 public:
  TKPJ5ProjectList() = default;
  TKPJ5ProjectList(TKPJ5ProjectList&&) = default;
  TKPJ5ProjectList& operator=(TKPJ5ProjectList&&) = default;

  // Appends a path (not empty).
  void Add(std::string_view path);
  int Count() const { return static_cast<int>(FEntries.size()); }
  // The path at `place` (from 0), valid while the list lives.
  std::string_view operator[](int place) const;
  // Every path, in the list's order.
  std::vector<Text> Texts() const;

 private:
  static constexpr size_t kBlock = size_t(64) << 10;
  std::vector<std::unique_ptr<char[]>> FBlocks;
  size_t FUsed = kBlock;  // of the last block
  // Block (bits 40 to 63), offset in it (bits 24 to 39), length (bits 0 to 23).
  std::vector<std::uint64_t> FEntries;
};

// The places [first, end) of a list, sorted by their paths' bytes: a path's place found by a
// binary search, 4 bytes a project. The list must outlive it.
class TKPJ5PathIndex {
 public:
  TKPJ5PathIndex() = default;
  TKPJ5PathIndex(const TKPJ5ProjectList& list, int first, int end);
  // The place of `path`; -1 when none of the slice has it.
  int Find(std::string_view path) const;

 private:
  const TKPJ5ProjectList* FList = nullptr;
  std::vector<std::uint32_t> FSorted;
};

// What the archive fuzz targets share: a tree in the in-memory platform instance with an
// extraction folder and, beside it, a folder whose files no extraction may touch.
#pragma once

#include <cstdlib>
#include <map>

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"

namespace ZipPlayground {
// The inflate limit of the targets' archives: an entry may grow to 64 KiB whatever it holds and
// beyond that to 20 times its stored bytes (the product's 16 MiB and 200 times would let one
// input of the fuzzer's size inflate megabytes in every read of it). The refusal's paths stay
// as reachable as they are with the defaults, at the fuzzer's sizes; entries up to the
// threshold are the ones inflated in one piece.
inline const TZipInflateLimit kInflateLimit{0.05, std::uint64_t{64} << 10};

// `archive` with the targets' inflate limit.
inline ComPtr<IZipFile> Limited(ComPtr<IZipFile> archive) {
  Supports<IZipFileEx>(archive)->SetInflateLimit(kInflateLimit);
  return archive;
}

inline const Text kRoot = "/fuzz/";
inline const Text kInside = kRoot + "inside/";
inline const Text kOutside = kRoot + "outside/";

// In the empty tree: the two folders, and the files `outside` (name and bytes) beside the
// extraction folder, a sentinel among them.
inline void Make(std::map<Text, Text> outside = {}) {
  ForceDirectories(kInside);
  ForceDirectories(kOutside);
  outside.emplace("sentinel", "sentinel");
  for (const auto& [name, bytes] : outside) WriteFileReplacing(kOutside + name, bytes);
}

// Aborts unless the tree outside the extraction folder is as Make left it: the two folders,
// and beside them the sentinel and the files `outside` with their bytes.
inline Text FileBytes(const Text& path) {
  TFileStream file(path, TFileMode::OpenRead);
  return file.ReadText(file.Size());
}

inline void CheckOutsideUntouched(std::map<Text, Text> outside = {}) {
  outside.emplace("sentinel", "sentinel");
  std::size_t items = 0;
  for (const TSearchRec& item : FindEntries(kRoot, "*", faAnyFile)) {
    if (item.Name == "." || item.Name == "..") continue;
    ++items;
    if (item.Name != "inside" && item.Name != "outside") std::abort();
  }
  std::size_t found = 0;
  for (const TSearchRec& item : FindEntries(kOutside, "*", faAnyFile)) {
    if (item.Name == "." || item.Name == "..") continue;
    ++found;
    const auto expected = outside.find(item.Name);
    if (expected == outside.end() || FileBytes(kOutside + item.Name) != expected->second) std::abort();
  }
  std::size_t root = 0;
  for (const TSearchRec& item : FindEntries("/", "*", faAnyFile))
    root += item.Name != "." && item.Name != "..";
  if (items != 2 || found != outside.size() || root != 1) std::abort();
}
}  // namespace ZipPlayground

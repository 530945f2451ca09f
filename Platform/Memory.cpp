// Memory hints through madvise.
#include "Platform/Memory.h"

#include <string.h>
#include <sys/mman.h>

#include <cstdint>

// Rounds the start up and the end down to 2 MiB bounds; a block holding no whole large page gets
// no call.
void AdviseLargePages(void* address, std::size_t size) {
  constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(address) + LargePage - 1) & ~(LargePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(address) + size) & ~(LargePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// An empty block, whose pointer may be null, makes no call.
void WipeBytes(void* data, std::size_t size) {
  if (size > 0) ::explicit_bzero(data, size);
}

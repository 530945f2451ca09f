// Resolving file names through realpath.
#include "Platform/RealPath.h"

#include <climits>
#include <cstdlib>

// Resolves a name through realpath; any failure, like an empty name, yields an empty text.
Text RealFileName(const Text& path) {
  if (path.empty()) return Text();
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return Text();
  return Text(buffer);
}

// Text written to a stream through a buffer of its own, so that a file written a project at a
// time (a results file, a merged journal) costs few writes of the system and never sits in
// memory whole.
#pragma once

#include <string_view>

#include "Platform/Streams.h"
#include "Platform/Text.h"

class TKPJ5BufferedOut {
 public:
  // Writes to `target` (used, not owned) through a buffer of `capacity` bytes.
  explicit TKPJ5BufferedOut(TStream& target, size_t capacity = size_t(64) << 10);
  TKPJ5BufferedOut(const TKPJ5BufferedOut&) = delete;
  TKPJ5BufferedOut& operator=(const TKPJ5BufferedOut&) = delete;

  // Adds the bytes; raises what the target's WriteBuffer raises when the buffer is written.
  TKPJ5BufferedOut& operator<<(std::string_view bytes);
  TKPJ5BufferedOut& operator<<(char byte) { return *this << std::string_view(&byte, 1); }
  // Writes what the buffer holds. What is not flushed is lost: a write cut short never passes
  // for a whole one.
  void Flush();

 private:
  TStream& FTarget;
  size_t FCapacity;
  Text FBuffer;
};

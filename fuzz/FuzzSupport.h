// What the fuzz targets share: the in-memory platform instance every target runs on (so that
// no input touches the disk); the one way an expected error is let pass; and the check of a
// target's properties.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "Platform/Exceptions.h"
#include "Platform/MemEnv.h"

// The process's in-memory platform instance (with the limits Linux sets on names), made current
// on first use.
inline TMemEnv& FuzzPlatform() {
  static TMemEnv* env = [] {
    auto* mem = new TMemEnv(PosixEnv());  // lives as long as the process
    SetCurrentEnv(mem);
    return mem;
  }();
  return *env;
}

// One input's use of the in-memory tree: empty at the start and emptied again at the end, so
// that an input frees what it allocated (libFuzzer looks for leaks when it does not).
class TFuzzRound {
 public:
  TFuzzRound() { FuzzPlatform().Clear(); }
  ~TFuzzRound() { FuzzPlatform().Clear(); }
  TFuzzRound(const TFuzzRound&) = delete;
  TFuzzRound& operator=(const TFuzzRound&) = delete;
};

// A property of the target that must hold for every input: aborts, naming it, when it does not.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", property);
  std::abort();
}

// Runs `action`; an error the system raises for bad input passes, an assertion failure (a
// broken invariant or misuse, never bad input) is a finding and aborts.
template <class Action>
void Expecting(Action action) {
  try {
    action();
  } catch (const EAssertionFailed& error) {
    std::fprintf(stderr, "assertion failure: %s\n", error.what());
    std::abort();
  } catch (const std::exception&) {
  }
}

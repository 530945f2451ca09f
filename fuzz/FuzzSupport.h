// What the fuzz targets share: the in-memory platform instance every target runs on (so that
// no input touches the disk), behind the limits a system sets on names; the one way an expected
// error is let pass; and the check of a target's properties.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "Platform/Exceptions.h"
#include "Platform/MemEnv.h"

// A path of kFuzzPathMax bytes or more is refused with ENAMETOOLONG, as Linux refuses one of
// PATH_MAX (4096) bytes or with a name of more than NAME_MAX (255). The in-memory tree has no
// limit of its own, and the fuzz build's is lower than the system's: a name of thousands of
// folders (each made after a lookup of every level above it) would cost seconds an input.
inline constexpr std::size_t kFuzzPathMax = 256;

class TFuzzNameLimits : public TEnvWrapper {
 public:
  explicit TFuzzNameLimits(TEnv& target) : TEnvWrapper(target) {}

  static bool TooLong(const Text& path) { return path.size() >= kFuzzPathMax; }

  std::unique_ptr<TEnvFile> OpenFile(const Text& path, TFileMode mode, int& error) override {
    if (TooLong(path)) {
      error = ENAMETOOLONG;
      return nullptr;
    }
    return TEnvWrapper::OpenFile(path, mode, error);
  }
  int Stat(const Text& path, bool followLinks, TFileStatus& status) override {
    return TooLong(path) ? ENAMETOOLONG : TEnvWrapper::Stat(path, followLinks, status);
  }
  int ListFolder(const Text& path, std::vector<Text>& names) override {
    return TooLong(path) ? ENAMETOOLONG : TEnvWrapper::ListFolder(path, names);
  }
  int DeleteFile(const Text& path) override {
    return TooLong(path) ? ENAMETOOLONG : TEnvWrapper::DeleteFile(path);
  }
  int DiscardFile(const Text& path) override {
    return TooLong(path) ? ENAMETOOLONG : TEnvWrapper::DiscardFile(path);
  }
  int RenameFile(const Text& from, const Text& to) override {
    return TooLong(from) || TooLong(to) ? ENAMETOOLONG : TEnvWrapper::RenameFile(from, to);
  }
  int CreateFolder(const Text& path, std::uint32_t mode) override {
    return TooLong(path) ? ENAMETOOLONG : TEnvWrapper::CreateFolder(path, mode);
  }
  int RemoveFolder(const Text& path) override {
    return TooLong(path) ? ENAMETOOLONG : TEnvWrapper::RemoveFolder(path);
  }
  int SetMode(const Text& path, std::uint32_t mode) override {
    return TooLong(path) ? ENAMETOOLONG : TEnvWrapper::SetMode(path, mode);
  }
  int CopyFile(const Text& from, const Text& to) override {
    return TooLong(from) || TooLong(to) ? ENAMETOOLONG : TEnvWrapper::CopyFile(from, to);
  }
  Text RealPath(const Text& path, int& error) override {
    if (TooLong(path)) {
      error = ENAMETOOLONG;
      return Text();
    }
    return TEnvWrapper::RealPath(path, error);
  }
};

// The process's in-memory platform instance, made current (behind the name limits) on first use.
inline TMemEnv& FuzzPlatform() {
  static TMemEnv* env = [] {
    auto* mem = new TMemEnv(PosixEnv());  // both live as long as the process
    SetCurrentEnv(new TFuzzNameLimits(*mem));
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

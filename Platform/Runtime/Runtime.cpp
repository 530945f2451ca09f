// The process-wide runtime: exception types, application object, class registry and
// pseudo-random generator, each once per process (the platform instance: Env.cpp, PosixEnv.cpp).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "Platform/Application.h"
#include "Platform/ClassRegistry.h"
#include "Platform/Exceptions.h"
#include "Platform/Random.h"
#include "Platform/Streams.h"

// A message given without a kind counts as a Bug; a caller reporting another kind has to name it.
Exception::Exception(Text message) : Exception(std::move(message), TErrorKind::Bug) {}
Exception::Exception(Text message, TErrorKind kind, int errorCode)
    : FMessage(std::move(message)), FKind(kind), FErrorCode(errorCode) {}
Exception::~Exception() = default;
const char* Exception::what() const noexcept { return FMessage.c_str(); }

// In a fuzzing build this constructor ends the process before anything can be thrown, so no catch
// block can hide the failure. The text is read back through Message() because the parameter has
// already been moved into the base.
EAssertionFailed::EAssertionFailed(Text message) : Exception(std::move(message), TErrorKind::Bug) {
#ifdef TARVO_FUZZING
  // A broken invariant is a finding of the fuzzer, never an error that input may cause.
  std::fprintf(stderr, "assertion failure: %s\n", Message().c_str());
  std::abort();
#endif
}
// Naming a kind takes this path, which throws normally even in a fuzzing build.
EAssertionFailed::EAssertionFailed(Text message, TErrorKind kind) : Exception(std::move(message), kind) {}
EAssertionFailed::~EAssertionFailed() = default;

EInOutError::EInOutError(Text message, int errorCode)
    : Exception(std::move(message), TErrorKind::Environment, errorCode) {}
EInOutError::~EInOutError() = default;

EStreamError::~EStreamError() = default;
EReadError::~EReadError() = default;
EWriteError::~EWriteError() = default;
EFOpenError::~EFOpenError() = default;
EFCreateError::~EFCreateError() = default;

// ---- application object ---------------------------------------------------------------------

void TApplication::SetMainWindow(ComPtr<IInterface> window) { FMainWindow = std::move(window); }
ComPtr<IInterface> TApplication::MainWindow() const { return FMainWindow; }
void TApplication::SetErrorDisplay(TErrorDisplay display) { FErrorDisplay = std::move(display); }

void TApplication::ShowError(const Text& message) const {
  if (FErrorDisplay) {
    FErrorDisplay(message);
  } else {
    std::fprintf(stderr, "%s\n", message.c_str());
  }
}

// There is one place: a second error set before the first is taken replaces it.
void TApplication::SetPendingError(Text message) {
  FPendingError = std::move(message);
  // A flag of its own lets an empty message still count as pending.
  FHasPendingError = true;
}

// Hands an error out once; with none pending, `message` keeps its old value.
bool TApplication::TakePendingError(Text& message) {
  if (!FHasPendingError) return false;
  message = std::move(FPendingError);
  // A moved-from string may hold anything, so it is emptied explicitly.
  FPendingError.clear();
  FHasPendingError = false;
  return true;
}

TApplication& Application() {
  static TApplication* application = new TApplication();  // lives as long as the process
  return *application;
}

// ---- class registry -------------------------------------------------------------------------

namespace {
std::map<Text, void*>& Classes() {
  // Built on first use and never destroyed, so static constructors and destructors elsewhere can
  // still register and unregister.
  static auto* classes = new std::map<Text, void*>();
  return *classes;
}
}  // namespace

// A name registered again gets the new entry. The map only keeps the pointer: neither replacing
// nor erasing frees what it points to.
void RegisterSharedClass(const Text& className, void* entry) { Classes()[className] = entry; }
void UnregisterSharedClass(const Text& className) { Classes().erase(className); }

void* FindSharedClass(const Text& className) {
  // find, unlike [], adds no empty entry for an unknown name.
  const auto found = Classes().find(className);
  return found == Classes().end() ? nullptr : found->second;
}

// ---- pseudo-random generator ----------------------------------------------------------------

namespace {
std::mt19937_64& Generator() {
  // With the fixed seed 0, every run draws the same numbers until RandSeed or Randomize is called.
  static std::mt19937_64 generator(0);
  return generator;
}
}  // namespace

void Randomize() {
  RandSeed(static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void RandSeed(std::uint64_t seed) { Generator().seed(seed); }

std::int32_t Random(std::int32_t range) {
  // Returns before drawing, so the sequence does not advance; it also keeps zero and negative
  // values out of the unsigned modulo.
  if (range <= 0) return 0;
  // The remainder lies in 0 to range - 1: a draw of 20 with range 6 gives 2.
  return static_cast<std::int32_t>(Generator()() % static_cast<std::uint64_t>(range));
}

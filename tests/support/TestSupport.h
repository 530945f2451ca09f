// Helpers shared by the tests: scratch folders, file contents, and failing the Nth platform
// operation.
#pragma once

#include <cerrno>
#include <functional>
#include <iosfwd>
#include <set>

#include "Platform/Exceptions.h"
#include "Platform/Faults.h"
#include "Platform/Text.h"

// A fresh folder below the test's temp folder, removed with everything in it at the end.
class TScratchFolder {
 public:
  explicit TScratchFolder(const Text& name = "scratch");
  // A private folder of a unique name below `parent` instead: for what must have a short path
  // whatever the test's own (a Unix socket's path has at most 107 bytes).
  TScratchFolder(const Text& name, const Text& parent);
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  // The folder with a trailing delimiter.
  const Text& Path() const { return FPath; }
  Text operator/(const Text& relative) const { return FPath + relative; }

 private:
  Text FPath;
};

// Removes `path` with everything in it when the test program ends (after the last test): for
// what a program's tests share, such as a sample set, so that its temp folder is left empty.
void RemoveAtExit(const Text& path);

Text ReadFileBytes(const Text& path);
// Writes the bytes, creating missing folders.
void WriteFileBytes(const Text& path, const Text& bytes);
// Runs a shell command; returns its exit status. Its output goes to `output` when given.
int RunCommand(const Text& command, Text* output = nullptr);
// Quotes a text for the shell.
Text ShellQuote(const Text& text);
// The project's source folder and the build's program folder (from the environment ctest sets).
Text SourceDir();
Text BinDir();

// True when the environment variable CI is set (not empty): CI installs every peer program a
// test reads our output with, so there a missing one fails the test instead of skipping it.
bool PeersRequired();
// Ends the test for a missing peer (`what` says which): skipped, or failed where peers are
// required.
#define SKIP_FOR_MISSING_PEER(what)                                                  \
  do {                                                                               \
    if (PeersRequired()) FAIL() << what << " (CI is set: every peer must be there)"; \
    GTEST_SKIP() << what;                                                            \
  } while (false)

// The message of the error `call` raises, or "" when it raises none.
Text ErrorOf(const std::function<void()>& call);

// What `call` raised, of any type: its kind, the system's error number and its message.
struct TRaisedError {
  bool Raised = false;
  TErrorKind Kind = TErrorKind::Bug;
  int Code = 0;
  Text Message;
};
TRaisedError RaisedBy(const std::function<void()>& call);
// Kinds print by name in the tests' failure messages.
void PrintTo(TErrorKind kind, std::ostream* out);

// While alive, the environment variable has the value (or is unset for nullptr); the old state
// comes back at the end.
class TScopedEnvironment {
 public:
  TScopedEnvironment(const char* name, const Text* value);
  ~TScopedEnvironment();
  TScopedEnvironment(const TScopedEnvironment&) = delete;
  TScopedEnvironment& operator=(const TScopedEnvironment&) = delete;

 private:
  const char* FName;
  bool FHad = false;
  Text FOld;
};

// While alive, the `failAt`-th platform operation of the given kinds (counted from 1) fails
// with `error`; every other succeeds. `Count()` tells how many such operations were seen.
// Wraps the platform instance that was current, which comes back at the end.
class TFailNthOperation {
 public:
  TFailNthOperation(int failAt, std::set<TFaultOp> kinds, int error = EIO);
  ~TFailNthOperation();
  TFailNthOperation(const TFailNthOperation&) = delete;
  TFailNthOperation& operator=(const TFailNthOperation&) = delete;
  int Count() const { return FCount; }
  bool Fired() const { return FFired; }
  // A failing descriptor read or write moves up to `bytes` bytes before its error.
  void CutTransfers(std::size_t bytes) { FEnv.CutTransfers(bytes); }
  // The path of the operation that failed ("" before it did).
  const Text& FailedPath() const { return FFailedPath; }

 private:
  bool ShouldFail(TFaultOp op, const Text& path);
  int FFailAt;
  std::set<TFaultOp> FKinds;
  int FCount = 0;
  bool FFired = false;
  Text FFailedPath;
  TFaultEnv FEnv;
  TScopedEnv FScope;
};

// While alive, every platform operation of the given kinds on a path that starts with `prefix`
// fails with `error` (an unreadable folder, a failing disk); `Count()` tells how many did.
class TFailOperationsOn {
 public:
  TFailOperationsOn(std::set<TFaultOp> kinds, Text prefix, int error = EIO);
  ~TFailOperationsOn();
  TFailOperationsOn(const TFailOperationsOn&) = delete;
  TFailOperationsOn& operator=(const TFailOperationsOn&) = delete;
  int Count() const { return FCount; }

 private:
  std::set<TFaultOp> FKinds;
  Text FPrefix;
  int FCount = 0;
  TFaultEnv FEnv;
  TScopedEnv FScope;
};

// Test helpers.
#include "support/TestSupport.h"

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

namespace {
// Gives tests scratch folders, raw file access, shell commands, captured errors, temporary
// environment variables and injected file faults. Scratch folders, variables and faults are tied
// to objects that undo their effect when destroyed, so nested ones should end in reverse order of
// creation. Folder destructors and the removals after the last test share one best-effort delete
// that reports nothing. Of the fault classes, one fails a single operation by its count, the other
// each operation of the chosen kinds under a path prefix.
std::atomic<int> gScratchCounter{0};
}

TScratchFolder::TScratchFolder(const Text& name) {
  // The process ID keeps parallel test runs apart, the counter keeps folders within one run apart.
  FPath = TempRoot() + Format("%s-%d-%d/", name, static_cast<int>(::getpid()), gScratchCounter++);
  // Process IDs get reused, so a run that crashed may have left a folder of this name.
  std::filesystem::remove_all(FPath);
  std::filesystem::create_directories(FPath);
}

TScratchFolder::TScratchFolder(const Text& name, const Text& parent) {
  // mkdtemp overwrites the six X's in place and creates the folder itself.
  Text pattern = IncludeTrailingPathDelimiter(parent) + name + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder in " + parent);
  FPath = pattern + "/";
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*) {
  // FTW_DP marks a folder visited after its contents, so rmdir finds it emptied.
  if (type == FTW_DP) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;  // on with the rest: what cannot go is named by the check for leftovers
}

void RemoveAll(const Text& path) {
  std::error_code error;
  // Make read-only leftovers removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Changing permissions follows links and would alter a target outside this tree.
    if (!it->is_symlink()) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, error);
    }
  }
  error.clear();
  std::filesystem::remove_all(path, error);
  // remove_all holds a descriptor a level, so a tree deeper than the open-file limit (a name
  // as deep as the system allows) stops it; nftw keeps a few open, whatever the depth.
  if (error) ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

class TRemovalsAtExit : public ::testing::Environment {
 public:
  // Runs once, after all tests have finished.
  void TearDown() override {
    for (const Text& path : Paths) RemoveAll(path);
  }
  std::set<Text> Paths;
};
}  // namespace

TScratchFolder::~TScratchFolder() { RemoveAll(FPath); }

void RemoveAtExit(const Text& path) {
  // Registered on the first call only; the test framework then owns the object and deletes it.
  static TRemovalsAtExit* const removals =
      static_cast<TRemovalsAtExit*>(::testing::AddGlobalTestEnvironment(new TRemovalsAtExit));
  removals->Paths.insert(path);
}

Text ReadFileBytes(const Text& path) {
  // A file that cannot be opened reads as empty text, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFileBytes(const Text& path, const Text& bytes) {
  const auto parent = std::filesystem::path(path).parent_path();
  // A bare file name has no parent folder to create.
  if (!parent.empty()) std::filesystem::create_directories(parent);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int RunCommand(const Text& command, Text* output) {
  // Error output is merged in only when the caller collects output.
  FILE* pipe = ::popen((command + (output ? " 2>&1" : "")).c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  // Drains the pipe even when the output is unwanted, or the command could block on a full pipe.
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output) output->append(buffer, n);
  }
  const int status = ::pclose(pipe);
  // An exit code of 3 returns 3; an end by signal returns -1, as does a failed popen.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
Text ShellQuote(const Text& text) { return "'" + StringReplaceAll(text, "'", "'\\''") + "'"; }

Text SourceDir() {
  const Text dir = GetEnvironmentVariable("TARVO_SOURCE_DIR");
  return IncludeTrailingPathDelimiter(dir.empty() ? Text(".") : dir);
}

Text BinDir() {
  const Text dir = GetEnvironmentVariable("TARVO_BIN_DIR");
  return IncludeTrailingPathDelimiter(dir.empty() ? ExtractFileDir(GetExecutableFileName()) : dir);
}

// Any non-empty value counts, even "0".
bool PeersRequired() { return !GetEnvironmentVariable("CI").empty(); }

// Empty text means nothing was thrown; exceptions not derived from std::exception pass through to
// the caller.
Text ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& error) {
    return ErrorMessage(error);
  }
  return Text();
}

TRaisedError RaisedBy(const std::function<void()>& call) {
  TRaisedError raised;
  try {
    call();
  } catch (...) {
    raised.Raised = true;
    raised.Kind = ErrorKindOf(std::current_exception());
    raised.Message = CurrentErrorMessage("(no std::exception)");
    try {
      // Rethrown to reach it as a std::exception, which the code lookup needs; other types keep
      // the default code.
      throw;
    } catch (const std::exception& error) {
      raised.Code = ErrorCodeOf(error);
    } catch (...) {
    }
  }
  return raised;
}

// The test framework calls this to show the kind by name in failure messages.
void PrintTo(TErrorKind kind, std::ostream* out) { *out << ErrorKindName(kind); }

TScopedEnvironment::TScopedEnvironment(const char* name, const Text* value) : FName(name) {
  const char* old = ::getenv(name);
  FHad = old != nullptr;
  // Copied, because setenv may invalidate the pointer from getenv. FHad tells an unset variable
  // from an empty one.
  if (FHad) FOld = old;
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

TScopedEnvironment::~TScopedEnvironment() {
  if (FHad) {
    ::setenv(FName, FOld.c_str(), 1);
  } else {
    ::unsetenv(FName);
  }
}

TFailNthOperation::TFailNthOperation(int failAt, std::set<TFaultOp> kinds, int error)
    : FFailAt(failAt),
      FKinds(std::move(kinds)),
      FEnv(
          CurrentEnv(), [this](TFaultOp op, const Text& path) { return ShouldFail(op, path); }, error),
      FScope(FEnv) {}

TFailNthOperation::~TFailNthOperation() = default;

bool TFailNthOperation::ShouldFail(TFaultOp op, const Text& path) {
  if (FKinds.count(op) == 0) return false;
  // Counts matching kinds only and fails exactly one: with 2, the second fails and the third
  // succeeds again.
  if (++FCount != FFailAt) return false;
  FFired = true;
  FFailedPath = path;
  return true;
}

TFailOperationsOn::TFailOperationsOn(std::set<TFaultOp> kinds, Text prefix, int error)
    : FKinds(std::move(kinds)),
      FPrefix(std::move(prefix)),
      FEnv(
          CurrentEnv(),
          [this](TFaultOp op, const Text& path) {
            // A plain text comparison: prefix "/t/a" also matches "/t/ab", and an empty prefix
            // matches every path.
            const bool fails = FKinds.count(op) != 0 && path.compare(0, FPrefix.size(), FPrefix) == 0;
            FCount += fails;
            return fails;
          },
          error),
      FScope(FEnv) {}

TFailOperationsOn::~TFailOperationsOn() = default;

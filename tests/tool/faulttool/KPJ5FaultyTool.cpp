// A tool library for the tests of worker processes: in a worker it makes the process crash
// (SIGSEGV), abort, hang or meet a bug (a failed assertion) when the host opens a project named in
// KPJ5_WORKER_TEST_FAULT (entries KIND:PATH separated by ",", PATH relative to the project folder or "*" for
// every project), through the platform interface; otherwise, and for everything else, it is the real tool
// beside the host, which it loads and calls. The shipped tool knows nothing of this.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Application.h"
#include "Platform/DynLib.h"
#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoFileUtils.h"

namespace {
constexpr char kFaultVariable[] = "KPJ5_WORKER_TEST_FAULT";

// Fails the opening of the project files the variable names.
class TFaultyOpening : public TEnvWrapper {
 public:
  TFaultyOpening(TEnv& target, Text faults) : TEnvWrapper(target), FFaults(std::move(faults)) {}

  std::unique_ptr<TEnvFile> OpenFile(const Text& path, TFileMode mode, int& error) override {
    if (mode == TFileMode::OpenRead) FailAsAsked(path);
    return TEnvWrapper::OpenFile(path, mode, error);
  }

 private:
  void FailAsAsked(const Text& path) const {
    // Only a project file: the worker reads other files too (a model, a report).
    const Text ext = UpperCaseAscii(ExtractFileExt(path));
    if (ext != ".KPJ5" && ext != ".DWR3" && ext != ".WNX2" && ext != ".WNY2" && ext != ".WNS7" &&
        ext != ".WNR7")
      return;
    size_t start = 0;
    while (start <= FFaults.size()) {
      const size_t end = std::min(FFaults.find(',', start), FFaults.size());
      const Text entry = FFaults.substr(start, end - start);
      start = end + 1;
      const size_t colon = entry.find(':');
      if (colon == Text::npos) continue;
      const Text kind = entry.substr(0, colon), project = entry.substr(colon + 1);
      const bool named =
          project == "*" || (path.size() > project.size() &&
                             path.compare(path.size() - project.size(), project.size(), project) == 0 &&
                             path[path.size() - project.size() - 1] == '/');
      if (!named) continue;
      if (kind == "crash") {
        // The signal itself, not a sanitizer's report of it.
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
      } else if (kind == "abort") {
        std::abort();
      } else if (kind == "hang") {
        for (;;) ::pause();
      } else if (kind == "bug") {
        throw EAssertionFailed("测试中的程序错误");
      }
    }
  }

  Text FFaults;
};

using TEntryPoint = bool (*)();
}  // namespace

extern "C" __attribute__((visibility("default"))) bool ExecuteKPJ5UpdateTest() {
  const TModuleHandle real = LoadLibrary(GetHostFolder() + "libUpdateTest.so");
  if (!real) return false;
  const auto entry = reinterpret_cast<TEntryPoint>(GetProcAddress(real, "ExecuteKPJ5UpdateTest"));
  const ComPtr<IKPJ5ToolRun> host = Supports<IKPJ5ToolRun>(Application().MainWindow());
  const Text faults = GetEnvironmentVariable(kFaultVariable);
  bool result = false;
  if (entry && host && host->RunOptions().WorkerChannel >= 0 && !faults.empty()) {
    TFaultyOpening faulty(CurrentEnv(), faults);
    const TScopedEnv scope(faulty);
    result = entry();
  } else if (entry) {
    result = entry();
  }
  TModuleHandle library = real;
  FreeLibrary(library);
  return result;
}

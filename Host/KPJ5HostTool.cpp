// Running the upgrade-test tool library.
#include "Host/KPJ5HostTool.h"

#include <exception>

#include "Host/KPJ5HostApplication.h"
#include "Host/KPJ5HostErrors.h"
#include "Platform/Application.h"
#include "Platform/DynLib.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

namespace {
constexpr char kToolLibraryName[] = "libUpdateTest.so";

using TEntryPoint = bool (*)();

// Frees the library on every path.
class TLoadedLibrary {
 public:
  explicit TLoadedLibrary(const Text& fileName) : FModule(LoadLibrary(fileName)) {}
  ~TLoadedLibrary() { FreeLibrary(FModule); }
  // A copy would hold the same handle and free it a second time.
  TLoadedLibrary(const TLoadedLibrary&) = delete;
  TLoadedLibrary& operator=(const TLoadedLibrary&) = delete;
  const TModuleHandle& Module() const { return FModule; }

 private:
  TModuleHandle FModule;
};
}  // namespace

Text DefaultToolLibrary() {
  const Text beside = ExtractFilePath(GetExecutableFileName()) + kToolLibraryName;
  // An installed host lies apart from the libraries (bin/ and lib/kpj5/).
  const Text installed = ExpandFileName(ExtractFilePath(GetExecutableFileName()) + KPJ5_LIBDIR_FROM_BINDIR +
                                        PathDelim + kToolLibraryName);
  return !FileExists(beside) && FileExists(installed) ? installed : beside;
}

TKPJ5ToolResult RunKPJ5Tool(const Text& libraryFile) {
  TKPJ5ToolResult result;
  TLoadedLibrary library(libraryFile);
  if (!library.Module()) {
    result.Message = Format(HostMessage(THostMessage::ToolNotLoadable), libraryFile, LastLibraryError());
    return result;
  }
  const auto entry = reinterpret_cast<TEntryPoint>(GetProcAddress(library.Module(), "ExecuteKPJ5UpdateTest"));
  if (!entry) {
    result.Message = Format(HostMessage(THostMessage::ToolWithoutEntry), libraryFile);
    return result;
  }

  Text stale;
  Application().TakePendingError(stale);
  // The counts come back through the host's side of the call, when the main window offers it.
  const ComPtr<IKPJ5HostToolRun> host = Supports<IKPJ5HostToolRun>(Application().MainWindow());
  TToolRunCounts staleCounts;
  if (host) host->TakeRunCounts(staleCounts);
  bool succeeded = false;
  bool escaped = false;
  try {
    succeeded = entry();
  } catch (const std::exception& error) {
    // The tool keeps its errors to itself; one that escapes still ends the call as an error.
    escaped = true;
    result.Message = ErrorMessage(error);
  } catch (...) {  // the tool is another library: an error of any type ends the call, not the host
    escaped = true;
    result.Message = HostMessage(THostMessage::ToolUnknownError);
  }
  result.HasCounts = host && host->TakeRunCounts(result.Counts);
  Text pending;
  if (Application().TakePendingError(pending)) {
    result.Outcome = TKPJ5ToolOutcome::Error;
    result.Message = pending;
  } else if (escaped) {
    result.Outcome = TKPJ5ToolOutcome::Error;
  } else {
    result.Outcome = succeeded ? TKPJ5ToolOutcome::Succeeded : TKPJ5ToolOutcome::Failed;
  }
  return result;
}

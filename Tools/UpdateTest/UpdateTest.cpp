// The tool library's one exported function, and what the library does when it is loaded and
// unloaded.
#include <cstdio>
#include <exception>

#include "Common/KPJ5LibraryUnits.h"
#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/KPJ5BaseFileComparer.h"
#include "Tools/UpdateTest/KPJ5BatchUpdateHelper.h"
#include "Tools/UpdateTest/KPJ5TestUpdateFrm.h"
#include "Tools/UpdateTest/UpdateTestConfig.h"

namespace {
// Unattended with "UpdateTest.ini" beside the host's executable, else the window.
bool RunUpdateTest() {
  const Text iniFileName = GetHostFolder() + "UpdateTest.ini";
  if (FileExists(iniFileName)) {
    TUpdateTestConfig config(iniFileName);
    return TKPJ5BatchUpdateHelper::RunBatch(config.UpdateFilePath(), config.LogPath(), true, nullptr,
                                            nullptr);
  }
  return TKPJ5UpdateTestForm::ExecuteModal();
}

// The last project's extracted files (decrypted data among them) stay in the working folder
// until the next extraction; they must not outlive the library.
void RemoveWorkFolder() noexcept {
  const Text folder = TKPJ5BaseFileComparer::WorkFolderPath();
  Text reason;
  try {
    if (DeleteDirectory(folder)) return;
  } catch (const std::exception& error) {
    reason = "：" + ErrorMessage(error);
  }
  std::fprintf(stderr, "无法删除工作目录[%s]，其中可能留有解压的工程数据%s\n", folder.c_str(),
               reason.c_str());
}

// The units start in dependency order when the library is loaded and stop in reverse.
struct TLibraryLifetime {
  TLibraryLifetime() { InitializeLibraryUnits(); }
  ~TLibraryLifetime() {
    ReleaseRDMEngines();
    RemoveWorkFolder();
    FinalizeLibraryUnits();
  }
} gLibraryLifetime;
}  // namespace

// No exception crosses into the host: an error that ends the call is handed to the host
// through the application object, and the call returns false.
extern "C" __attribute__((visibility("default"))) bool ExecuteKPJ5UpdateTest() {
  try {
    return RunUpdateTest();
  } catch (...) {
    Application().SetPendingError(CurrentErrorMessage(UnknownErrorText));
  }
  return false;
}

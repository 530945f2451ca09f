// The folder a run extracts its projects into.
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"

#include <cstdio>
#include <cstring>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoTextUtils.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {
constexpr char kWorkFolderPrefix[] = "KPJ5UpdateTest-";
constexpr char kRunFolderPrefix[] = "run-";

// Deletes the working folders ("run-<process id>-XXXXXX") that processes which no longer run
// left in the private folder: a run that was killed could not remove its own, and extracted
// (perhaps decrypted) data may be in it. Links and what is not named so stay; a failure leaves
// the folder for the next process to try.
void SweepStaleWorkFolders(const Text& privateFolder) noexcept {
  try {
    if (IsSymbolicLink(ExcludeTrailingPathDelimiter(privateFolder))) return;
    for (const TSearchRec& entry :
         FindEntries(privateFolder, Text(kRunFolderPrefix) + "*", faDirectory | faHidden)) {
      if ((entry.Attr & faDirectory) == 0 || (entry.Attr & faSymLink) != 0) continue;
      const Text rest = entry.Name.substr(std::strlen(kRunFolderPrefix));
      const size_t dash = rest.find('-');
      int owner = 0;
      if (dash == Text::npos || !TryDecimalToInt(rest.substr(0, dash), 1, 999999999, owner)) continue;
      const auto process = static_cast<std::uint32_t>(owner);
      if (process == GetCurrentProcessId() || ProcessExists(process)) continue;
      DeleteDirectory(privateFolder + entry.Name);
    }
  } catch (const std::exception&) {  // the sweep is a courtesy: the next run tries again
  }
}
}  // namespace

TKPJ5WorkFolder::TKPJ5WorkFolder() = default;

TKPJ5WorkFolder::~TKPJ5WorkFolder() {
  Text reason;
  try {
    if (Remove()) return;
  } catch (const std::exception& error) {
    reason = "：" + ErrorMessage(error);
  }
  std::fprintf(stderr, KPJ5Text::WorkFolderNotRemoved, FPath.c_str(), reason.c_str());
}

Text TKPJ5WorkFolder::PrivateFolderPath() {
  return TempRoot() + kWorkFolderPrefix + IntToStr(GetCurrentUserId()) + PathDelim;
}

void TKPJ5WorkFolder::RemoveFoldersOf(std::uint32_t process) noexcept {
  try {
    const Text privateFolder = PrivateFolderPath();
    if (IsSymbolicLink(ExcludeTrailingPathDelimiter(privateFolder)) || !DirectoryExists(privateFolder))
      return;
    const Text mask = kRunFolderPrefix + IntToStr(process) + "-*";
    for (const TSearchRec& entry : FindEntries(privateFolder, mask, faDirectory | faHidden)) {
      if ((entry.Attr & faDirectory) == 0 || (entry.Attr & faSymLink) != 0) continue;
      DeleteDirectory(privateFolder + entry.Name);
    }
    // Only when empty, as Remove: its folder may have gone in another's sweep.
    RemoveDir(privateFolder);
  } catch (const std::exception&) {  // as the sweep: the next run tries again
  }
}

const Text& TKPJ5WorkFolder::Path() {
  if (FPath.empty()) {
    SweepStaleWorkFolders(PrivateFolderPath());
    const Text prefix = kRunFolderPrefix + IntToStr(GetCurrentProcessId()) + "-";
    FPath = CreateFreshPrivateFolder(PrivateFolderPath(), prefix);
    FUrgentRemoval = std::make_unique<TUrgentRemoval>(FPath);
  }
  return FPath;
}

bool TKPJ5WorkFolder::Remove() {
  if (FPath.empty()) return true;
  const Text privateFolder = ExtractFilePath(ExcludeTrailingPathDelimiter(FPath));
  // A link planted in the working folder's place is removed as a link.
  if (!DeleteDirectory(FPath)) return false;
  FPath.clear();
  FUrgentRemoval.reset();
  // Only when empty: other runs of this user may be using it.
  if (!IsSymbolicLink(privateFolder)) RemoveDir(privateFolder);
  return true;
}

Text TKPJ5WorkFolder::StableMessage(const Text& message) const {
  return FPath.empty() ? message : StringReplaceAll(message, FPath, PrivateFolderPath());
}

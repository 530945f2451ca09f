// The host's working area.
#include "Host/KPJ5HostWorkArea.h"

#include <atomic>
#include <cerrno>

#include "Host/KPJ5HostErrors.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoFileUtils.h"

namespace {
constexpr char kStaleReason[] = "清除上次未关闭的工程留下的临时文件";

std::atomic<std::uint32_t> gNextFolder{1};

// Parses "<process id>-<number>"; false for any other name.
bool ParseFolderName(const Text& name, std::uint32_t& processId) {
  const size_t dash = name.find('-');
  if (dash == 0 || dash == Text::npos || dash + 1 == name.size()) return false;
  std::uint64_t pid = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (i == dash) continue;
    if (c < '0' || c > '9') return false;
    if (i < dash) {
      pid = pid * 10 + static_cast<std::uint64_t>(c - '0');
      if (pid > 0xFFFFFFFFu) return false;
    }
  }
  processId = static_cast<std::uint32_t>(pid);
  return true;
}

void SweepFolder(const Text& folder, const TKPJ5DeleteFileEvent& onDeleteFile) {
  if (onDeleteFile) {
    TTextList files;
    FindFiles("*", folder, &files);
    for (const Text& file : files) onDeleteFile(kStaleReason, file);
  }
  DeleteDirectory(folder);
}
}  // namespace

Text HostWorkArea() {
  const Text area = TempRoot() + Format("kpj5host-%u/", GetCurrentUserId());
  try {
    EnsurePrivateFolder(area);
  } catch (const Exception& error) {
    const auto* system = dynamic_cast<const EInOutError*>(&error);
    throw EInOutError(Format(HostMessage(THostMessage::WorkAreaRefused), area, error.Message()),
                      system ? system->ErrorCode() : EACCES);
  }
  return area;
}

void SweepStaleProjectFolders(const TKPJ5DeleteFileEvent& onDeleteFile) {
  const Text area = HostWorkArea();
  const std::uint32_t self = GetCurrentProcessId();
  for (const TSearchRec& entry : FindEntries(area, "*", faDirectory | faHidden)) {
    std::uint32_t owner = 0;
    if ((entry.Attr & faDirectory) == 0 || (entry.Attr & faSymLink) != 0) continue;
    if (!ParseFolderName(entry.Name, owner) || owner == self || ProcessExists(owner)) continue;
    SweepFolder(area + entry.Name, onDeleteFile);
  }
}

TKPJ5ProjectFolder::TKPJ5ProjectFolder(const TKPJ5DeleteFileEvent& onDeleteFile) {
  const Text area = HostWorkArea();
  FPath = area + Format("%u-%u/", GetCurrentProcessId(), gNextFolder++);
  // A folder of this name can only be left by an ended process that had the same id.
  if (FileGetAttr(FPath) != -1) SweepFolder(FPath, onDeleteFile);
  if (!CreateDir(ExcludeTrailingPathDelimiter(FPath))) {
    const int code = errno;
    throw EInOutError(Format(HostMessage(THostMessage::WorkFolderUnusable), FPath, SystemErrorText(code)), code);
  }
}

TKPJ5ProjectFolder::~TKPJ5ProjectFolder() { DeleteDirectory(FPath); }

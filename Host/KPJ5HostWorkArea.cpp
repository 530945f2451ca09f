// The host's working area.
#include "Host/KPJ5HostWorkArea.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>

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

Text WorkAreaPath() { return TempRoot() + Format("kpj5host-%u/", GetCurrentUserId()); }

// When the process ends, also through exit() while a project is open, nothing of its own stays.
struct TWorkAreaCleanUp {
  ~TWorkAreaCleanUp() { RemoveOwnWorkFolders(); }
} gWorkAreaCleanUp;
}  // namespace

Text HostWorkArea() {
  const Text area = WorkAreaPath();
  try {
    EnsurePrivateFolder(area);
  } catch (const EInOutError& error) {
    throw EInOutError(Format(HostMessage(THostMessage::WorkAreaRefused), area, error.Message()),
                      error.ErrorCode());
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

void RemoveOwnWorkFolders() noexcept {
  const Text area = WorkAreaPath();
  const Text own = Format("%u-", GetCurrentProcessId());
  try {
    // A link in the area's place is not the area: nothing behind it is ours to delete.
    if (IsSymbolicLink(area) || !DirectoryExists(area)) return;
    for (const TSearchRec& entry : FindEntries(area, own + "*", faDirectory | faHidden)) {
      if ((entry.Attr & faDirectory) && !(entry.Attr & faSymLink)) DeleteDirectory(area + entry.Name);
    }
    // Only when empty: other processes of this user may be using the area.
    RemoveDir(area);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n",
                 Format(HostMessage(THostMessage::WorkAreaNotCleaned), area, ErrorMessage(error)).c_str());
  }
}

TKPJ5ProjectFolder::TKPJ5ProjectFolder(const TKPJ5DeleteFileEvent& onDeleteFile) {
  FPath = Format("%u-%u/", GetCurrentProcessId(), gNextFolder++);
  // Another process that ends may remove the area while it is empty, just before the folder
  // is made in it: then the area is made again.
  for (int attempt = 1;; ++attempt) {
    const Text path = HostWorkArea() + FPath;
    // A folder of this name can only be left by an ended process that had the same id.
    if (FileGetAttr(path) != -1) SweepFolder(path, onDeleteFile);
    if (CreateDir(ExcludeTrailingPathDelimiter(path))) {
      FPath = path;
      FUrgentRemoval = std::make_unique<TUrgentRemoval>(path);
      return;
    }
    const int code = errno;
    if (code != ENOENT || attempt == 3) {
      throw EInOutError(Format(HostMessage(THostMessage::WorkFolderUnusable), path, SystemErrorText(code)),
                        code);
    }
  }
}

TKPJ5ProjectFolder::~TKPJ5ProjectFolder() {
  DeleteDirectory(FPath);
  FUrgentRemoval.reset();
}

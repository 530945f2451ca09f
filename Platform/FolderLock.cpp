// The folder lock, through the current platform instance.
#include "Platform/FolderLock.h"

#include <cerrno>

#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/Messages.h"

namespace {
[[noreturn]] void RaiseLockFailure(const Text& folder, int error) {
  throw EInOutError(Format(PlatformText::LockFolder, folder, SystemErrorText(error)), error);
}

int OpenFolder(const Text& folder) {
  TDescriptorOptions options;
  options.Folder = true;
  int fd = -1;
  if (const int error = CurrentEnv().OpenDescriptor(folder, options, fd)) RaiseLockFailure(folder, error);
  return fd;
}
}  // namespace

// Close-on-exec: a child process started meanwhile must not hold the lock on. A failure closes
// the folder again with the member.
TFolderLock::TFolderLock(const Text& folder, const std::function<void()>& onWait)
    : FHandle(OpenFolder(folder)) {
  TEnv& env = CurrentEnv();
  int error = env.LockDescriptor(FHandle.Get(), false);
  if (error == 0) return;
  if (error == EWOULDBLOCK) {
    if (onWait) onWait();
    error = env.LockDescriptor(FHandle.Get(), true);
    if (error == 0) return;
  }
  RaiseLockFailure(folder, error);
}

#include "Platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Exceptions.h"
#include "Platform/Messages.h"

namespace {
[[noreturn]] void RaiseLockFailure(const Text& folder, int error) {
  throw EInOutError(Format(PlatformText::LockFolder, folder, SystemErrorText(error)), error);
}

int LockHandle(int handle) {
  int result;
  do {
    result = flock(handle, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result;
}
}  // namespace

TFolderLock::TFolderLock(const Text& folder, const std::function<void()>& onWait) {
  // Close-on-exec: a child process started meanwhile must not hold the lock on.
  FHandle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FHandle < 0) RaiseLockFailure(folder, errno);
  if (flock(FHandle, LOCK_EX | LOCK_NB) == 0) return;
  const int error = errno;
  if (error == EWOULDBLOCK) {
    if (onWait) onWait();
    if (LockHandle(FHandle) == 0) return;
  }
  const int reason = error == EWOULDBLOCK ? errno : error;
  close(FHandle);
  RaiseLockFailure(folder, reason);
}

TFolderLock::~TFolderLock() {
  if (FHandle >= 0) close(FHandle);
}

#include "Platform/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>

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

// Close-on-exec: a child process started meanwhile must not hold the lock on. A failure closes
// the folder again with the member.
TFolderLock::TFolderLock(const Text& folder, const std::function<void()>& onWait)
    : FHandle(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (FHandle.Get() < 0) RaiseLockFailure(folder, errno);
  if (flock(FHandle.Get(), LOCK_EX | LOCK_NB) == 0) return;
  const int error = errno;
  if (error == EWOULDBLOCK) {
    if (onWait) onWait();
    if (LockHandle(FHandle.Get()) == 0) return;
  }
  RaiseLockFailure(folder, error == EWOULDBLOCK ? errno : error);
}

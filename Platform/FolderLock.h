// An exclusive lock on a folder, held for the life of the object. The lock belongs to the open
// folder itself (flock on its descriptor): it adds no file to the folder, and it goes with the
// process however the process ends, a kill included.
#pragma once

#include <functional>

#include "Platform/FileDescriptor.h"
#include "Platform/Text.h"

class TFolderLock {
 public:
  // Takes the lock, waiting while another process holds it; `onWait` is called once before
  // the wait. Raises EInOutError when the folder cannot be opened or locked.
  TFolderLock(const Text& folder, const std::function<void()>& onWait = {});
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  TFileDescriptor FHandle;
};

// Deferred durability on Linux: sync_file_range starts write-back, syncfs waits for it and
// commits the journal once per file system (instead of one journal commit per file).
#include "Platform/DiskSync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Faults.h"

namespace {
constexpr off_t kEarlyWriteBackSize = 128 * 1024;

// The message of a failed flush of `fileName` (an error number of 0 counts as EIO).
Text FlushFailure(const Text& fileName, int error) {
  return Format("Cannot flush \"%s\" to disk. %s", fileName, SystemErrorText(error));
}
}  // namespace

TDiskSyncBatch::~TDiskSyncBatch() { CloseAll(); }

void TDiskSyncBatch::Add(TFileStream& file) {
  if (FaultInjected(TFaultOp::Flush, file.FileName().c_str())) {
    throw EWriteError(FlushFailure(file.FileName(), EIO));
  }
  struct stat info {};
  if (::fstat(file.Handle(), &info) != 0) {
    throw EWriteError(FlushFailure(file.FileName(), errno));
  }
  // A large file starts its I/O now, overlapping what comes next; small ones are left to
  // the commit, which writes them together. Either way the commit is what waits.
  if (info.st_size >= kEarlyWriteBackSize) ::sync_file_range(file.Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
  const auto device = static_cast<std::uint64_t>(info.st_dev);
  for (const TFileSystem& known : FFileSystems) {
    if (known.Device == device) return;
  }
  const int handle = ::fcntl(file.Handle(), F_DUPFD_CLOEXEC, 0);
  if (handle < 0) {
    // No spare handle: wait for this file alone.
    if (::fdatasync(file.Handle()) != 0) {
      throw EWriteError(FlushFailure(file.FileName(), errno));
    }
    return;
  }
  FFileSystems.push_back({device, handle, file.FileName()});
}

void TDiskSyncBatch::Commit() {
  Text failure;
  for (const TFileSystem& fs : FFileSystems) {
    if (::syncfs(fs.Handle) != 0 && failure.empty()) {
      failure = FlushFailure(fs.FileName, errno);
    }
  }
  CloseAll();
  if (!failure.empty()) throw EWriteError(failure);
}

void TDiskSyncBatch::CloseAll() {
  for (const TFileSystem& fs : FFileSystems) ::close(fs.Handle);
  FFileSystems.clear();
}

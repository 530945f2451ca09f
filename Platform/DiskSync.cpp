// Deferred durability: each file starts its write-back when handed in, and one wait per file
// system (on Linux syncfs, which also commits the journal once) puts all of them on disk.
#include "Platform/DiskSync.h"

#include "Platform/Messages.h"

namespace {
[[noreturn]] void RaiseFlushFailure(const Text& fileName, int error) {
  throw EInOutError(Format(PlatformText::FlushFile, fileName, SystemErrorText(error)), error);
}
}  // namespace

TDiskSyncBatch::~TDiskSyncBatch() = default;

void TDiskSyncBatch::Add(TFileStream& file) {
  TEnvFile& handle = file.File();
  // The file starts its I/O now, overlapping what comes next; the commit is what waits.
  if (const int error = handle.StartSync()) RaiseFlushFailure(file.FileName(), error);
  int error = 0;
  std::unique_ptr<TEnvVolume> volume = handle.Volume(error);
  if (!volume) {
    // No way to keep the file system: wait for this file alone.
    if (const int failure = handle.Sync()) RaiseFlushFailure(file.FileName(), failure);
    return;
  }
  for (const TFileSystem& known : FFileSystems) {
    if (known.Volume->Id() == volume->Id()) return;
  }
  FFileSystems.push_back({std::move(volume), file.FileName()});
}

void TDiskSyncBatch::Commit() {
  std::vector<TFileSystem> fileSystems = std::move(FFileSystems);
  FFileSystems.clear();
  for (const TFileSystem& fs : fileSystems) {
    if (const int error = fs.Volume->Sync()) RaiseFlushFailure(fs.FileName, error);
  }
}

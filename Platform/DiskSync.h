// Durability for many files written in a row: each file's write-back starts as soon as it is
// handed in, and one commit per file system waits until all of them are on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Streams.h"
#include "Platform/Text.h"

class TDiskSyncBatch {
 public:
  TDiskSyncBatch() = default;
  ~TDiskSyncBatch();
  TDiskSyncBatch(const TDiskSyncBatch&) = delete;
  TDiskSyncBatch& operator=(const TDiskSyncBatch&) = delete;

  // Starts writing the file's data to disk without waiting and remembers its file system.
  // Counts as the file's flush for fault tests; raises EInOutError when that fails.
  void Add(TFileStream& file);
  // Waits until every file handed in is on disk (data and names). Raises EInOutError naming a
  // file of the file system that failed; the batch is empty afterwards either way.
  void Commit();

 private:
  struct TFileSystem {
    std::unique_ptr<TEnvVolume> Volume;
    Text FileName;  // one file on it, to name in an error
  };
  std::vector<TFileSystem> FFileSystems;
};

// Durability for many files written in a row: each file's write-back starts as soon as it is
// handed in, and one commit per file system waits until all of them are on disk.
#pragma once

#include <cstdint>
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
  // Counts as the file's flush for the fault hook; raises EWriteError when that fails.
  void Add(TFileStream& file);
  // Waits until every file handed in is on disk (data and names). Raises EWriteError; the
  // batch is empty afterwards either way.
  void Commit();

 private:
  struct TFileSystem {
    std::uint64_t Device;
    int Handle;  // a duplicate of one file's handle on that file system
    Text FileName;
  };
  void CloseAll();
  std::vector<TFileSystem> FFileSystems;
};

// Replacing a file whole: the new content is written under a hidden name beside the file and
// renamed over it only once complete, so that the file is always the old one or the new one.
#pragma once

#include <memory>

#include "Platform/Streams.h"
#include "Platform/Text.h"

class TFileReplacement {
 public:
  // Creates the hidden file beside `path`; raises EFCreateError naming `path`.
  explicit TFileReplacement(const Text& path);
  // Removes the hidden file unless Commit succeeded.
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Where the new content goes.
  TFileStream& Stream() { return *FStream; }
  // Puts the new content on disk first when `flush`, then renames it over the file. Raises
  // EInOutError naming the file; the file is then as it was.
  void Commit(bool flush);

 private:
  Text FPath;
  Text FTemp;
  std::unique_ptr<TFileStream> FStream;
  bool FCommitted = false;
};

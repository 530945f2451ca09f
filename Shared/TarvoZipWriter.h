// Writing an archive file as it goes: each file is read, compressed and (with a passphrase)
// encrypted into the archive in pieces, the central directory waits beside it, so that memory
// stays flat whatever the files' sizes and number. Zip64 records are written where a size, an
// offset or the entry count needs them. Names are refused once written (SZipDuplicateName).
#pragma once

#include <cstdint>
#include <memory>

#include "Shared/TarvoZipFile.h"

class TZipFileWriter {
 public:
  // `settings` (a library archive) gives the passphrase, level code, comment and prefix data
  // as they stand now. Creates a file beside `filePath` (EFOpenError), which replaces it
  // only when Finish succeeds: until then, and after any error, `filePath` is as it was.
  TZipFileWriter(const ComPtr<IZipFile>& settings, const Text& filePath);
  // Removes what was written unless Finish succeeded.
  ~TZipFileWriter();
  TZipFileWriter(const TZipFileWriter&) = delete;
  TZipFileWriter& operator=(const TZipFileWriter&) = delete;

  // An entry with the file's bytes, its attributes (the low byte) and modification time, as
  // AddFromFile makes it; the file layer's errors pass, and a file whose size changes while
  // it is read raises SZipSizeChanged when the records can no longer say it.
  void AddFile(const Text& name, const Text& filePath);
  // An entry without data (a folder's, with a name ending in "/").
  void AddEntry(const Text& name, std::uint32_t attributes, TDateTime time);
  // The folder's items as AddFolder adds them (recursive, every name, mask attributes 0x76),
  // named relative to `baseFolder`, except the archive file being replaced and the files this
  // writer keeps beside it; returns how many were added.
  std::uint64_t AddFolder(const Text& folder, const Text& baseFolder);
  // A path as a command line gives it: a file, or a folder with its own entry and everything
  // in it (AddFolder), named by the path relative to the current folder without the ".."
  // steps of a path outside it (zip would keep them). Returns how many entries were added.
  std::uint64_t AddPath(const Text& path);
  // The central directory and the end records; puts the file on disk and renames it into
  // place. Raises the stream layer's errors, `filePath` then being as it was.
  void Finish();
  std::uint64_t Count() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

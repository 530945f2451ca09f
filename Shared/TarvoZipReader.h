// Reading archives as they go: an archive file entry by entry without keeping the entries
// (TZipFileReader), and entries written below a folder one at a time (TZipExtraction), so
// that memory stays flat whatever the size of the archive and the number of its entries.
#pragma once

#include <cstdint>
#include <memory>

#include "Shared/TarvoZipFile.h"

class TZipFileReader {
 public:
  // Opens the archive file and walks its records once to check them before any entry is
  // handed out; raises the open error, SZipInvalidFormat (no local header), SZipIndexOutOfRange
  // (more central records than entries), SZipCentralMismatch (fewer), SZipEndRecordMissing
  // and SZipCountMismatch (the end record counts other entries). `archive` must be a library
  // archive; it lends its passphrase, password event and inflate limit to the entries, and
  // its own entry list is not touched.
  TZipFileReader(const ComPtr<IZipFile>& archive, const Text& filePath);
  ~TZipFileReader();
  TZipFileReader(const TZipFileReader&) = delete;
  TZipFileReader& operator=(const TZipFileReader&) = delete;

  // The next entry, with the names, attributes and sizes LoadFromFile gives it (its central
  // record paired by position); none after the last. The caller holds it as long as it likes:
  // stored bytes of at most 4 KiB are held by the entry, larger ones read from the file when
  // asked for. Raises EZipFileException (SZipCountMismatch) when the file changed since the
  // check, and the error of a failed read.
  ComPtr<IZipFileEntry> Next();
  std::uint64_t Count() const;
  const Text& PrefixData() const;
  const Text& Comment() const;

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// What TZipExtraction::Extract did with an entry.
enum class TZipExtractOutcome {
  Written,          // its file or folder is in place
  BelowFolder,      // written, its name's leading separator dropped (directly below the folder)
  NotMatched,       // its path does not match the mask
  ParentComponent,  // skipped: a ".." component would lead out of the folder
  ThroughLink,      // skipped: a symbolic link stands in its way (nothing is written through one)
  OverArchive,      // skipped: its file would replace the archive being read
};

// True for the outcomes that skip an entry for safety.
inline bool IsSkipped(TZipExtractOutcome outcome) {
  return outcome == TZipExtractOutcome::ParentComponent || outcome == TZipExtractOutcome::ThroughLink ||
         outcome == TZipExtractOutcome::OverArchive;
}

// Whether Extract wrote the entry's data into a file, and so read and checked it on the way
// (`outcome` is what Extract gave for the entry): not for a folder or a skipped entry.
bool WroteData(IZipFileEntry* entry, TZipExtractOutcome outcome);

class TZipExtraction {
 public:
  // Writes entries below `folder` (empty: the current folder) by the rules of ExtractToFolder,
  // those whose path matches `fileMask` (empty: all); with `privateFiles` every file is made
  // readable by its owner alone before data goes in. Nothing is written until Extract.
  TZipExtraction(const Text& folder, const Text& fileMask, bool privateFiles = false);
  // Waits for the files written to reach the disk when Commit was not called (an error is
  // on its way then, and it wins over one of the flush).
  ~TZipExtraction();
  TZipExtraction(const TZipExtraction&) = delete;
  TZipExtraction& operator=(const TZipExtraction&) = delete;

  // Entries whose file would be this one (the archive being read) are skipped.
  void Protect(const Text& filePath);
  // Writes the entry. A data error leaves its file empty and passes on (raises what GetData
  // raises); a folder that cannot be made raises EFOpenError.
  TZipExtractOutcome Extract(IZipFileEntry* entry);
  // Waits until every file written is on disk; raises EWriteError.
  void Commit();

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

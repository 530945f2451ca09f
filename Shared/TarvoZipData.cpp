// Entry data and extraction: stored bytes are decrypted, decoded and checked piece by piece,
// so that whole data exists only where a caller asks for it (GetData and the by-name reads).
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "Platform/DiskSync.h"
#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoCRC32.h"
#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

// Buffers and an inflater reused from one entry to the next.
struct TZipReadScratch {
  Text Plain;
  Text Cipher;
  std::unique_ptr<TZipDecoder> Inflater;
};

namespace {
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::size_t kCipherPieceSize = 64 * 1024;

// Delivers an entry's plain data in pieces. Construction makes the checks that come before
// any data (method, a missing descriptor, passphrase and encryption header); Finish makes
// the ones after it (complete, CRC-32).
class TEntryDataReader {
 public:
  struct TOutcome {
    bool Complete;    // false: the data came out short, and counts as empty
    bool CRCMatches;  // the CRC-32 of the (possibly empty) result is the stored one
  };

  TEntryDataReader(TZipFileEntry& entry, TZipReadScratch& scratch, std::size_t pieceSize = kPieceSize)
      : FEntry(entry), FScratch(scratch), FRaw(entry.RawData()), FMethod(entry.Method()) {
    entry.RequireKnownMethod();
    if (entry.DescriptorMissing()) throw EZipFileException(Format(SZipCRCError, entry.Name()));
    if (entry.Flags() & kFlagEncrypted) OpenDecryption();
    if (FMethod == kMethodDeflated) {
      if (!FScratch.Inflater) FScratch.Inflater = CreateInflater();
      FScratch.Inflater->Reset();
      FDecoder = FScratch.Inflater.get();
    } else if (FMethod == kMethodBzip2) {
      FOwnDecoder = CreateBzip2Decoder();
      FDecoder = FOwnDecoder.get();
    }
    // Pieces no larger than the entry needs: small entries cost small buffers.
    FPieceSize = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(pieceSize, ExpectedSize())));
    if ((FDecoder || FDecrypt) && FScratch.Plain.size() < FPieceSize) FScratch.Plain.resize(FPieceSize);
  }

  // Hands every piece of plain data to `sink(data, size)`, in order.
  template <class F>
  void ReadAll(F&& sink) {
    const char* data = nullptr;
    std::size_t size = 0;
    while (FDecoder ? NextDecoded(data, size) : NextStored(data, size)) {
      FCRC = UpdateCRC32(FCRC, data, size);
      sink(data, size);
    }
  }

  // ReadAll into a stream.
  void WriteAll(TStream& out) {
    ReadAll(
        [&](const char* data, std::size_t size) { out.WriteBuffer(data, static_cast<std::int64_t>(size)); });
  }

  TOutcome Finish() const {
    const bool complete = !FDecoder || FProduced >= FEntry.LocalUncompressedSize();
    const std::uint32_t crc = complete ? ~FCRC : 0;
    return {complete, crc == FEntry.LocalCRC()};
  }

  // Finish for a caller that keeps nothing of a short result: raises the CRC message.
  bool FinishOrRaise() const {
    const TOutcome outcome = Finish();
    if (!outcome.CRCMatches) throw EZipFileException(Format(SZipCRCError, FEntry.Name()));
    return outcome.Complete;
  }

  std::uint64_t ExpectedSize() const {
    if (FDecoder) return FEntry.LocalUncompressedSize();
    return FRaw.size() - (FDecrypt ? std::min<std::size_t>(FRaw.size(), 12) : 0);
  }

 private:
  void OpenDecryption() {
    Text passphrase = FEntry.EntryPassword();
    if (passphrase.empty()) throw EZipFileException(SZipWrongPassword);
    FView = std::make_unique<TByteViewStream>(FRaw);
    FDecrypt = std::make_unique<TZipDecryptStream>(*FView, FEntry.CheckValue(), passphrase);
    WipeText(passphrase);
    if (!FDecrypt->VerifyStreamHeader()) throw EZipFileException(SZipWrongPassword);
    FCipherLeft = static_cast<std::int64_t>(FRaw.size()) - 12;
  }

  // The next piece of stored bytes after decryption; false when none are left.
  bool NextStoredBytes(const char*& data, std::size_t& size, char* scratch, std::size_t capacity) {
    if (FDecrypt) {
      if (FCipherLeft <= 0) return false;
      const auto want =
          static_cast<std::int64_t>(std::min<std::size_t>(capacity, static_cast<std::size_t>(FCipherLeft)));
      const std::int64_t got = FDecrypt->Read(scratch, want);
      if (got != want) throw EZipFileException(SZipWrongFilePassword);
      FCipherLeft -= got;
      data = scratch;
      size = static_cast<std::size_t>(got);
      return true;
    }
    if (FRawOffset >= FRaw.size()) return false;
    data = FRaw.data() + FRawOffset;
    size = std::min(capacity, FRaw.size() - FRawOffset);
    FRawOffset += size;
    return true;
  }

  bool NextStored(const char*& data, std::size_t& size) {
    return NextStoredBytes(data, size, FScratch.Plain.data(), FPieceSize);
  }

  bool NextDecoded(const char*& data, std::size_t& size) {
    const std::uint64_t declared = FEntry.LocalUncompressedSize();
    for (;;) {
      // Never more than the declared size, whatever the stream holds.
      if (FProduced >= declared) return false;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(FPieceSize, declared - FProduced));
      const std::size_t made = FDecoder->Decode(FScratch.Plain.data(), want);
      if (made > 0) {
        FProduced += made;
        data = FScratch.Plain.data();
        size = made;
        return true;
      }
      if (FDecoder->Finished() || FDecoder->InputLeft() > 0) return false;
      const char* input = nullptr;
      std::size_t length = 0;
      if (FDecrypt) {
        const std::size_t cipherPiece = std::min<std::size_t>(kCipherPieceSize, FRaw.size());
        if (FScratch.Cipher.size() < cipherPiece) FScratch.Cipher.resize(cipherPiece);
        if (!NextStoredBytes(input, length, FScratch.Cipher.data(), cipherPiece)) return false;
      } else if (!NextStoredBytes(input, length, nullptr, FRaw.size())) {
        return false;
      }
      FDecoder->SetInput(input, length);
    }
  }

  TZipFileEntry& FEntry;
  TZipReadScratch& FScratch;
  const Text& FRaw;
  const std::uint16_t FMethod;
  std::size_t FPieceSize = 1;
  std::unique_ptr<TByteViewStream> FView;
  std::unique_ptr<TZipDecryptStream> FDecrypt;
  std::unique_ptr<TZipDecoder> FOwnDecoder;
  TZipDecoder* FDecoder = nullptr;
  std::int64_t FCipherLeft = 0;
  std::size_t FRawOffset = 0;
  std::uint64_t FProduced = 0;
  std::uint32_t FCRC = 0xFFFFFFFFu;
};

// Runs `write` on a file that was just created; on any error the file is emptied (never left
// half-written) before the error passes on.
template <class F>
void WriteOrEmpty(TFileStream& file, F&& write) {
  try {
    write();
  } catch (...) {
    try {
      file.SetSize(0);
    } catch (const std::exception&) {
    }
    throw;
  }
}

bool HasParentComponent(const Text& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == Text::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Folders below the extraction folder, created or checked once each: a component that is a
// symbolic link stops the entry (nothing is written through a link).
class TExtractionFolders {
 public:
  explicit TExtractionFolders(Text base) : FBase(std::move(base)) {}

  // Makes `path` (at or below the base) a folder; false when a link stands in the way.
  bool Ensure(const Text& path) {
    const Text folder = ExcludeTrailingPathDelimiter(path);
    if (FVerified.count(folder) || FCreated.count(folder)) return true;
    if (!FBaseReady) {
      if (!ForceDirectories(FBase)) throw EFOpenError(Format("Cannot create folder \"%s\"", FBase));
      FBaseReady = true;
    }
    Text current = FBase;
    size_t start = FBase.size();
    while (start < folder.size()) {
      size_t end = folder.find('/', start + 1);
      if (end == Text::npos) end = folder.size();
      const Text part = folder.substr(start + 1, end - start - 1);
      current = folder.substr(0, end);
      start = end;
      if (part.empty() || part == "." || FVerified.count(current)) continue;
      const int attr = FileGetAttr(current);
      if (attr == -1) {
        if (CreateDir(current)) {
          FCreated.insert(current);
          continue;
        }
        if (!DirectoryExists(current)) throw EFOpenError(Format("Cannot create folder \"%s\"", current));
      } else if (attr & faSymLink) {
        return false;
      } else if (!(attr & faDirectory)) {
        throw EFOpenError(Format("Cannot create folder \"%s\". A file of that name exists", current));
      }
      FVerified.insert(current);
    }
    FVerified.insert(folder);
    return true;
  }

  // Whether this extraction created the folder: nothing but its own files can be in it.
  bool CreatedHere(const Text& path) const { return FCreated.count(ExcludeTrailingPathDelimiter(path)) != 0; }

 private:
  Text FBase;
  bool FBaseReady = false;
  std::unordered_set<Text> FVerified;
  std::unordered_set<Text> FCreated;
};

// Leaves what goes into the new file readable by its owner alone.
void MakePrivate(TFileStream& file) {
  if (const int error = file.File().SetMode(0600)) {
    throw EInOutError(Format("无法将文件“%s”设为仅本用户可读。%s", file.FileName(), SystemErrorText(error)), error);
  }
}
}  // namespace

// ---- IZipFileEntry: data ------------------------------------------------------------------

Text TZipFileEntry::GetData() {
  TZipReadScratch scratch;
  TEntryDataReader reader(*this, scratch);
  Text result;
  // Grow with what the data really holds; a lying size field costs nothing up front.
  result.reserve(
      static_cast<size_t>(std::min<std::uint64_t>(reader.ExpectedSize(), (1u << 20) + 4 * FRawData.size())));
  reader.ReadAll([&](const char* piece, std::size_t size) { result.append(piece, size); });
  if (!reader.FinishOrRaise()) result.clear();
  return result;
}

void TZipFileEntry::SaveToStream(TStream* stream) {
  Assert(stream != nullptr);
  const Text data = GetData();
  stream->WriteText(data);
}

void TZipFileEntry::WriteDataToFile(TFileStream& file, TZipReadScratch& scratch) {
  WriteOrEmpty(file, [&] {
    TEntryDataReader reader(*this, scratch);
    reader.WriteAll(file);
    if (!reader.FinishOrRaise()) file.SetSize(0);
  });
}

void TZipFileEntry::SaveToFile(const Text& filePath) {
  TFileStream file(filePath, TFileMode::Create);
  TZipReadScratch scratch;
  WriteDataToFile(file, scratch);
  file.FlushToDisk();
}

void TZipFileEntry::DecompressToFile(const Text& filePath) {
  if ((Flags() & kFlagEncrypted) || Method() != kMethodDeflated)
    throw EZipFileException(SZipDecompressZlibOnly);
  TFileStream file(filePath, TFileMode::Create);
  bool inflated = false;
  WriteOrEmpty(file, [&] {
    if (!FDescriptorMissing) {
      TZipReadScratch scratch;
      TEntryDataReader reader(*this, scratch, 32768);
      reader.WriteAll(file);
      const TEntryDataReader::TOutcome outcome = reader.Finish();
      inflated = outcome.Complete && outcome.CRCMatches;
    }
    if (!inflated) file.SetSize(0);
  });
  if (!inflated) throw EZipFileException(SZipInflateToFileFailed);
  file.FlushToDisk();
}

void TestEntryData(IZipFileEntry* entry) {
  Assert(entry != nullptr);
  TZipFileEntry* own = AsZipFileEntry(entry);
  if (!own) {
    entry->GetData();
    return;
  }
  TZipReadScratch scratch;
  TEntryDataReader reader(*own, scratch);
  reader.ReadAll([](const char*, std::size_t) {});
  reader.FinishOrRaise();
}

// ---- IZipFile: extraction and by-name reads -----------------------------------------------

void TZipFile::ExtractToFolder(const Text& folder, const Text& fileMask, bool privateFiles) {
  const Text mask = fileMask.empty() ? Text("*") : fileMask;
  // An empty folder is the current one, not the root that "" + "/" + name would give.
  const Text base = folder.empty() ? Text(".") : ExcludeTrailingPathDelimiter(folder);
  TExtractionFolders folders(base);
  // Every file reaches the disk before this returns, with one wait per file system at the
  // end instead of one per file.
  TDiskSyncBatch flushes;
  TZipReadScratch scratch;
  try {
    for (std::int32_t i = 0; i < FList.Count(); ++i) {
      const ComPtr<IZipFileEntry> reference = FList.Get(i);
      TZipFileEntry* entry = AsZipFileEntry(reference.Get());  // the archive holds only its own
      const Text path = EntryNameToPath(entry->Name());
      if (!MatchesMask(path, mask)) continue;
      if (HasParentComponent(path)) continue;
      const Text destination = !path.empty() && path[0] == '/' ? base + path : base + "/" + path;
      if (entry->IsFolder()) {
        folders.Ensure(destination);
        continue;
      }
      const Text parent = ExtractFilePath(destination);
      if (!folders.Ensure(parent)) continue;
      if (!folders.CreatedHere(parent) && IsSymbolicLink(destination)) continue;
      TFileStream file(destination, TFileMode::Create);
      if (privateFiles) MakePrivate(file);
      entry->WriteDataToFile(file, scratch);
      flushes.Add(file);
    }
  } catch (...) {
    try {
      flushes.Commit();
    } catch (const std::exception&) {
    }
    throw;
  }
  flushes.Commit();
}

void TZipFile::ReadEntryToBuffer(const Text& name, void* buffer, std::int32_t bufferSize) {
  const ComPtr<IZipFileEntry> entry = FList.Find(name);
  if (!entry) return;
  const Text data = entry->GetData();
  if (bufferSize <= 0) return;
  Assert(buffer != nullptr);
  std::memset(buffer, 0, static_cast<size_t>(bufferSize));
  std::memcpy(buffer, data.data(), std::min(static_cast<size_t>(bufferSize), data.size()));
}

void TZipFile::ExtractEntryToStream(const Text& name, TStream* stream) {
  const ComPtr<IZipFileEntry> entry = FList.Find(name);
  if (entry) entry->SaveToStream(stream);
}

Text TZipFile::GetEntryData(const Text& name) {
  const ComPtr<IZipFileEntry> entry = FList.Find(name);
  return entry ? entry->GetData() : Text();
}

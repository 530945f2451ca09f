// Entry data: stored bytes are read, decrypted, decoded and checked piece by piece, so that
// whole data exists only where a caller asks for it (GetData and the by-name reads).
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "Shared/TarvoCRC32.h"
#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

TZipReadScratch::TZipReadScratch() = default;
TZipReadScratch::~TZipReadScratch() = default;

namespace {
constexpr std::size_t kPieceSize = 256 * 1024;
constexpr std::size_t kInputPieceSize = 64 * 1024;
// The largest deflated entry (stored and plain bytes each) inflated in one piece in memory,
// about twice as fast as piece by piece; larger ones go piece by piece in fixed buffers, so
// that extraction needs little memory whatever the entries.
constexpr std::uint64_t kWholeEntryBytes = std::uint64_t{12} << 20;
// The largest entry (stored and plain bytes each) read whole where the archive asks for whole
// reading: a record can declare any size, and no model the system holds is larger.
constexpr std::uint64_t kLargestWholeEntryBytes = std::uint64_t{1} << 30;

// Delivers an entry's plain data in pieces, reading its stored bytes as it goes. Construction
// makes the checks that come before any data (method, damage, passphrase and encryption
// header); Finish makes the ones after it (complete, CRC-32). The inflate limit is checked as
// data is decoded.
class TEntryDataReader {
 public:
  struct TOutcome {
    bool Complete;    // false: the data came out short, and counts as empty
    bool CRCMatches;  // the CRC-32 of the (possibly empty) result is the stored one
  };

  TEntryDataReader(TZipFileEntry& entry, TZipReadScratch& scratch, std::size_t pieceSize = kPieceSize)
      : FEntry(entry),
        FScratch(scratch),
        FStoredSize(entry.Stored().Size()),
        FMethod(entry.Method()),
        FLimit(entry.InflateLimit()) {
    entry.RequireKnownMethod();
    if (entry.Damage() == TZipFileEntry::TDamage::Damaged)
      throw EZipFileException(Format(SZipCRCError, entry.Name()), TErrorKind::Damaged);
    if (entry.Damage() == TZipFileEntry::TDamage::TooInflated)
      throw EZipFileException(Format(SZipInflateRatio, entry.Name()), TErrorKind::Damaged);
    FSource = entry.Stored().Open();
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
    FScratch.Plain.Reserve(FPieceSize);
    if (FDecoder) {
      FInputPieceSize = static_cast<std::size_t>(
          std::max<std::int64_t>(1, std::min<std::int64_t>(kInputPieceSize, FStoredSize)));
      FScratch.Input.Reserve(FInputPieceSize);
    }
    // Deflated data small enough, or any where the archive asks for whole reading, is inflated
    // in one piece: at once where the inflate limit cannot be reached by it, else once the
    // limit's checks can no longer refuse it (InflateHeld).
    const std::uint64_t declared = FEntry.UncompressedSize();
    const auto stored = static_cast<std::uint64_t>(FStoredSize);
    const bool limited = FLimit.MinRatio > 0 && declared > FLimit.Threshold;
    const bool small = declared <= kWholeEntryBytes && stored <= kWholeEntryBytes;
    const bool held = FMethod == kMethodDeflated && entry.WholeEntryReading() &&
                      declared <= kLargestWholeEntryBytes && stored <= kLargestWholeEntryBytes;
    FWhole = FMethod == kMethodDeflated && !limited && (small || held);
    // An entry that cannot reach its declared size without the limit refusing it goes piece by
    // piece: a bomb's declared size is never taken.
    FHeldWhole =
        held && limited && FLimit.MinRatio * static_cast<double>(declared) <= static_cast<double>(stored);
  }

  // Hands every piece of plain data to `sink(data, size)`, in order.
  template <class F>
  void ReadAll(F&& sink) {
    if ((FWhole && InflateWhole()) || (FHeldWhole && InflateHeld())) {
      const auto size = static_cast<std::size_t>(FProduced);
      FCRC = UpdateCRC32(FCRC, FScratch.Plain.data(), size);
      sink(FScratch.Plain.data(), size);
      return;
    }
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
    const bool complete = !FDecoder || FProduced >= FEntry.UncompressedSize();
    const std::uint32_t crc = complete ? ~FCRC : 0;
    return {complete, crc == FEntry.LocalCRC()};
  }

  // Finish for a caller that keeps nothing of a short result: raises the CRC message.
  bool FinishOrRaise() const {
    const TOutcome outcome = Finish();
    if (!outcome.CRCMatches)
      throw EZipFileException(Format(SZipCRCError, FEntry.Name()), TErrorKind::Damaged);
    return outcome.Complete;
  }

  std::uint64_t ExpectedSize() const {
    if (FDecoder) return FEntry.UncompressedSize();
    return static_cast<std::uint64_t>(FStoredSize - (FDecrypt ? std::min<std::int64_t>(FStoredSize, 12) : 0));
  }

 private:
  void OpenDecryption() {
    Text passphrase = FEntry.EntryPassword();
    if (passphrase.empty()) throw EZipFileException(SZipWrongPassword, TErrorKind::ProjectData);
    FDecrypt = std::make_unique<TZipDecryptStream>(*FSource, FEntry.CheckValue(), passphrase);
    WipeText(passphrase);
    if (!FDecrypt->VerifyStreamHeader()) throw EZipFileException(SZipWrongPassword, TErrorKind::ProjectData);
    FCipherLeft = FStoredSize - 12;
  }

  // The next piece of stored bytes (decrypted) into `buffer`; false when none are left.
  bool NextStoredBytes(const char*& data, std::size_t& size, char* buffer, std::size_t capacity) {
    if (FDecrypt) {
      if (FCipherLeft <= 0) return false;
      const auto want = std::min<std::int64_t>(static_cast<std::int64_t>(capacity), FCipherLeft);
      const std::int64_t got = FDecrypt->Read(buffer, want);
      // The entry's data ends before its stored size.
      if (got != want) throw EZipFileException(SZipWrongFilePassword, TErrorKind::Damaged);
      FCipherLeft -= got;
      data = buffer;
      size = static_cast<std::size_t>(got);
      return true;
    }
    // Stored bytes that end early (the file changed since it was loaded) end the data: the
    // checks after it report the damage.
    const std::int64_t got = FSource->Read(buffer, static_cast<std::int64_t>(capacity));
    if (got <= 0) return false;
    data = buffer;
    size = static_cast<std::size_t>(got);
    return true;
  }

  // Reads all stored bytes and inflates them in one piece; true when that gave the declared
  // size. Otherwise the stored bytes read become the decoder's input, and decoding goes on piece
  // by piece from the start, with every outcome the pieces have (what damaged data yields, its
  // errors, the declared size as the end).
  bool InflateWhole() {
    const auto declared = static_cast<std::size_t>(FEntry.UncompressedSize());
    std::size_t stored = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    const std::size_t capacity = static_cast<std::size_t>(FStoredSize);
    FScratch.Input.Reserve(std::max<std::size_t>(capacity, 1));
    while (stored < capacity &&
           NextStoredBytes(data, size, FScratch.Input.data() + stored, capacity - stored))
      stored += size;
    FScratch.Plain.Reserve(std::max<std::size_t>(declared, 1));
    if (!FScratch.WholeInflater) FScratch.WholeInflater = std::make_unique<TZipWholeInflater>();
    if (FScratch.WholeInflater->Inflate(FScratch.Input.data(), stored, FScratch.Plain.data(), declared)) {
      FProduced = declared;
      return true;
    }
    FDecoder->SetInput(FScratch.Input.data(), stored);
    return false;
  }

  // A deflated entry beyond the inflate limit's threshold, read whole: decoded piece by piece
  // into one buffer with the very reads and checks of the reading piece by piece, up to the
  // limit's first check beyond its threshold. From there on no check can refuse the entry once
  // the stored bytes consumed reach the ratio of the declared size, since they only grow and the
  // plain bytes never pass the declared size: then the rest is read and the whole inflated in
  // one piece. Anything but a clean decode of the declared size, or a ratio not reached, goes on
  // piece by piece from where it stood. False, with nothing read, when the buffers cannot be
  // had: the entry is then read piece by piece.
  bool InflateHeld() {
    const auto declared = static_cast<std::size_t>(FEntry.UncompressedSize());
    const auto stored = static_cast<std::size_t>(FStoredSize);
    try {
      FScratch.Plain.Reserve(std::max<std::size_t>(declared, 1));
      FScratch.Input.Reserve(std::max<std::size_t>(stored, 1));
    } catch (const std::bad_alloc&) {
      return false;
    }
    FHeld = true;
    const char* data = nullptr;
    std::size_t size = 0;
    bool more = true;
    while (FProduced <= FLimit.Threshold && (more = NextDecoded(data, size))) {
    }
    if (more && static_cast<double>(FDecoder->TotalIn()) >= FLimit.MinRatio * static_cast<double>(declared)) {
      // The rest in the pieces the decoder would have asked for; a read that fails is raised
      // where the decoder would have met it, should it get that far.
      const char* piece = nullptr;
      std::size_t length = 0;
      try {
        while (HoldNextStored(piece, length)) {
        }
      } catch (...) {  // kept, of whatever type, to be raised where the decoder meets it
        FReadFault = std::current_exception();
      }
      FAllStored = true;
      if (!FReadFault) {
        if (!FScratch.WholeInflater) FScratch.WholeInflater = std::make_unique<TZipWholeInflater>();
        if (FScratch.WholeInflater->Inflate(FScratch.Input.data(), FStoredRead, FScratch.Plain.data(),
                                            declared)) {
          FProduced = declared;
          return true;
        }
      }
    }
    while (more && NextDecoded(data, size)) {
    }
    return true;
  }

  // The next stored bytes for the decoder: read into the piece buffer, or (an entry held
  // whole) into the held stored bytes after those read so far, or, once all are held, served
  // from them in the pieces they would have been read in.
  bool NextInput(const char*& input, std::size_t& length) {
    if (!FHeld) return NextStoredBytes(input, length, FScratch.Input.data(), FInputPieceSize);
    if (FAllStored) {
      if (FServed >= FStoredRead) {
        if (FReadFault) std::rethrow_exception(FReadFault);
        return false;
      }
      input = FScratch.Input.data() + FServed;
      length = std::min(FInputPieceSize, FStoredRead - FServed);
      FServed += length;
      return true;
    }
    if (!HoldNextStored(input, length)) return false;
    FServed = FStoredRead;
    return true;
  }

  // Reads the next piece of stored bytes after those held; false when none are left.
  bool HoldNextStored(const char*& input, std::size_t& length) {
    const std::size_t room = std::min(FInputPieceSize, static_cast<std::size_t>(FStoredSize) - FStoredRead);
    if (room == 0 || !NextStoredBytes(input, length, FScratch.Input.data() + FStoredRead, room)) return false;
    FStoredRead += length;
    return true;
  }

  bool NextStored(const char*& data, std::size_t& size) {
    return NextStoredBytes(data, size, FScratch.Plain.data(), FPieceSize);
  }

  bool NextDecoded(const char*& data, std::size_t& size) {
    const std::uint64_t declared = FEntry.UncompressedSize();
    for (;;) {
      // Never more than the declared size, whatever the stream holds.
      if (FProduced >= declared) return false;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(FPieceSize, declared - FProduced));
      // An entry held whole is decoded into its place in the one buffer.
      char* const out = FScratch.Plain.data() + (FHeld ? FProduced : 0);
      const std::size_t made = FDecoder->Decode(out, want);
      if (made > 0) {
        FProduced += made;
        CheckInflateLimit();
        data = out;
        size = made;
        return true;
      }
      if (FDecoder->Finished() || FDecoder->InputLeft() > 0) return false;
      const char* input = nullptr;
      std::size_t length = 0;
      if (!NextInput(input, length)) return false;
      FDecoder->SetInput(input, length);
    }
  }

  // Refuses data that has grown beyond the limit's ratio to the stored bytes read so far.
  void CheckInflateLimit() const {
    if (FLimit.MinRatio <= 0 || FProduced <= FLimit.Threshold) return;
    if (static_cast<double>(FDecoder->TotalIn()) < FLimit.MinRatio * static_cast<double>(FProduced))
      throw EZipFileException(Format(SZipInflateRatio, FEntry.Name()), TErrorKind::Damaged);
  }

  TZipFileEntry& FEntry;
  TZipReadScratch& FScratch;
  const std::int64_t FStoredSize;
  const std::uint16_t FMethod;
  const TZipInflateLimit FLimit;
  std::size_t FPieceSize = 1;
  std::size_t FInputPieceSize = 1;
  std::unique_ptr<TStream> FSource;
  std::unique_ptr<TZipDecryptStream> FDecrypt;
  std::unique_ptr<TZipDecoder> FOwnDecoder;
  TZipDecoder* FDecoder = nullptr;
  std::int64_t FCipherLeft = 0;
  bool FWhole = false;            // inflated in one piece when it can be
  bool FHeldWhole = false;        // inflated in one piece once the inflate limit allows (InflateHeld)
  bool FHeld = false;             // decoding into one buffer of the whole entry, the stored bytes held
  bool FAllStored = false;        // every stored byte is held
  std::size_t FStoredRead = 0;    // stored bytes held
  std::size_t FServed = 0;        // held stored bytes handed to the decoder
  std::exception_ptr FReadFault;  // what reading the held stored bytes met after them
  std::uint64_t FProduced = 0;
  std::uint32_t FCRC = 0xFFFFFFFFu;
};

// Runs `write` on a file that was just created; on any error the file is emptied (never left
// half-written) before the error passes on.
template <class F>
void WriteOrEmpty(TFileStream& file, F&& write) {
  try {
    write();
  } catch (...) {  // whatever the error, the file is emptied before it passes on
    try {
      file.SetSize(0);
    } catch (const std::exception&) {
      // The error that ended the write is the one to report.
    }
    throw;
  }
}

}  // namespace

// ---- IZipFileEntry: data ------------------------------------------------------------------

Text TZipFileEntry::GetData() {
  TZipReadScratch scratch;
  TEntryDataReader reader(*this, scratch);
  Text result;
  // Grow with what the data really holds; a lying size field costs nothing up front.
  result.reserve(static_cast<size_t>(std::min<std::uint64_t>(
      reader.ExpectedSize(), (1u << 20) + 4 * static_cast<std::uint64_t>(FStored.Size()))));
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
    throw EZipFileException(SZipDecompressZlibOnly, TErrorKind::Bug);
  TFileStream file(filePath, TFileMode::Create);
  bool inflated = false;
  WriteOrEmpty(file, [&] {
    if (FDamage == TDamage::None) {
      TZipReadScratch scratch;
      TEntryDataReader reader(*this, scratch, 32768);
      reader.WriteAll(file);
      const TEntryDataReader::TOutcome outcome = reader.Finish();
      inflated = outcome.Complete && outcome.CRCMatches;
    }
    if (!inflated) file.SetSize(0);
  });
  if (!inflated) throw EZipFileException(SZipInflateToFileFailed, TErrorKind::Damaged);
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

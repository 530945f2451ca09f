// The archive file writer. Divided into: the names written so far (hashes, the rare match
// confirmed against the central directory), the central directory (in memory, beyond 4 MiB
// in a scratch file beside the archive), and the writer, which writes small files whole as
// SetData makes them and streams larger ones, patching their local record afterwards.
#include "Shared/TarvoZipWriter.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "Platform/Env.h"
#include "Platform/FileReplacement.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoCRC32.h"
#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

namespace {
// Files up to this size are read whole and given to SetData; larger ones stream.
constexpr std::int64_t kWholeFile = 1 << 20;
constexpr std::int64_t kPiece = 256 * 1024;
// Files from this size on get the Zip64 block in their local record before their size is
// known: room for deflate's growth on data that does not compress, and for a file that grows.
constexpr std::int64_t kZip64Reserve = 0xF0000000;
constexpr size_t kCentralInMemory = 4 << 20;

std::atomic<unsigned> gSpillCounter{0};

std::uint64_t NameHash(const Text& name) {
  std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash == 0 ? 1 : hash;
}

// A set of 64-bit hashes, 16 bytes per name at most (open addressing, half full at most).
class TNameHashes {
 public:
  // False when the hash was added before.
  bool Add(std::uint64_t hash) {
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    const size_t mask = FSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      if (FSlots[i] == hash) return false;
      if (FSlots[i] == 0) {
        FSlots[i] = hash;
        ++FCount;
        return true;
      }
    }
  }

 private:
  void Grow() {
    std::vector<std::uint64_t> old = std::move(FSlots);
    FSlots.assign(std::max<size_t>(old.size() * 2, 1024), 0);
    FCount = 0;
    for (const std::uint64_t hash : old)
      if (hash != 0) Add(hash);
  }
  std::vector<std::uint64_t> FSlots;
  size_t FCount = 0;
};

// The central records written so far, in order.
class TCentralDirectory {
 public:
  explicit TCentralDirectory(Text spillPath) : FSpillPath(std::move(spillPath)) {}
  ~TCentralDirectory() {
    if (!FSpill) return;
    FSpill.reset();
    CurrentEnv().DiscardFile(FSpillPath);
  }
  TCentralDirectory(const TCentralDirectory&) = delete;
  TCentralDirectory& operator=(const TCentralDirectory&) = delete;

  void Append(const Text& record) {
    FBuffer += record;
    if (FBuffer.size() < kCentralInMemory) return;
    if (!FSpill) FSpill = std::make_unique<TFileStream>(FSpillPath, TFileMode::Create);
    FSpill->WriteText(FBuffer);
    FBuffer.clear();
  }

  // Whether a record names `name`: a walk over every record.
  bool HasName(const Text& name) {
    if (FSpill) {
      TFileStream file(FSpillPath, TFileMode::OpenRead);
      TBufferedStreamReader reader(file, 64 * 1024);
      if (HasNameIn(reader, name)) return true;
    }
    TByteViewStream memory(FBuffer);
    return HasNameIn(memory, name);
  }

  void CopyTo(TStream& out) {
    if (FSpill) {
      TFileStream file(FSpillPath, TFileMode::OpenRead);
      out.CopyFrom(file, 0);
    }
    out.WriteText(FBuffer);
  }

 private:
  static bool HasNameIn(TStream& records, const Text& name) {
    std::uint8_t header[kCentralSize];
    while (records.Read(header, kCentralSize) == kCentralSize) {
      const std::uint16_t length = Get16(header + kCentralNameLength);
      if (length == name.size() && records.ReadText(length) == name) return true;
      if (length != name.size()) records.Seek(length, soCurrent);
      records.Seek(Get16(header + kCentralExtraLength) + Get16(header + kCentralCommentLength), soCurrent);
    }
    return false;
  }

  Text FSpillPath;
  std::unique_ptr<TFileStream> FSpill;
  Text FBuffer;
};
}  // namespace

struct TZipFileWriter::TState {
  TState(const ComPtr<IZipFile>& settings, const Text& filePath)
      : Settings(settings),
        Owner(AsZipFile(settings.Get())),
        TargetName(ExtractFileName(filePath)),
        TargetFolder(RealFileName(ExtractFilePath(ExpandFileName(filePath)))),
        Out(filePath),
        Central(ExtractFilePath(filePath) + "." + ExtractFileName(filePath) +
                Format(".%u-%u.central", static_cast<unsigned>(GetCurrentProcessId()), gSpillCounter++)) {}

  // A new entry of the archive's kind, its name refused when one was written before.
  ComPtr<IZipFileEntry> NewEntry(const Text& name, std::uint32_t attributes, TDateTime time,
                                 TZipFileEntry*& own);
  void WriteWhole(TZipFileEntry& entry, TFileStream& in, std::int64_t size);
  void WriteStreamed(TZipFileEntry& entry, TFileStream& in, std::int64_t size, const Text& filePath);
  void AddFileEntry(const Text& name, const Text& filePath, std::uint32_t attributes, TDateTime time);
  void Close(TZipFileEntry& entry);
  // The archive being replaced and the files beside it that this writer is writing.
  bool IsOwnFile(const Text& path) const;

  ComPtr<IZipFile> Settings;
  TZipFile* Owner;
  Text TargetName;
  Text TargetFolder;
  TFileReplacement Out;
  TCentralDirectory Central;
  TNameHashes Names;
  std::uint64_t Count = 0;
};

ComPtr<IZipFileEntry> TZipFileWriter::TState::NewEntry(const Text& name, std::uint32_t attributes,
                                                       TDateTime time, TZipFileEntry*& own) {
  own = new TZipFileEntry(Owner, name, attributes, time);
  ComPtr<IZipFileEntry> entry(static_cast<IZipFileEntry*>(own));
  if (!Names.Add(NameHash(own->Name())) && Central.HasName(own->Name()))
    throw EZipFileException(Format(SZipDuplicateName, own->Name()), TErrorKind::Bug);
  return entry;
}

bool TZipFileWriter::TState::IsOwnFile(const Text& path) const {
  const Text name = ExtractFileName(path);
  const Text hidden = "." + TargetName + ".";
  if (name != TargetName && name.compare(0, hidden.size(), hidden) != 0) return false;
  return RealFileName(ExtractFilePath(ExpandFileName(path))) == TargetFolder;
}

void TZipFileWriter::TState::Close(TZipFileEntry& entry) {
  TMemoryStream record;
  entry.WriteCentralRecord(&record);
  Central.Append(record.Bytes());
  ++Count;
}

void TZipFileWriter::TState::WriteWhole(TZipFileEntry& entry, TFileStream& in, std::int64_t size) {
  entry.SetData(in.ReadText(size));
  entry.WriteLocalRecord(&Out.Stream());
  entry.WriteDataDescriptor(&Out.Stream());
}

void TZipFileWriter::TState::WriteStreamed(TZipFileEntry& entry, TFileStream& in, std::int64_t size,
                                           const Text& filePath) {
  TStream& out = Out.Stream();
  const bool zip64 = size >= kZip64Reserve;
  const Text& passphrase = Owner->Password();  // the archive's own, wiped with it
  const bool encrypt = !passphrase.empty();
  // The CRC-32 is known only at the end: an encrypted entry's check byte is the time's (flag
  // bit 3), and its descriptor follows the data.
  if (encrypt) entry.SetFlags(static_cast<std::uint16_t>(entry.Flags() | kFlagEncrypted | kFlagDescriptor));
  const auto offset = static_cast<std::uint64_t>(out.Position());
  entry.SetLocalOffset(offset);
  out.WriteText(entry.LocalRecordBytes(0, zip64));
  const std::int64_t dataStart = out.Position();
  std::uint32_t crc = 0xFFFFFFFFu;
  std::uint64_t plain = 0;
  {
    std::unique_ptr<TZipEncryptStream> encrypted;
    if (encrypt) encrypted = std::make_unique<TZipEncryptStream>(out, entry.CheckValue(), passphrase);
    TStream& sink = encrypted ? static_cast<TStream&>(*encrypted) : out;
    TZipDeflater deflater(TZipFileEntry::ZlibLevel(Owner->GetCompressionLevel()));
    Text piece(kPiece, '\0');
    for (std::int64_t got; (got = in.Read(piece.data(), kPiece)) > 0;) {
      crc = UpdateCRC32(crc, piece.data(), static_cast<size_t>(got));
      plain += static_cast<std::uint64_t>(got);
      deflater.Write(piece.data(), static_cast<size_t>(got));
      deflater.Drain(sink);
    }
    deflater.End();
    deflater.Drain(sink);
  }
  const auto compressed = static_cast<std::uint64_t>(out.Position() - dataStart);
  if (!zip64 && (compressed >= kZip64Mark32 || plain >= kZip64Mark32))
    throw EZipFileException(Format(SZipSizeChanged, filePath), TErrorKind::Environment);
  entry.SetValues(~crc, compressed, plain);
  out.Seek(static_cast<std::int64_t>(offset), soBeginning);
  out.WriteText(entry.LocalRecordBytes(compressed, zip64));
  out.Seek(0, soEnd);
  if (encrypt) out.WriteText(entry.DescriptorBytes(zip64));
  if (zip64) entry.SetVersionNeeded(kVersionZip64);
}

void TZipFileWriter::TState::AddFileEntry(const Text& name, const Text& filePath, std::uint32_t attributes,
                                          TDateTime time) {
  TFileStream in(filePath, TFileMode::OpenRead);
  TZipFileEntry* own = nullptr;
  const ComPtr<IZipFileEntry> entry = NewEntry(name, attributes, time, own);
  const std::int64_t size = in.Size();
  if (size <= kWholeFile) {
    WriteWhole(*own, in, size);
  } else {
    WriteStreamed(*own, in, size, filePath);
  }
  Close(*own);
}

TZipFileWriter::TZipFileWriter(const ComPtr<IZipFile>& settings, const Text& filePath)
    : F(std::make_unique<TState>(settings, filePath)) {
  Assert(F->Owner != nullptr);
  const Text prefix = settings->GetPrefixData();
  if (!prefix.empty()) {
    std::uint8_t head[8];
    Put32(head, kPrefixTag);
    Put32(head + 4, static_cast<std::uint32_t>(prefix.size()));
    F->Out.Stream().WriteBuffer(head, 8);
    F->Out.Stream().WriteText(prefix);
  }
}

TZipFileWriter::~TZipFileWriter() = default;

void TZipFileWriter::AddFile(const Text& name, const Text& filePath) {
  const int attributes = FileGetAttr(filePath);
  F->AddFileEntry(name, filePath, attributes == -1 ? 0 : static_cast<std::uint32_t>(attributes & 0xFF),
                  FileAge(filePath));
}

void TZipFileWriter::AddEntry(const Text& name, std::uint32_t attributes, TDateTime time) {
  TZipFileEntry* own = nullptr;
  const ComPtr<IZipFileEntry> entry = F->NewEntry(name, attributes, time, own);
  own->WriteLocalRecord(&F->Out.Stream());
  own->WriteDataDescriptor(&F->Out.Stream());
  F->Close(*own);
}

std::uint64_t TZipFileWriter::AddFolder(const Text& folder, const Text& baseFolder) {
  const std::uint64_t before = F->Count;
  WalkZipFolder(
      folder, baseFolder, true, Text(), 0,
      [&](const Text& name, const Text& path, std::uint32_t attributes, TDateTime time, bool isFolder) {
        if (isFolder) {
          AddEntry(name, attributes, time);
        } else if (!F->IsOwnFile(path)) {  // never the archive into itself
          F->AddFileEntry(name, path, attributes, time);
        }
      });
  return F->Count - before;
}

namespace {
// The entry name of a path: relative to the current folder, its ".." steps dropped.
Text EntryNameOfPath(const Text& path) {
  const Text full = ExcludeTrailingPathDelimiter(ExpandFileName(path));
  const Text current = ExcludeTrailingPathDelimiter(ExpandFileName("."));
  if (full == current) return Text();
  Text name = ZipRelativePath(full, current + "/");
  while (name.compare(0, 3, "../") == 0) name.erase(0, 3);
  if (name == "..") name.clear();
  name = ExcludeTrailingPathDelimiter(name);
  return name == "/" ? Text() : name;
}
}  // namespace

std::uint64_t TZipFileWriter::AddPath(const Text& path) {
  const Text name = EntryNameOfPath(path);
  if (!DirectoryExists(path)) {
    AddFile(name, path);
    return 1;
  }
  const std::uint64_t before = F->Count;
  const Text full = ExcludeTrailingPathDelimiter(ExpandFileName(path));
  if (!name.empty())
    AddEntry(name + "/", static_cast<std::uint32_t>(FileGetAttr(path) & 0xFF), FileAge(path));
  AddFolder(path, full.substr(0, full.size() - name.size()));
  return F->Count - before;
}

void TZipFileWriter::Finish() {
  TStream& out = F->Out.Stream();
  const std::int64_t start = out.Position();
  F->Central.CopyTo(out);
  Zip64::WriteEndRecords(out, F->Count, start, out.Position(), F->Settings->GetComment());
  F->Out.Commit(true);
}

std::uint64_t TZipFileWriter::Count() const { return F->Count; }

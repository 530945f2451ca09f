// The archive catalogue: archive and entry objects, loading (signature scan, prefix block,
// local and central records, end record), lookups and the quick encryption test.
#include <algorithm>
#include <cstring>

#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

namespace {
// Whether the name holds non-ASCII bytes that form valid UTF-8 (this platform's texts).
bool IsNonAsciiUtf8(const Text& name) {
  bool nonAscii = false;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > name.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    }
    nonAscii = nonAscii || length > 1;
    i += length;
  }
  return nonAscii;
}

// Signature scan: 4 bytes at a time, one byte forward per step. True when `wanted` is found
// (position after it); when `alternative` is found the position is at its start and the
// result is false; at the end of the stream the result is false.
bool ScanSignature(TStream& stream, std::uint32_t wanted, const std::uint32_t* alternative = nullptr) {
  std::uint8_t bytes[4];
  for (;;) {
    if (stream.Read(bytes, 4) < 4) return false;
    const std::uint32_t value = Get32(bytes);
    if (value == wanted) return true;
    if (alternative && value == *alternative) {
      stream.Seek(-4, soCurrent);
      return false;
    }
    stream.Seek(-3, soCurrent);
  }
}

// Reads exactly `count` bytes into `out`, zero-filling what the stream does not hold.
void ReadImage(TStream& stream, std::uint8_t* out, std::int64_t count) {
  const std::int64_t got = std::max<std::int64_t>(stream.Read(out, count), 0);
  if (got < count) std::memset(out + got, 0, static_cast<size_t>(count - got));
}
}  // namespace

// ---- TZipList -----------------------------------------------------------------------------

std::int32_t TZipList::Add(ComPtr<IZipFileEntry> entry) {
  FItems.push_back(std::move(entry));
  return Count() - 1;
}

void TZipList::Delete(std::int32_t index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

ComPtr<IZipFileEntry> TZipList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EZipFileException(SZipIndexOutOfRange);
  return FItems[static_cast<size_t>(index)];
}

std::int32_t TZipList::IndexOf(const Text& name) const {
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    IZipFileEntry* entry = FItems[static_cast<size_t>(i)].Get();
    if (!entry) continue;
    const TZipFileEntry* own = AsZipFileEntry(entry);
    if (own ? SameText(own->Name(), name) : SameText(entry->GetFileName(), name)) return i;
  }
  return -1;
}

ComPtr<IZipFileEntry> TZipList::Find(const Text& name) const {
  const std::int32_t index = IndexOf(name);
  return index < 0 ? ComPtr<IZipFileEntry>() : FItems[static_cast<size_t>(index)];
}

TZipFileEntry* AsZipFileEntry(IZipFileEntry* entry) {
  // Only TZipFileEntry offers the storage interface.
  const ComPtr<IZipFileEntryStorage> storage = Supports<IZipFileEntryStorage>(entry);
  return storage ? static_cast<TZipFileEntry*>(storage.Get()) : nullptr;
}

// ---- TZipFileEntry: construction and simple fields ----------------------------------------

TZipFileEntry::TZipFileEntry(TZipFile* owner, const Text& name, std::uint32_t attributes, TDateTime dateTime)
    : FName(NormalizeEntryName(name)), FLevel(owner ? owner->GetCompressionLevel() : 2) {
  if (owner) FOwner = owner->OwnerLink();
  const std::uint32_t dos = DateTimeToDosDateTime(dateTime == 0 ? Now() : dateTime);
  SetLocal16(kLocalVersion, 20);
  // Names are this platform's UTF-8. A non-ASCII one says so (flag bit 11), and its entry is
  // marked as made on NTFS (attributes still the MS-DOS byte): readers convert names of
  // MS-DOS-made entries from an OEM code page, bit 11 or not.
  const bool utf8Name = IsNonAsciiUtf8(FName);
  SetLocal16(kLocalFlags, utf8Name ? kFlagUtf8 : 0);
  SetLocal16(kLocalMethod, kMethodDeflated);
  SetLocal16(kLocalTime, static_cast<std::uint16_t>(dos & 0xFFFF));
  SetLocal16(kLocalDate, static_cast<std::uint16_t>(dos >> 16));
  SetLocal16(kLocalNameLength, static_cast<std::uint16_t>(FName.size()));
  Put32(FCentral.data(), kCentralSignature);
  Put16(FCentral.data() + kCentralVersionMadeBy, utf8Name ? kMadeByNtfs : kMadeByMsDos);
  CopyLocalToCentral();
  Put32(FCentral.data() + kCentralExternal, attributes);
}

TZipFileEntry::~TZipFileEntry() = default;

void TZipFileEntry::CopyLocalToCentral() {
  std::memcpy(FCentral.data() + kCentralLocalCopy, FLocal.data(), kLocalSize);
}

std::uint32_t TZipFileEntry::GetAttributes() { return Get32(FCentral.data() + kCentralExternal); }
void TZipFileEntry::SetAttributes(std::uint32_t value) { Put32(FCentral.data() + kCentralExternal, value); }
std::uint32_t TZipFileEntry::GetCompressedSize() { return Get32(FLocal.data() + kLocalCompressedSize); }
std::uint32_t TZipFileEntry::GetCRC32() { return LocalCRC(); }
std::uint32_t TZipFileEntry::GetUncompressedSize() { return LocalUncompressedSize(); }
bool TZipFileEntry::GetEncrypted() { return (Flags() & kFlagEncrypted) != 0; }
Text TZipFileEntry::GetFileName() { return FName; }

TDateTime TZipFileEntry::GetDateTime() {
  return DosDateTimeToDateTime(static_cast<std::uint32_t>(Get16(FLocal.data() + kLocalDate)) << 16 |
                               DosTime());
}

void TZipFileEntry::SetDateTime(TDateTime value) {
  const std::uint32_t dos = DateTimeToDosDateTime(value);
  SetLocal16(kLocalTime, static_cast<std::uint16_t>(dos & 0xFFFF));
  SetLocal16(kLocalDate, static_cast<std::uint16_t>(dos >> 16));
}

ComPtr<IZipFile> TZipFileEntry::GetZipFile() {
  TZipFile* owner = Owner();
  return owner ? ComPtr<IZipFile>(static_cast<IZipFile*>(owner)) : ComPtr<IZipFile>();
}

bool TZipFileEntry::IsFolder() const {
  // Archives written on Unix mark folders by the name and the Unix mode only.
  return (Get32(FCentral.data() + kCentralExternal) & 0x10) != 0 ||
         (!FName.empty() && (FName.back() == '/' || FName.back() == '\\'));
}

Text TZipFileEntry::EntryPassword() {
  TZipFile* owner = Owner();
  return owner ? owner->GetEntryPassword(static_cast<IZipFileEntry*>(this)) : Text();
}

void TZipFileEntry::RequireKnownMethod() const {
  const std::uint16_t method = Method();
  if (method != kMethodStored && method != kMethodDeflated && method != kMethodBzip2) {
    throw EZipFileException(Format(SZipUnknownMethod, static_cast<int>(method)));
  }
}

std::uint32_t TZipFileEntry::CheckValue() const {
  return (Flags() & kFlagDescriptor) ? static_cast<std::uint32_t>(DosTime()) << 16 : LocalCRC();
}

TZipCompressionLevel TZipFileEntry::LevelFromFlags(std::uint16_t method, std::uint16_t flags) {
  if (method != kMethodDeflated) return 4;
  switch (flags & kFlagDeflateOption) {
    case 0:
      return 2;
    case 2:
      return 3;
    default:
      return 1;  // 4 (fast) and 6 (super fast)
  }
}

int TZipFileEntry::ZlibLevel(TZipCompressionLevel level) {
  switch (level) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return -1;
    case 3:
      return 9;
    default:
      return level <= 12 ? level - 3 : 10;  // 10 is refused by zlib
  }
}

// ---- TZipFileEntry: reading records -------------------------------------------------------

void TZipFileEntry::ReadLocalRecord(TStream* stream) {
  Assert(stream != nullptr);
  TZipDescriptorLocator locator(*stream);
  ReadLocalRecordWith(*stream, locator);
}

void TZipFileEntry::ReadLocalRecordWith(TStream& stream, TZipDescriptorLocator& locator) {
  ReadImage(stream, FLocal.data(), kLocalSize);
  FName = stream.ReadText(Get16(FLocal.data() + kLocalNameLength));
  FExtra = stream.ReadText(Get16(FLocal.data() + kLocalExtraLength));
  // Keep the length fields true to what was read, so that a save writes consistent records.
  SetLocal16(kLocalNameLength, static_cast<std::uint16_t>(FName.size()));
  SetLocal16(kLocalExtraLength, static_cast<std::uint16_t>(FExtra.size()));
  FDescriptorMissing = false;
  const std::uint32_t compressedSize = GetCompressedSize();
  if ((Flags() & kFlagDescriptor) && compressedSize == 0) {
    // A streamed entry: its sizes and CRC-32 follow its data in the data descriptor.
    const std::int64_t dataStart = stream.Position();
    const bool plainDeflated = Method() == kMethodDeflated && !(Flags() & kFlagEncrypted);
    TZipDescriptorLocator::TDescriptor descriptor;
    if (locator.Locate(dataStart, plainDeflated, descriptor)) {
      FRawData = stream.ReadText(descriptor.DataLength);
      SetLocal32(kLocalCRC, descriptor.CRC);
      SetLocal32(kLocalCompressedSize, descriptor.CompressedSize);
      SetLocal32(kLocalUncompressedSize, descriptor.UncompressedSize);
    } else {
      FRawData.clear();
      FDescriptorMissing = true;
    }
  } else {
    // What the stream still holds, never more: a lying size costs nothing.
    FRawData = stream.ReadText(compressedSize);
  }
  FLevel = LevelFromFlags(Method(), Flags());
}

void TZipFileEntry::SkipDataDescriptor(TStream* stream) {
  Assert(stream != nullptr);
  if (!(Flags() & kFlagDescriptor)) return;
  std::uint8_t bytes[16];
  const std::int64_t got = std::max<std::int64_t>(stream->Read(bytes, 16), 0);
  if (got == 16 && Get32(bytes) == kDescriptorSignature) {
    // Writers that know the sizes but not the CRC-32 up front leave it 0 in the local header.
    if (LocalCRC() == 0 && Get32(bytes + 8) == GetCompressedSize()) SetLocal32(kLocalCRC, Get32(bytes + 4));
    return;
  }
  stream->Seek(-got, soCurrent);  // only what was read: at the end of the stream that is less
}

void TZipFileEntry::ReadCentralRecord(TStream* stream) {
  Assert(stream != nullptr);
  stream->Seek(-4, soCurrent);
  ReadImage(*stream, FCentral.data(), kCentralSize);
  FName = stream->ReadText(Get16(FCentral.data() + kCentralNameLength));
  FExtra = stream->ReadText(Get16(FCentral.data() + kCentralExtraLength));
  FComment = stream->ReadText(Get16(FCentral.data() + kCentralCommentLength));
  // The central name and extra field replace the local ones; the written local record uses
  // their lengths.
  Put16(FCentral.data() + kCentralNameLength, static_cast<std::uint16_t>(FName.size()));
  Put16(FCentral.data() + kCentralExtraLength, static_cast<std::uint16_t>(FExtra.size()));
  Put16(FCentral.data() + kCentralCommentLength, static_cast<std::uint16_t>(FComment.size()));
  SetLocal16(kLocalNameLength, static_cast<std::uint16_t>(FName.size()));
  SetLocal16(kLocalExtraLength, static_cast<std::uint16_t>(FExtra.size()));
}

// ---- TZipDescriptorLocator ----------------------------------------------------------------

TZipDescriptorLocator::TZipDescriptorLocator(TStream& stream)
    : FStream(stream), FSize(stream.Size()), FInflateBudget(FSize + (1 << 20)) {}

TZipDescriptorLocator::~TZipDescriptorLocator() = default;

void TZipDescriptorLocator::BuildIndex(std::int64_t from) {
  FByDataStart.clear();
  FIndexed = true;
  FIndexFrom = from;
  constexpr std::int64_t kChunk = 1 << 20;
  constexpr std::int64_t kOverlap = 15;
  // No larger than what there is to search: a small archive costs no megabyte of zeros.
  const std::int64_t chunkSize = std::clamp<std::int64_t>(FSize - from, 0, kChunk);
  Text chunk(static_cast<size_t>(chunkSize + kOverlap), '\0');
  const std::int64_t saved = FStream.Position();
  std::int64_t chunkStart = from;
  std::int64_t carried = 0;
  while (chunkStart + carried < FSize) {
    FStream.Seek(chunkStart + carried, soBeginning);
    const std::int64_t got = std::max<std::int64_t>(FStream.Read(chunk.data() + carried, chunkSize), 0);
    if (got == 0) break;
    const std::int64_t filled = carried + got;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    for (std::int64_t i = 0; i + 16 <= filled; ++i) {
      const void* hit = std::memchr(bytes + i, 'P', static_cast<size_t>(filled - 16 - i + 1));
      if (!hit) break;
      i = static_cast<const std::uint8_t*>(hit) - bytes;
      if (Get32(bytes + i) != kDescriptorSignature) continue;
      TDescriptor descriptor;
      descriptor.CRC = Get32(bytes + i + 4);
      descriptor.CompressedSize = Get32(bytes + i + 8);
      descriptor.UncompressedSize = Get32(bytes + i + 12);
      const std::int64_t position = chunkStart + i;
      descriptor.DataLength = descriptor.CompressedSize;
      const std::int64_t start = position - descriptor.DataLength;
      if (start >= from) FByDataStart.emplace(start, descriptor);  // the first one wins
    }
    // Keep the last bytes: a descriptor may straddle the chunk boundary.
    const std::int64_t keep = std::min(kOverlap, filled);
    std::memmove(chunk.data(), chunk.data() + filled - keep, static_cast<size_t>(keep));
    chunkStart += filled - keep;
    carried = keep;
    if (got < kChunk) break;
  }
  FStream.Seek(saved, soBeginning);
}

bool TZipDescriptorLocator::FindAfterDeflateStream(std::int64_t dataStart, TDescriptor& found) {
  const std::int64_t saved = FStream.Position();
  if (!FInflater) {
    FInflater = CreateInflater();
    FOutput.resize(64 * 1024);
  }
  TZipDecoder& inflater = *FInflater;
  inflater.Reset();
  // Reads grow from 1 KiB, so that a short entry does not read far beyond its own end.
  std::int64_t chunk = 1024;
  bool ended = false;
  try {
    FStream.Seek(dataStart, soBeginning);
    while (!inflater.Finished() && FInflateBudget > static_cast<std::int64_t>(inflater.TotalIn())) {
      if (inflater.InputLeft() == 0) {
        if (FInput.size() < static_cast<size_t>(chunk)) FInput.resize(static_cast<size_t>(chunk));
        const std::int64_t got = std::max<std::int64_t>(FStream.Read(FInput.data(), chunk), 0);
        if (got == 0) break;
        inflater.SetInput(FInput.data(), static_cast<size_t>(got));
        chunk = std::min<std::int64_t>(chunk * 2, 1 << 20);
      }
      while (inflater.Decode(FOutput.data(), FOutput.size()) > 0) {
      }
    }
    ended = inflater.Finished();
  } catch (const EZlibError&) {
    ended = false;  // not a deflate stream from here
  }
  // Only what inflation consumed counts: the whole search stays linear in the archive size.
  FInflateBudget -= static_cast<std::int64_t>(inflater.TotalIn());
  bool result = false;
  if (ended) {
    const auto length = static_cast<std::int64_t>(inflater.TotalIn());
    std::uint8_t bytes[12];
    FStream.Seek(dataStart + length, soBeginning);
    if (FStream.Read(bytes, 12) == 12 && static_cast<std::int64_t>(Get32(bytes + 4)) == length) {
      found.DataLength = length;
      found.CRC = Get32(bytes);
      found.CompressedSize = Get32(bytes + 4);
      found.UncompressedSize = Get32(bytes + 8);
      result = true;
    }
  }
  FStream.Seek(saved, soBeginning);
  return result;
}

bool TZipDescriptorLocator::Locate(std::int64_t dataStart, bool plainDeflated, TDescriptor& found) {
  if (!FIndexed || dataStart < FIndexFrom) BuildIndex(dataStart);
  const auto hit = FByDataStart.find(dataStart);
  if (hit != FByDataStart.end()) {
    found = hit->second;
    return true;
  }
  return plainDeflated && FindAfterDeflateStream(dataStart, found);
}

// ---- TZipFile: simple operations ----------------------------------------------------------

TZipFile::TZipFile(const Text& password)
    : FOwnerLink(std::make_shared<TZipOwnerLink>()), FPassword(password) {
  FOwnerLink->Archive = this;
}

TZipFile::~TZipFile() {
  FOwnerLink->Archive = nullptr;
  WipeText(FPassword);
}

std::int32_t TZipFile::GetCount() { return FList.Count(); }
Text TZipFile::GetPrefixData() { return FPrefixData; }
Text TZipFile::GetComment() { return FComment; }
ComPtr<IZipFileEntry> TZipFile::GetEntry(std::int32_t index) { return FList.Get(index); }
TZipCompressionLevel TZipFile::GetCompressionLevel() { return FLevel; }
Text TZipFile::GetPassword() { return FPassword; }
void TZipFile::SetPrefixData(const Text& value) { FPrefixData = value; }
void TZipFile::SetComment(const Text& value) { FComment = value; }
void TZipFile::SetCompressionLevel(TZipCompressionLevel value) { FLevel = value; }

void TZipFile::SetPassword(const Text& value) {
  WipeText(FPassword);
  FPassword = value;
}

TZipPasswordEvent TZipFile::GetOnPassword() { return FOnPassword; }
void TZipFile::SetOnPassword(TZipPasswordEvent value) { FOnPassword = std::move(value); }
std::int32_t TZipFile::IndexOf(const Text& name) { return FList.IndexOf(name); }
void TZipFile::Clear() { FList.Clear(); }
void TZipFile::Delete(std::int32_t index) { FList.Delete(index); }

Text TZipFile::GetEntryPassword(IZipFileEntry* entry) {
  Text passphrase = FPassword;
  if (FOnPassword) FOnPassword(entry, passphrase);
  return passphrase;
}

// ---- TZipFile: loading --------------------------------------------------------------------

void TZipFile::LoadFromFile(const Text& filePath) {
  TBufferedFileReader reader(filePath);
  LoadFromStream(&reader);
}

void TZipFile::LoadFromStream(TStream* stream) {
  Assert(stream != nullptr);
  TStream& s = *stream;
  FList.Clear();
  FPrefixData.clear();

  // The prefix block: the tagged form first, else whatever stands before the first header.
  bool prefixFound = false;
  {
    const std::int64_t start = s.Position();
    std::uint8_t bytes[4];
    if (s.Read(bytes, 4) == 4 && Get32(bytes) == kPrefixTag && s.Read(bytes, 4) == 4) {
      const auto length = static_cast<std::int32_t>(Get32(bytes));
      if (s.Position() + length < s.Size()) {
        if (length > 0) FPrefixData = s.ReadText(length);
        prefixFound = true;
      }
    }
    if (!prefixFound) s.SetPosition(start);
  }
  if (!prefixFound) {
    const std::int64_t start = s.Position();
    if (!ScanSignature(s, kLocalSignature)) throw EZipFileException(SZipInvalidFormat);
    const std::int64_t signature = s.Position() - 4;
    s.SetPosition(start);
    FPrefixData = s.ReadText(signature - start);
    s.SetPosition(signature);
  }

  const TDateTime now = Now();
  TZipDescriptorLocator locator(s);
  const std::uint32_t central = kCentralSignature;
  while (ScanSignature(s, kLocalSignature, &central)) {
    auto* entry = new TZipFileEntry(this, Text(), 0, now);
    ComPtr<IZipFileEntry> reference(static_cast<IZipFileEntry*>(entry));
    entry->ReadLocalRecordWith(s, locator);
    entry->SkipDataDescriptor(&s);
    FList.Add(std::move(reference));
  }

  // Central records pair with the entries by position, not by offset.
  const std::uint32_t end = kEndSignature;
  for (std::int32_t i = 0; ScanSignature(s, kCentralSignature, &end); ++i) {
    const ComPtr<IZipFileEntryStorage> storage = Supports<IZipFileEntryStorage>(FList.Get(i));
    storage->ReadCentralRecord(&s);
  }

  if (ScanSignature(s, kEndSignature)) {
    s.Seek(-4, soCurrent);
    std::array<std::uint8_t, kEndRecordSize> endRecord;
    ReadImage(s, endRecord.data(), kEndRecordSize);
    FComment = s.ReadText(Get16(endRecord.data() + kEndCommentLength));
  }
}

// ---- free functions -----------------------------------------------------------------------

ComPtr<IZipFile> CreateZipFile(const Text& password) { return MakeInterface<IZipFile, TZipFile>(password); }

ComPtr<IZipFile> OpenZipFile(const Text& filePath, const Text& password) {
  ComPtr<IZipFile> archive = CreateZipFile(password);
  archive->LoadFromFile(filePath);
  return archive;
}

bool SeekFirstLocalHeader(TStream& stream) {
  try {
    std::uint8_t head[64];
    stream.ReadBuffer(head, 4);
    std::uint32_t value = Get32(head);
    if (value == kLocalSignature) return true;
    if (value == kPrefixTag) {
      std::uint8_t bytes[4];
      stream.ReadBuffer(bytes, 4);
      stream.Seek(static_cast<std::int32_t>(Get32(bytes)), soCurrent);
      stream.ReadBuffer(bytes, 4);
      return Get32(bytes) == kLocalSignature;
    }
    const std::int64_t more = std::max<std::int64_t>(stream.Read(head + 4, 60), 0);
    const std::int64_t origin = stream.Position() - 4 - more;
    for (std::int64_t i = 0; i + 4 <= 4 + more; ++i) {
      if (Get32(head + i) == kLocalSignature) {
        stream.SetPosition(origin + i + 4);
        return true;
      }
    }
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsFirstEntryEncrypted(TStream& stream) {
  try {
    if (!SeekFirstLocalHeader(stream)) return false;
    std::uint8_t bytes[4];
    stream.ReadBuffer(bytes, 4);
    return (Get16(bytes + 2) & kFlagEncrypted) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsZipFileEncrypted(const Text& filePath) {
  TBufferedFileReader reader(filePath);
  return IsFirstEntryEncrypted(reader);
}

Text EntryNameToPath(const Text& name) { return StringReplaceAll(name, "\\", "/"); }

Text NormalizeEntryName(const Text& path) {
  Text name = StringReplaceAll(path, "\\", "/");
  const size_t drive = name.find(":/");
  if (drive != Text::npos) name.erase(0, drive + 2);
  const size_t unc = name.find("//");
  if (unc != Text::npos) {
    name.erase(0, unc + 2);
    for (int part = 0; part < 2; ++part) {
      const size_t slash = name.find('/');
      if (slash != Text::npos) name.erase(0, slash + 1);
    }
  }
  return name;
}

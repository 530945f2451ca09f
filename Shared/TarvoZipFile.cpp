// The archive catalogue: archive and entry objects with their simple fields, lookups and the
// quick encryption test (loading is Shared/TarvoZipLoad.cpp).
#include <algorithm>
#include <cstring>

#include "Platform/Memory.h"
#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

namespace {
// Whether the name holds non-ASCII bytes that form valid UTF-8 (this platform's texts).
bool IsNonAsciiUtf8(const Text& name) {
  // The lead byte gives the sequence length: C3 A9 starts with binary 110, so it takes 2 bytes.
  // One malformed sequence rejects the whole name; empty and pure ASCII names also give false, so
  // neither gets the UTF-8 flag.
  bool nonAscii = false;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Checked before the inner loop, which may then read name[i + k] without passing the end of a
    // name cut off inside a sequence.
    if (length == 0 || i + length > name.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    }
    nonAscii = nonAscii || length > 1;
    i += length;
  }
  return nonAscii;
}

}  // namespace

// ---- TZipList -----------------------------------------------------------------------------

std::int32_t TZipList::Add(ComPtr<IZipFileEntry> entry) {
  FItems.push_back(std::move(entry));
  return Count() - 1;
}

// An index out of range is ignored here, while Get throws for it. Later entries move down by one,
// so a loop that deletes several must run from the end.
void TZipList::Delete(std::int32_t index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

ComPtr<IZipFileEntry> TZipList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) throw EZipFileException(SZipIndexOutOfRange, TErrorKind::Bug);
  return FItems[static_cast<size_t>(index)];
}

// Searches from the end, so of several entries with the same name the one added last is found.
// Null slots are skipped.
std::int32_t TZipList::IndexOf(const Text& name) const {
  for (std::int32_t i = Count() - 1; i >= 0; --i) {
    IZipFileEntry* entry = FItems[static_cast<size_t>(i)].Get();
    if (!entry) continue;
    const TZipFileEntry* own = AsZipFileEntry(entry);
    if (own ? SameText(own->Name(), name) : SameText(entry->GetFileName(), name)) return i;
  }
  return -1;
}

// A missing name gives a null pointer, not an exception.
ComPtr<IZipFileEntry> TZipList::Find(const Text& name) const {
  const std::int32_t index = IndexOf(name);
  return index < 0 ? ComPtr<IZipFileEntry>() : FItems[static_cast<size_t>(index)];
}

TZipFileEntry* AsZipFileEntry(IZipFileEntry* entry) {
  // Only TZipFileEntry offers the storage interface.
  const ComPtr<IZipFileEntryStorage> storage = Supports<IZipFileEntryStorage>(entry);
  // The cast is valid only while a single class implements this interface. The result is a plain
  // pointer and the local reference ends here, so the caller must keep the entry alive itself.
  return storage ? static_cast<TZipFileEntry*>(storage.Get()) : nullptr;
}

TZipFile* AsZipFile(IZipFile* archive) {
  // Only TZipFile offers the extension.
  const ComPtr<IZipFileEx> extension = Supports<IZipFileEx>(archive);
  return extension ? static_cast<TZipFile*>(extension.Get()) : nullptr;
}

// ---- TZipFileEntry: construction and simple fields ----------------------------------------

TZipFileEntry::TZipFileEntry(TZipFile* owner, const Text& name, std::uint32_t attributes, TDateTime dateTime)
    : FName(NormalizeEntryName(name)), FLevel(owner ? owner->GetCompressionLevel() : 2) {
  // The entry keeps the archive's shared link, not a pointer to the archive: the archive's
  // destructor clears the link, so an entry that outlives it finds no owner.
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
  // Must follow the local fields set above, which it takes over as one block. The external
  // attributes have no local counterpart and go straight into the central record.
  CopyLocalToCentral();
  Put32(FCentral.data() + kCentralExternal, attributes);
}

TZipFileEntry::~TZipFileEntry() = default;

void TZipFileEntry::CopyLocalToCentral() {
  // One copy is enough because the ZIP format repeats these local header fields in the central
  // record in the same order.
  std::memcpy(FCentral.data() + kCentralLocalCopy, FLocal.data(), kLocalSize);
}

std::uint32_t TZipFileEntry::GetAttributes() { return Get32(FCentral.data() + kCentralExternal); }
void TZipFileEntry::SetAttributes(std::uint32_t value) { Put32(FCentral.data() + kCentralExternal, value); }
std::uint32_t TZipFileEntry::GetCompressedSize() { return Field32(FCompressedSize); }
std::uint32_t TZipFileEntry::GetCRC32() { return LocalCRC(); }
std::uint32_t TZipFileEntry::GetUncompressedSize() { return Field32(FUncompressedSize); }

void TZipFileEntry::SetSizes(std::uint64_t compressedSize, std::uint64_t uncompressedSize) {
  // The members keep the full 64-bit sizes; the header fields and the 32-bit getters pass through
  // Field32, so code that handles very large entries must use the members.
  FCompressedSize = compressedSize;
  FUncompressedSize = uncompressedSize;
  SetLocal32(kLocalCompressedSize, Field32(compressedSize));
  SetLocal32(kLocalUncompressedSize, Field32(uncompressedSize));
}
bool TZipFileEntry::GetEncrypted() { return (Flags() & kFlagEncrypted) != 0; }
Text TZipFileEntry::GetFileName() { return FName; }

TDateTime TZipFileEntry::GetDateTime() {
  // Date in the high half, time in the low: 0x5A21 and 0x6000 give 0x5A216000, noon on 1 January
  // 2025. The cast comes before the shift because dates from 2044 on set the top bit, which would
  // overflow a signed int.
  return DosDateTimeToDateTime(static_cast<std::uint32_t>(Get16(FLocal.data() + kLocalDate)) << 16 |
                               DosTime());
}

void TZipFileEntry::SetDateTime(TDateTime value) {
  // MS-DOS time counts seconds in steps of two, so an odd second does not read back exactly.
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

TZipInflateLimit TZipFileEntry::InflateLimit() const {
  const TZipFile* owner = Owner();
  return owner ? owner->InflateLimit() : TZipInflateLimit();
}

bool TZipFileEntry::WholeEntryReading() const {
  const TZipFile* owner = Owner();
  return owner && owner->WholeEntryReading();
}

Text TZipFileEntry::EntryPassword() {
  TZipFile* owner = Owner();
  return owner ? owner->GetEntryPassword(static_cast<IZipFileEntry*>(this)) : Text();
}

void TZipFileEntry::RequireKnownMethod() const {
  const std::uint16_t method = Method();
  if (method != kMethodStored && method != kMethodDeflated && method != kMethodBzip2) {
    throw EZipFileException(Format(SZipUnknownMethod, static_cast<int>(method)), TErrorKind::Damaged);
  }
}

std::uint32_t TZipFileEntry::CheckValue() const {
  // With a data descriptor the CRC follows the data, so the time stands in for it. Shifted up, its
  // high byte lands in bits 24-31, which VerifyHeader compares: time 0x6A3C gives 0x6A3C0000 and
  // check byte 0x6A.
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

// Levels 0 to 3 are presets, with -1 as zlib's own default; 4 to 12 map to zlib's 1 to 9, so 7
// gives 4 and 12 gives 9.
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

// ---- TZipFile: simple operations ----------------------------------------------------------

TZipFile::TZipFile(std::string_view password)
    : FOwnerLink(std::make_shared<TZipOwnerLink>()), FPassword(password) {
  FOwnerLink->Archive = this;
}

TZipFile::~TZipFile() {
  // Entries still held elsewhere keep the link, so it must be cleared before this object goes.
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

void TZipFile::SetPassword(std::string_view value) {
  // Wiped before the assignment, which may free the old buffer or overwrite only part of it.
  // `value` must therefore not be a view of FPassword.
  WipeText(FPassword);
  FPassword.assign(value.data(), value.size());
}

TZipPasswordEvent TZipFile::GetOnPassword() { return FOnPassword; }
void TZipFile::SetOnPassword(TZipPasswordEvent value) { FOnPassword = std::move(value); }
std::int32_t TZipFile::IndexOf(const Text& name) { return FList.IndexOf(name); }
void TZipFile::Clear() { FList.Clear(); }
void TZipFile::Delete(std::int32_t index) { FList.Delete(index); }

Text TZipFile::GetEntryPassword(IZipFileEntry* entry) {
  // The event works on a copy that starts as the archive's password, so an answer for one entry
  // does not change FPassword.
  Text passphrase = FPassword;
  if (FOnPassword) FOnPassword(entry, passphrase);
  return passphrase;
}

// ---- free functions -----------------------------------------------------------------------

ComPtr<IZipFile> CreateZipFile(std::string_view password) {
  return MakeInterface<IZipFile, TZipFile>(password);
}

ComPtr<IZipFile> OpenZipFile(const Text& filePath, std::string_view password) {
  ComPtr<IZipFile> archive = CreateZipFile(password);
  archive->LoadFromFile(filePath);
  return archive;
}

// On success the stream stands just behind the signature, at the version field, where
// IsFirstEntryEncrypted goes on reading. After false its position is not restored.
bool SeekFirstLocalHeader(TStream& stream) {
  try {
    std::uint8_t head[64];
    stream.ReadBuffer(head, 4);
    std::uint32_t value = Get32(head);
    if (value == kLocalSignature) return true;
    // A tagged prefix is followed by its length, so it is skipped in one step and the signature
    // must come directly after it.
    if (value == kPrefixTag) {
      std::uint8_t bytes[4];
      stream.ReadBuffer(bytes, 4);
      stream.Seek(static_cast<std::int32_t>(Get32(bytes)), soCurrent);
      stream.ReadBuffer(bytes, 4);
      return Get32(bytes) == kLocalSignature;
    }
    const std::int64_t more = std::max<std::int64_t>(stream.Read(head + 4, 60), 0);
    // Start of `head` in the stream. With 64 bytes read from position 0 it is 64 - 4 - 60 = 0, and
    // a signature at i = 10 leaves the stream at 14.
    const std::int64_t origin = stream.Position() - 4 - more;
    // Stops at the last full 4-byte window, so a short read never compares bytes of `head` that
    // were not filled.
    for (std::int64_t i = 0; i + 4 <= 4 + more; ++i) {
      if (Get32(head + i) == kLocalSignature) {
        stream.SetPosition(origin + i + 4);
        return true;
      }
    }
    return false;
  } catch (const EReadError&) {
    return false;  // too short for a header
  }
}

bool IsFirstEntryEncrypted(TStream& stream) {
  try {
    if (!SeekFirstLocalHeader(stream)) return false;
    std::uint8_t bytes[4];
    // These are the version needed and the flags, 2 bytes each; the flags start at offset 2.
    stream.ReadBuffer(bytes, 4);
    return (Get16(bytes + 2) & kFlagEncrypted) != 0;
  } catch (const EReadError&) {
    return false;
  }
}

bool IsZipFileEncrypted(const Text& filePath) {
  // Constructed outside the handler in IsFirstEntryEncrypted, so an exception on opening reaches
  // the caller instead of becoming false.
  TBufferedFileReader reader(filePath);
  return IsFirstEntryEncrypted(reader);
}

// Changes separators only: a leading slash and ".." components survive, and Extract tests for both
// on the result.
Text EntryNameToPath(const Text& name) { return StringReplaceAll(name, "\\", "/"); }

Text NormalizeEntryName(const Text& path) {
  // Comes first so that the searches below need to know one separator only.
  Text name = StringReplaceAll(path, "\\", "/");
  const size_t drive = name.find(":/");
  // Drops everything through the drive: "C:\docs\a.txt" becomes "docs/a.txt".
  if (drive != Text::npos) name.erase(0, drive + 2);
  const size_t unc = name.find("//");
  if (unc != Text::npos) {
    // Drops the slashes, then server and share: "\\srv\share\a.txt" becomes "a.txt". When a slash
    // is missing, the rest of the name stays. A trailing slash is kept too, and IsFolder relies on
    // it.
    name.erase(0, unc + 2);
    for (int part = 0; part < 2; ++part) {
      const size_t slash = name.find('/');
      if (slash != Text::npos) name.erase(0, slash + 1);
    }
  }
  return name;
}

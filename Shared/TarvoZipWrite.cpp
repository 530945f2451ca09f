// Archive writing: creating entries from buffers, streams, files and folder trees, assigning
// data (compressed, then encrypted), and saving the prefix block, records (Zip64 where a value
// needs it) and end records.
#include <algorithm>
#include <cerrno>

#include "Platform/FileReplacement.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoCRC32.h"
#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

namespace {
void Write32(TStream& stream, std::uint32_t value) {
  std::uint8_t bytes[4];
  Put32(bytes, value);
  stream.WriteBuffer(bytes, 4);
}
}  // namespace

// Both paths are made absolute first. A path below the base loses the base as a prefix. Any other
// climbs with one "../" per base folder left after the shared part: "/a/b/c.txt" against "/a/x"
// shares "/a/", leaves "x/", and gives "../b/c.txt".
Text ZipRelativePath(const Text& path, const Text& base) {
  const Text full = ExpandFileName(path);
  const Text from = IncludeTrailingPathDelimiter(ExpandFileName(base));
  if (full.compare(0, from.size(), from) == 0) return full.substr(from.size());
  size_t common = 0;
  for (size_t i = 0; i < std::min(full.size(), from.size()); ++i) {
    if (full[i] != from[i]) break;
    // The shared part grows only just past a separator, so "/a/foo" and "/a/far/" share "/a/" and
    // not "/a/f"; otherwise a name would be cut in the middle.
    if (from[i] == PathDelim) common = i + 1;
  }
  Text result;
  for (size_t i = common; i < from.size(); ++i) {
    if (from[i] == PathDelim) result += "../";
  }
  return result + full.substr(common);
}

// ---- IZipFileEntry: assigning data --------------------------------------------------------

bool TZipFileEntry::WillEncrypt() const {
  // An entry without an owner, or whose archive has an empty password, stays plain. SetData asks
  // this when data is assigned; saving later goes by the flag and bytes held then.
  const TZipFile* owner = Owner();
  return owner && !owner->Password().empty();
}

Text TZipFileEntry::EncryptData(const Text& plain) {
  TZipFile* owner = Owner();
  Text passphrase = owner ? owner->Password() : Text();
  Text result;
  // A stream in memory that takes fewer bytes than given is a fault of the code.
  TErrorKind failure = TErrorKind::Bug;
  // A failure is noted in `failure` and raised only after the passphrase has been wiped, so the
  // local text does not outlive an error. An empty `result` is the sign of failure for the check
  // below.
  try {
    TMemoryStream memory;
    TZipEncryptStream encrypt(memory, CheckValue(), passphrase);
    const bool written = encrypt.Write(plain.data(), static_cast<std::int64_t>(plain.size())) ==
                         static_cast<std::int64_t>(plain.size());
    if (written || plain.empty()) result = memory.TakeBytes();
  } catch (const std::exception& error) {
    failure = ErrorKindOf(error);
    result.clear();
  }
  WipeText(passphrase);
  if (result.empty()) throw EZipFileException(SZipCompressFailed, failure);
  return result;
}

// Takes bytes already compressed and, if `encrypted`, already encrypted. The compressed size is
// read from them after the move, so it counts whatever encryption added. The central copy comes
// last because it has to pick up the new CRC-32, sizes and flags together.
void TZipFileEntry::SetStoredData(std::uint32_t crc, std::uint64_t uncompressedSize, TZipStoredBytes stored,
                                  bool encrypted) {
  SetLocal32(kLocalCRC, crc);
  FStored = std::move(stored);
  SetSizes(static_cast<std::uint64_t>(FStored.Size()), uncompressedSize);
  SetLocal16(kLocalFlags,
             static_cast<std::uint16_t>((Flags() & ~kFlagEncrypted) | (encrypted ? kFlagEncrypted : 0)));
  // The new bytes replace whatever was loaded, so old damage no longer applies. Left set, it would
  // make WriteDataDescriptor leave out the descriptor of an entry flagged with bit 3.
  FDamage = TDamage::None;
  FLocalZip64 = false;
  CopyLocalToCentral();
}

// For data that went straight to the output, as in the streaming writer: the values are set once
// the data is through, and FStored is not touched. LocalRecordBytes and DescriptorBytes then read
// them from here.
void TZipFileEntry::SetValues(std::uint32_t crc, std::uint64_t compressedSize,
                              std::uint64_t uncompressedSize) {
  SetLocal32(kLocalCRC, crc);
  SetSizes(compressedSize, uncompressedSize);
  CopyLocalToCentral();
}

void TZipFileEntry::SetData(const Text& data) {
  // Refuse before anything changes, so that a refused entry keeps matching its stored bytes.
  RequireKnownMethod();
  const std::uint16_t method = Method();
  Text stored = method == kMethodStored     ? data
                : method == kMethodDeflated ? DeflateRaw(data.data(), data.size(), ZlibLevel(FLevel))
                                            : Bzip2Compress(data.data(), data.size());
  // The encryption header's check byte comes from the CRC-32: set it first.
  SetLocal32(kLocalCRC, CRC32(data));
  const bool encrypt = WillEncrypt();
  TZipStoredBytes bytes;
  bytes.Hold(encrypt ? EncryptData(stored) : std::move(stored));
  // The size given is that of the plain data, while SetStoredData works out the compressed size
  // from the bytes themselves.
  SetStoredData(LocalCRC(), data.size(), std::move(bytes), encrypt);
}

void TZipFileEntry::LoadFromStream(TStream* stream) {
  Assert(stream != nullptr);
  // Reads from the current position to the end, without rewinding: a stream of 100 bytes standing
  // at 40 gives 60. AddFromStream differs, as it goes back to the start first.
  SetData(stream->ReadText(stream->Size() - stream->Position()));
}

void TZipFileEntry::LoadFromFile(const Text& filePath) {
  TBufferedFileReader reader(filePath);
  LoadFromStream(&reader);
}

// Reads the file in pieces, so the plain data is never held whole; the compressed result is, until
// it is handed to SetStoredData.
void TZipFileEntry::CompressFromFile(const Text& filePath) {
  // What is made below is raw deflate data stored with the encrypted flag off, so an archive with
  // a password or an entry of another method has to be refused before the file is read.
  if (WillEncrypt() || Method() != kMethodDeflated)
    throw EZipFileException(SZipCompressZlibOnly, TErrorKind::Bug);
  TBufferedFileReader reader(filePath);
  Text data;
  std::uint32_t crc = 0xFFFFFFFFu;
  try {
    // The level is fixed at 1 here, whatever FLevel says; SetData is the way that follows the
    // entry's level.
    TZipDeflater deflater(1);
    constexpr std::int64_t kChunkSize = 32768;
    Text chunk(kChunkSize, '\0');
    for (;;) {
      const std::int64_t got = std::max<std::int64_t>(reader.Read(chunk.data(), kChunkSize), 0);
      crc = UpdateCRC32(crc, chunk.data(), static_cast<size_t>(got));
      deflater.Write(chunk.data(), static_cast<size_t>(got));
      // A short read ends the loop, but only after its bytes went into the CRC-32 and the
      // deflater. A file of 65536 bytes takes two full reads and a third of 0.
      if (got < kChunkSize) break;
    }
    data = deflater.Finish();
  } catch (const EZlibError& error) {
    throw EZipFileException(SZipCompressFailed, error.Kind());
  }
  TZipStoredBytes bytes;
  bytes.Hold(std::move(data));
  SetStoredData(~crc, static_cast<std::uint64_t>(reader.Size()), std::move(bytes), false);
}

// ---- IZipFileEntryStorage: writing records ------------------------------------------------

bool TZipFileEntry::LocalNeedsZip64() const {
  // The test is "at least" and not "more than", because the mark itself in a 32-bit field tells a
  // reader to look in the Zip64 block, so a size equal to it cannot be written plainly.
  return FCompressedSize >= kZip64Mark32 || FUncompressedSize >= kZip64Mark32;
}

// The compressed size is a parameter so that the streaming writer can write the record with 0 and
// later write it again over the same place. Both calls must give the same length, so it passes the
// same `zip64` and raises an error if a size outgrew a record made without the block. The changes
// go into a copy, and FLocal stays as it is.
Text TZipFileEntry::LocalRecordBytes(std::uint64_t compressedSize, bool zip64) const {
  zip64 = zip64 || compressedSize >= kZip64Mark32 || FUncompressedSize >= kZip64Mark32;
  std::array<std::uint8_t, kLocalSize> image = FLocal;
  // A Zip64 block of the extra field is made afresh from the values now held.
  Text extra = Zip64::WithoutBlock(FExtra);
  if (zip64) {
    Put16(image.data() + kLocalVersion, std::max(Get16(image.data() + kLocalVersion), kVersionZip64));
    Put32(image.data() + kLocalCompressedSize, kZip64Mark32);
    Put32(image.data() + kLocalUncompressedSize, kZip64Mark32);
    // The local block carries both sizes even when only one is too large, which is why both fields
    // above get the mark.
    extra += Zip64::Block({FUncompressedSize, compressedSize});
  } else {
    Put32(image.data() + kLocalCompressedSize, static_cast<std::uint32_t>(compressedSize));
  }
  Put16(image.data() + kLocalNameLength, static_cast<std::uint16_t>(FName.size()));
  Put16(image.data() + kLocalExtraLength, static_cast<std::uint16_t>(extra.size()));
  Text record(4, '\0');
  Put32(reinterpret_cast<std::uint8_t*>(record.data()), kLocalSignature);
  record.append(reinterpret_cast<const char*>(image.data()), kLocalSize);
  return record + FName + extra;
}

// Signature and CRC-32 take 8 bytes, then come two sizes of 8 bytes (24 in all) or of 4 (16 in
// all). `zip64` must be the choice made for the local record, as a reader takes the width of the
// sizes from there.
Text TZipFileEntry::DescriptorBytes(bool zip64) const {
  Text bytes(zip64 ? 24 : 16, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  Put32(p, kDescriptorSignature);
  Put32(p + 4, LocalCRC());
  if (zip64) {
    Put64(p + 8, FCompressedSize);
    Put64(p + 16, FUncompressedSize);
  } else {
    Put32(p + 8, static_cast<std::uint32_t>(FCompressedSize));
    Put32(p + 12, static_cast<std::uint32_t>(FUncompressedSize));
  }
  return bytes;
}

void TZipFileEntry::WriteLocalRecord(TStream* stream) {
  Assert(stream != nullptr);
  // Damaged entries are left out so that they still read as damaged, and encrypted ones because
  // two plain bytes would not decrypt to an empty stream.
  if (Method() == kMethodDeflated && FCompressedSize == 0 && FStored.Empty() && FDamage == TDamage::None &&
      !(Flags() & kFlagEncrypted)) {
    // No deflate stream is zero bytes long: an entry without data is saved as the empty one,
    // which every reader accepts.
    FStored.Hold(Text("\x03\x00", 2));
    SetSizes(2, FUncompressedSize);
  }
  // A loaded entry cut off by the end of its archive holds fewer bytes than its size field
  // says: the record written says what is there.
  const auto held = static_cast<std::uint64_t>(FStored.Size());
  if (held < FCompressedSize) SetSizes(held, FUncompressedSize);
  CopyLocalToCentral();
  // WriteCentralRecord stores this offset, so the local record has to be written first. It is the
  // position in the stream itself, not counted from where the archive began.
  FLocalOffset = static_cast<std::uint64_t>(stream->Position());
  // The length fields match what is written: loading and saving keep them so.
  stream->WriteText(LocalRecordBytes(FCompressedSize, false));
  FStored.CopyTo(*stream);
}

void TZipFileEntry::WriteDataDescriptor(TStream* stream) {
  Assert(stream != nullptr);
  // Every entry flagged with bit 3 gets its descriptor, whatever its method: readers step
  // over one after such an entry. A streamed entry whose descriptor was never found stays
  // without one, so that it reads as damaged again.
  if (!(Flags() & kFlagDescriptor) || FDamage != TDamage::None) return;
  // LocalRecordBytes was called with the same sizes and no forced block, so it came to the same
  // answer and the widths agree.
  stream->WriteText(DescriptorBytes(LocalNeedsZip64()));
}

void TZipFileEntry::WriteCentralRecord(TStream* stream) {
  Assert(stream != nullptr);
  // This copy must come before the loop: made later, it would put the local values over the marks
  // and the version set below.
  CopyLocalToCentral();
  // The values that do not fit go to the Zip64 block, in the standard's order.
  std::vector<std::uint64_t> wide;
  std::uint8_t* image = FCentral.data();
  for (const auto& [offset, value] :
       {std::pair{kCentralLocalCopy + kLocalUncompressedSize, FUncompressedSize},
        std::pair{kCentralLocalCopy + kLocalCompressedSize, FCompressedSize},
        std::pair{kCentralOffset, FLocalOffset}}) {
    Put32(image + offset, Field32(value));
    // Unlike the local record, only values that do not fit are listed. With 5 GiB of plain data, 1
    // GiB compressed and offset 0, `wide` holds just the 5 GiB. An offset past the mark raises the
    // version here but not in the local record.
    if (value >= kZip64Mark32) wide.push_back(value);
  }
  Text extra = Zip64::WithoutBlock(FExtra);
  if (!wide.empty() || LocalNeedsZip64()) {
    const std::uint16_t version = Get16(image + kCentralLocalCopy + kLocalVersion);
    Put16(image + kCentralLocalCopy + kLocalVersion, std::max(version, kVersionZip64));
  }
  if (wide.size() == 1) extra += Zip64::Block({wide[0]});
  if (wide.size() == 2) extra += Zip64::Block({wide[0], wide[1]});
  if (wide.size() == 3) extra += Zip64::Block({wide[0], wide[1], wide[2]});
  Put16(image + kCentralNameLength, static_cast<std::uint16_t>(FName.size()));
  Put16(image + kCentralExtraLength, static_cast<std::uint16_t>(extra.size()));
  Put16(image + kCentralCommentLength, static_cast<std::uint16_t>(FComment.size()));
  stream->WriteBuffer(image, kCentralSize);
  stream->WriteText(FName);
  stream->WriteText(extra);
  stream->WriteText(FComment);
}

// ---- IZipFile: building -------------------------------------------------------------------

ComPtr<IZipFileEntry> TZipFile::AppendNewEntry(const Text& name, std::uint32_t attributes,
                                               TDateTime dateTime) {
  ComPtr<IZipFileEntry> entry(
      static_cast<IZipFileEntry*>(new TZipFileEntry(this, name, attributes, dateTime)));
  // The entry joins the list before it has data; callers fill it afterwards through the pointer
  // returned.
  FList.Add(entry);
  return entry;
}

ComPtr<IZipFileEntry> TZipFile::AddEntry(const Text& name) { return AppendNewEntry(name, 0, 0); }

ComPtr<IZipFileEntry> TZipFile::AddFromBuffer(const Text& name, const void* buffer, std::int32_t size) {
  ComPtr<IZipFileEntry> entry = AddEntry(name);
  // A size of zero or less adds an entry without data, and `buffer` may then be null.
  if (size > 0) {
    Assert(buffer != nullptr);
    entry->SetData(Text(static_cast<const char*>(buffer), static_cast<size_t>(size)));
  }
  return entry;
}

ComPtr<IZipFileEntry> TZipFile::AddFromStream(const Text& name, TStream* stream) {
  Assert(stream != nullptr);
  stream->SetPosition(0);
  // Read before the entry is added, so a failed read leaves the list as it was.
  const Text bytes = stream->ReadText(stream->Size());
  ComPtr<IZipFileEntry> entry = AddEntry(name);
  entry->SetData(bytes);
  return entry;
}

ComPtr<IZipFileEntry> TZipFile::AddFromFile(const Text& name, const Text& filePath) {
  const int attributes = FileGetAttr(filePath);
  // A missing file or a folder gives an empty pointer and adds nothing, so callers have to test
  // the result.
  if (attributes == -1 || (attributes & faDirectory)) return ComPtr<IZipFileEntry>();
  Text bytes;
  {
    TBufferedFileReader reader(filePath);
    bytes = reader.ReadText(reader.Size());
  }
  ComPtr<IZipFileEntry> entry =
      AppendNewEntry(name, static_cast<std::uint32_t>(attributes & 0xFF), FileAge(filePath));
  entry->SetData(bytes);
  return entry;
}

std::int32_t TZipFile::AddFolder(const Text& folder, const Text& baseFolder, bool recursive,
                                 const Text& fileMask, std::int32_t attributeMask) {
  std::int32_t count = 0;
  WalkZipFolder(
      folder, baseFolder.empty() ? folder : baseFolder, recursive, fileMask, attributeMask,
      [&](const Text& name, const Text& path, std::uint32_t attributes, TDateTime time, bool isFolder) {
        const ComPtr<IZipFileEntry> entry = AppendNewEntry(name, attributes, time);
        // Folders are counted as well as files; they get an entry but no data.
        ++count;
        if (!isFolder) entry->LoadFromFile(path);
      });
  return count;
}

namespace {
void WalkFolder(const Text& folder, const Text& base, bool recursive, const Text& mask, int attributes,
                const std::function<void(const Text&, const Text&, std::uint32_t, TDateTime, bool)>& visit,
                std::vector<Text>& walk) {
  if (!DirectoryExists(folder)) {
    throw EZipFileException(Format(SZipFolderMissing, folder), TErrorKind::Environment, ENOENT);
  }
  // The folders being walked, resolved: a link back to one of them is not entered again.
  walk.push_back(RealFileName(folder));
  for (const TSearchRec& item : FindEntries(folder, mask, attributes)) {
    if (item.Name == "." || item.Name == "..") continue;
    const Text full = IncludeTrailingPathDelimiter(folder) + item.Name;
    const auto itemAttributes = static_cast<std::uint32_t>(item.Attr & 0xFF);
    if (item.Attr & faDirectory) {
      // The separator added to the path ends up at the end of the name, so folder "/a/b" under
      // base "/a/" becomes "b/". The visit comes before the descent, so a folder's entry precedes
      // its contents.
      visit(ZipRelativePath(full + PathDelim, base), full, itemAttributes, item.Time, true);
      // `walk` holds only the chain from the start down to here, as each folder is taken off on
      // leaving. A link to a folder above still gets its entry but is not entered, while a folder
      // reached along two separate ways is walked twice.
      if (recursive && std::find(walk.begin(), walk.end(), RealFileName(full)) == walk.end()) {
        WalkFolder(full, base, recursive, mask, attributes, visit, walk);
      }
    } else {
      visit(ZipRelativePath(full, base), full, itemAttributes, item.Time, false);
    }
  }
  walk.pop_back();
}
}  // namespace

void WalkZipFolder(const Text& folder, const Text& base, bool recursive, const Text& fileMask,
                   std::int32_t attributeMask,
                   const std::function<void(const Text& name, const Text& path, std::uint32_t attributes,
                                            TDateTime time, bool isFolder)>& visit) {
  std::vector<Text> walk;
  WalkFolder(folder, IncludeTrailingPathDelimiter(base), recursive, fileMask.empty() ? Text("*.*") : fileMask,
             attributeMask == 0 ? 0x76 : attributeMask, visit, walk);
}

// ---- IZipFile: saving ---------------------------------------------------------------------

void TZipFile::SaveToStream(TStream* stream) {
  Assert(stream != nullptr);
  TStream& s = *stream;
  if (!FPrefixData.empty()) {
    Write32(s, kPrefixTag);
    Write32(s, static_cast<std::uint32_t>(FPrefixData.size()));
    s.WriteText(FPrefixData);
  }
  // Kept for the second pass: central records need the offsets noted while the local ones are
  // written, and they must follow in the same order, since TZipFileReader pairs them by position.
  std::vector<ComPtr<IZipFileEntryStorage>> storages;
  storages.reserve(static_cast<size_t>(FList.Count()));
  for (std::int32_t i = 0; i < FList.Count(); ++i) {
    ComPtr<IZipFileEntryStorage> storage = Supports<IZipFileEntryStorage>(FList.Get(i));
    Assert(static_cast<bool>(storage));
    storage->WriteLocalRecord(&s);
    storage->WriteDataDescriptor(&s);
    storages.push_back(std::move(storage));
  }
  const std::int64_t centralStart = s.Position();
  for (const auto& storage : storages) storage->WriteCentralRecord(&s);
  // The position is taken after the last central record, so together with `centralStart` it bounds
  // the directory.
  Zip64::WriteEndRecords(s, storages.size(), centralStart, s.Position(), FComment);
}

void TZipFile::SaveToFile(const Text& filePath) {
  // Written beside and renamed into place: a failed save leaves the old archive as it was.
  TFileReplacement file(filePath);
  // Entries may hold their bytes as a stretch of an archive file, perhaps the one at `filePath`,
  // so all of them must be copied before Commit puts the new file in its place.
  SaveToStream(&file.Stream());
  file.Commit(true);
}

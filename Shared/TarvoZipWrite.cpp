// Archive writing: creating entries from buffers, streams, files and folder trees, assigning
// data (compressed, then encrypted), and saving the prefix block, records and end record.
#include <algorithm>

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

Text ZipRelativePath(const Text& path, const Text& base) {
  const Text full = ExpandFileName(path);
  const Text from = IncludeTrailingPathDelimiter(ExpandFileName(base));
  if (full.compare(0, from.size(), from) == 0) return full.substr(from.size());
  size_t common = 0;
  for (size_t i = 0; i < std::min(full.size(), from.size()); ++i) {
    if (full[i] != from[i]) break;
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
  const TZipFile* owner = Owner();
  return owner && !owner->Password().empty();
}

Text TZipFileEntry::EncryptData(const Text& plain) {
  TZipFile* owner = Owner();
  Text passphrase = owner ? owner->Password() : Text();
  Text result;
  try {
    TMemoryStream memory;
    TZipEncryptStream encrypt(memory, CheckValue(), passphrase);
    const bool written = encrypt.Write(plain.data(), static_cast<std::int64_t>(plain.size())) ==
                         static_cast<std::int64_t>(plain.size());
    if (written || plain.empty()) result = memory.TakeBytes();
  } catch (const std::exception&) {
    result.clear();
  }
  WipeText(passphrase);
  if (result.empty()) throw EZipFileException(SZipCompressFailed);
  return result;
}

void TZipFileEntry::SetData(const Text& data) {
  // Refuse before anything changes, so that a refused entry keeps matching its stored bytes.
  RequireKnownMethod();
  const std::uint16_t method = Method();
  Text stored = method == kMethodStored     ? data
                : method == kMethodDeflated ? DeflateRaw(data.data(), data.size(), ZlibLevel(FLevel))
                                            : Bzip2Compress(data.data(), data.size());
  SetLocal32(kLocalCRC, CRC32(data));
  SetLocal32(kLocalUncompressedSize, static_cast<std::uint32_t>(data.size()));
  const bool encrypt = WillEncrypt();
  FRawData = encrypt ? EncryptData(stored) : std::move(stored);
  SetLocal16(kLocalFlags,
             static_cast<std::uint16_t>((Flags() & ~kFlagEncrypted) | (encrypt ? kFlagEncrypted : 0)));
  SetLocal32(kLocalCompressedSize, static_cast<std::uint32_t>(FRawData.size()));
  CopyLocalToCentral();
}

void TZipFileEntry::LoadFromStream(TStream* stream) {
  Assert(stream != nullptr);
  SetData(stream->ReadText(stream->Size() - stream->Position()));
}

void TZipFileEntry::LoadFromFile(const Text& filePath) {
  TBufferedFileReader reader(filePath);
  LoadFromStream(&reader);
}

void TZipFileEntry::CompressFromFile(const Text& filePath) {
  if (WillEncrypt() || Method() != kMethodDeflated) throw EZipFileException(SZipCompressZlibOnly);
  TBufferedFileReader reader(filePath);
  Text data;
  std::uint32_t crc = 0xFFFFFFFFu;
  try {
    TZipDeflater deflater(1);
    constexpr std::int64_t kChunkSize = 32768;
    Text chunk(kChunkSize, '\0');
    for (;;) {
      const std::int64_t got = std::max<std::int64_t>(reader.Read(chunk.data(), kChunkSize), 0);
      crc = UpdateCRC32(crc, chunk.data(), static_cast<size_t>(got));
      deflater.Write(chunk.data(), static_cast<size_t>(got));
      if (got < kChunkSize) break;
    }
    data = deflater.Finish();
  } catch (const EZlibError&) {
    throw EZipFileException(SZipCompressFailed);
  }
  SetLocal32(kLocalCRC, ~crc);
  SetLocal32(kLocalUncompressedSize, static_cast<std::uint32_t>(reader.Size()));
  FRawData = std::move(data);
  SetLocal32(kLocalCompressedSize, static_cast<std::uint32_t>(FRawData.size()));
  SetLocal16(kLocalFlags, static_cast<std::uint16_t>(Flags() & ~kFlagEncrypted));
  CopyLocalToCentral();
}

// ---- IZipFileEntryStorage: writing records ------------------------------------------------

void TZipFileEntry::WriteLocalRecord(TStream* stream) {
  Assert(stream != nullptr);
  if (Method() == kMethodDeflated && GetCompressedSize() == 0 && FRawData.empty() && !FDescriptorMissing &&
      !(Flags() & kFlagEncrypted)) {
    // No deflate stream is zero bytes long: an entry without data is saved as the empty one,
    // which every reader accepts.
    FRawData.assign("\x03\x00", 2);
    SetLocal32(kLocalCompressedSize, 2);
  }
  // A loaded entry cut off by the end of its archive holds fewer bytes than its size field
  // says: the record written says what is there.
  if (FRawData.size() < GetCompressedSize())
    SetLocal32(kLocalCompressedSize, static_cast<std::uint32_t>(FRawData.size()));
  CopyLocalToCentral();
  Put32(FCentral.data() + kCentralOffset, static_cast<std::uint32_t>(stream->Position()));
  Write32(*stream, kLocalSignature);
  stream->WriteBuffer(FLocal.data(), kLocalSize);
  // The length fields match what is written: loading and saving keep them so.
  stream->WriteText(FName);
  stream->WriteText(FExtra);
  stream->WriteText(FRawData);
}

void TZipFileEntry::WriteDataDescriptor(TStream* stream) {
  Assert(stream != nullptr);
  // Every entry flagged with bit 3 gets its descriptor, whatever its method: readers step
  // over one after such an entry. A streamed entry whose descriptor was never found stays
  // without one, so that it reads as damaged again.
  if (!(Flags() & kFlagDescriptor) || FDescriptorMissing) return;
  Write32(*stream, kDescriptorSignature);
  stream->WriteBuffer(FLocal.data() + kLocalCRC, 12);  // CRC-32, compressed and uncompressed size
}

void TZipFileEntry::WriteCentralRecord(TStream* stream) {
  Assert(stream != nullptr);
  stream->WriteBuffer(FCentral.data(), kCentralSize);
  stream->WriteText(FName);
  stream->WriteText(FExtra);
  stream->WriteText(FComment);
}

// ---- IZipFile: building -------------------------------------------------------------------

ComPtr<IZipFileEntry> TZipFile::AppendNewEntry(const Text& name, std::uint32_t attributes,
                                               TDateTime dateTime) {
  ComPtr<IZipFileEntry> entry(
      static_cast<IZipFileEntry*>(new TZipFileEntry(this, name, attributes, dateTime)));
  FList.Add(entry);
  return entry;
}

ComPtr<IZipFileEntry> TZipFile::AddEntry(const Text& name) { return AppendNewEntry(name, 0, 0); }

ComPtr<IZipFileEntry> TZipFile::AddFromBuffer(const Text& name, const void* buffer, std::int32_t size) {
  ComPtr<IZipFileEntry> entry = AddEntry(name);
  if (size > 0) {
    Assert(buffer != nullptr);
    entry->SetData(Text(static_cast<const char*>(buffer), static_cast<size_t>(size)));
  }
  return entry;
}

ComPtr<IZipFileEntry> TZipFile::AddFromStream(const Text& name, TStream* stream) {
  Assert(stream != nullptr);
  stream->SetPosition(0);
  const Text bytes = stream->ReadText(stream->Size());
  ComPtr<IZipFileEntry> entry = AddEntry(name);
  entry->SetData(bytes);
  return entry;
}

ComPtr<IZipFileEntry> TZipFile::AddFromFile(const Text& name, const Text& filePath) {
  const int attributes = FileGetAttr(filePath);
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
  std::vector<Text> walk;
  return AddFolderWalk(folder, baseFolder, recursive, fileMask, attributeMask, walk);
}

std::int32_t TZipFile::AddFolderWalk(const Text& folder, const Text& baseFolder, bool recursive,
                                     const Text& fileMask, std::int32_t attributeMask,
                                     std::vector<Text>& walk) {
  if (!DirectoryExists(folder)) throw EZipFileException(Format(SZipFolderMissing, folder));
  const Text base = IncludeTrailingPathDelimiter(baseFolder.empty() ? folder : baseFolder);
  const Text mask = fileMask.empty() ? Text("*.*") : fileMask;
  const int attributes = attributeMask == 0 ? 0x76 : attributeMask;
  // The folders being walked, resolved: a link back to one of them is not entered again.
  walk.push_back(RealFileName(folder));
  std::int32_t count = 0;
  for (const TSearchRec& item : FindEntries(folder, mask, attributes)) {
    if (item.Name == "." || item.Name == "..") continue;
    const Text full = IncludeTrailingPathDelimiter(folder) + item.Name;
    const auto itemAttributes = static_cast<std::uint32_t>(item.Attr & 0xFF);
    if (item.Attr & faDirectory) {
      AppendNewEntry(ZipRelativePath(full + PathDelim, base), itemAttributes, item.Time);
      ++count;
      if (recursive && std::find(walk.begin(), walk.end(), RealFileName(full)) == walk.end()) {
        count += AddFolderWalk(full, base, recursive, fileMask, attributeMask, walk);
      }
    } else {
      const ComPtr<IZipFileEntry> entry =
          AppendNewEntry(ZipRelativePath(full, base), itemAttributes, item.Time);
      entry->LoadFromFile(full);
      ++count;
    }
  }
  walk.pop_back();
  return count;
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
  const std::int64_t centralEnd = s.Position();

  std::array<std::uint8_t, kEndRecordSize> end{};
  Put32(end.data(), kEndSignature);
  Put16(end.data() + 8, static_cast<std::uint16_t>(FList.Count()));
  Put16(end.data() + 10, static_cast<std::uint16_t>(FList.Count()));
  Put32(end.data() + 12, static_cast<std::uint32_t>(centralEnd - centralStart));
  Put32(end.data() + 16, static_cast<std::uint32_t>(centralStart));
  Put16(end.data() + kEndCommentLength, static_cast<std::uint16_t>(FComment.size()));
  s.WriteBuffer(end.data(), kEndRecordSize);
  s.WriteText(FComment);
}

void TZipFile::SaveToFile(const Text& filePath) {
  // Written beside and renamed into place: a failed save leaves the old archive as it was.
  TFileReplacement file(filePath);
  SaveToStream(&file.Stream());
  file.Commit(true);
}

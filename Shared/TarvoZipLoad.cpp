// Loading: the signature scan, the records of an entry (local, with its Zip64 sizes and its
// descriptor; central), the walk over an archive's records, and LoadFromStream/LoadFromFile.
#include <algorithm>
#include <cstring>

#include "Platform/FileSystem.h"
#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

namespace {
// Reads up to `count` bytes, as many as the stream holds; nothing is filled in.
std::int64_t ReadUpTo(TStream& stream, std::uint8_t* out, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t got = stream.Read(out + done, count - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

// Signature scan: 4 bytes at a time, one byte forward per step. True when `wanted` is found
// (position after it); when one of `alternatives` is found the position is at its start and
// the result is false; at the end of the stream the result is false (position at the end).
// The stream is read a block at a time, not 4 bytes and a seek back per step: a long prefix or
// a damaged stretch costs a pass over memory, not two calls per byte.
bool ScanSignature(TStream& stream, std::uint32_t wanted,
                   std::initializer_list<std::uint32_t> alternatives = {}) {
  constexpr std::int64_t kBlock = 4096;
  std::uint8_t bytes[kBlock];
  // Every signature of the format begins with "PK": the scan steps from one 'P' to the next.
  const auto lead = static_cast<std::uint8_t>(wanted & 0xFF);
  const bool oneLead = std::all_of(alternatives.begin(), alternatives.end(),
                                   [&](std::uint32_t other) { return (other & 0xFF) == lead; });
  std::int64_t start = stream.Position();
  // Records mostly follow one another: a look at the next 4 bytes settles it without a block,
  // whose read would refill a buffered stream only for the scan to seek back before the refill.
  if (ReadUpTo(stream, bytes, 4) == 4) {
    const std::uint32_t value = Get32(bytes);
    if (value == wanted) return true;
    if (std::find(alternatives.begin(), alternatives.end(), value) != alternatives.end()) {
      stream.SetPosition(start);
      return false;
    }
  }
  stream.SetPosition(start);
  for (;;) {
    const std::int64_t got = ReadUpTo(stream, bytes, kBlock);
    for (std::int64_t i = 0; i + 4 <= got; ++i) {
      if (oneLead && bytes[i] != lead) {
        const void* next = std::memchr(bytes + i, lead, static_cast<size_t>(got - 3 - i));
        if (!next) break;
        i = static_cast<const std::uint8_t*>(next) - bytes;
      }
      const std::uint32_t value = Get32(bytes + i);
      if (value == wanted) {
        stream.SetPosition(start + i + 4);
        return true;
      }
      if (std::find(alternatives.begin(), alternatives.end(), value) != alternatives.end()) {
        stream.SetPosition(start + i);
        return false;
      }
    }
    if (got < kBlock) return false;
    // The last 3 bytes start the next block: a signature may straddle the two.
    start += got - 3;
    stream.SetPosition(start);
  }
}
}  // namespace

// ---- TZipFileEntry: reading records -------------------------------------------------------

void TZipFileEntry::ReadLocalRecord(TStream* stream) {
  Assert(stream != nullptr);
  TZipDescriptorLocator locator(*stream, InflateLimit());
  ReadLocalRecordWith(*stream, locator, nullptr, 0);
}

void TZipFileEntry::TakeLocalZip64Sizes() {
  const std::uint32_t compressed = Get32(FLocal.data() + kLocalCompressedSize);
  const std::uint32_t uncompressed = Get32(FLocal.data() + kLocalUncompressedSize);
  FCompressedSize = compressed;
  FUncompressedSize = uncompressed;
  Text block;
  if (!Zip64::FindBlock(FExtra, block)) return;
  // A local Zip64 block makes the descriptor's sizes 64-bit, marked fields or not (a writer on a
  // pipe may leave them 0).
  FLocalZip64 = true;
  if (compressed != kZip64Mark32 && uncompressed != kZip64Mark32) return;
  const auto* values = reinterpret_cast<const std::uint8_t*>(block.data());
  if (block.size() >= 16) {
    // A local Zip64 block holds both sizes, whichever field carries the mark.
    if (uncompressed == kZip64Mark32) FUncompressedSize = Get64(values);
    if (compressed == kZip64Mark32) FCompressedSize = Get64(values + 8);
  } else if (block.size() >= 8) {
    if (uncompressed == kZip64Mark32) {
      FUncompressedSize = Get64(values);
    } else {
      FCompressedSize = Get64(values);
    }
  }
}

void TZipFileEntry::ReadLocalRecordWith(TStream& stream, TZipDescriptorLocator& locator,
                                        const std::shared_ptr<TStream>& file, std::int64_t holdUpTo) {
  FDamage = TDamage::None;
  FLocalZip64 = false;
  // A record cut short by the end of the archive keeps what it holds and is damaged; the
  // bytes it does not hold are never made up.
  std::array<std::uint8_t, kLocalSize> image{};
  const std::int64_t got = ReadUpTo(stream, image.data(), kLocalSize);
  std::memcpy(FLocal.data(), image.data(), static_cast<size_t>(got));
  const size_t nameLength = Get16(FLocal.data() + kLocalNameLength);
  const size_t extraLength = Get16(FLocal.data() + kLocalExtraLength);
  FName = stream.ReadText(static_cast<std::int64_t>(nameLength));
  FExtra = stream.ReadText(static_cast<std::int64_t>(extraLength));
  if (got < kLocalSize || FName.size() < nameLength || FExtra.size() < extraLength)
    FDamage = TDamage::Damaged;
  // Keep the length fields true to what was read, so that a save writes consistent records.
  SetLocal16(kLocalNameLength, static_cast<std::uint16_t>(FName.size()));
  SetLocal16(kLocalExtraLength, static_cast<std::uint16_t>(FExtra.size()));
  TakeLocalZip64Sizes();
  SetSizes(FCompressedSize, FUncompressedSize);
  FLevel = LevelFromFlags(Method(), Flags());

  const std::int64_t dataStart = stream.Position();
  std::int64_t length = 0;
  if (FDamage != TDamage::None) {
    length = 0;
  } else if ((Flags() & kFlagDescriptor) && FCompressedSize == 0) {
    // A streamed entry: its sizes and CRC-32 follow its data in the data descriptor.
    const bool plainDeflated = Method() == kMethodDeflated && !(Flags() & kFlagEncrypted);
    TZipDescriptorLocator::TDescriptor descriptor;
    switch (locator.Locate(dataStart, plainDeflated, FLocalZip64, descriptor)) {
      case TZipDescriptorLocator::TResult::Found:
        length = descriptor.DataLength;
        SetLocal32(kLocalCRC, descriptor.CRC);
        SetSizes(descriptor.CompressedSize, descriptor.UncompressedSize);
        break;
      case TZipDescriptorLocator::TResult::Missing:
        FDamage = TDamage::Damaged;
        break;
      case TZipDescriptorLocator::TResult::TooInflated:
        FDamage = TDamage::TooInflated;
        break;
    }
  } else {
    // What the stream still holds, never more: a lying size costs nothing.
    length = static_cast<std::int64_t>(std::min<std::uint64_t>(FCompressedSize, INT64_MAX));
  }
  length = std::min(length, std::max<std::int64_t>(stream.Size() - dataStart, 0));
  if (file && length > holdUpTo) {
    FStored.Refer(file, dataStart, length);
    stream.Seek(length, soCurrent);
  } else {
    FStored.Hold(stream.ReadText(length));
  }
}

void TZipFileEntry::SkipDataDescriptor(TStream* stream) {
  Assert(stream != nullptr);
  if (!(Flags() & kFlagDescriptor)) return;
  std::uint8_t bytes[24];
  const std::int64_t got = ReadUpTo(*stream, bytes, 24);
  if (got >= 16 && Get32(bytes) == kDescriptorSignature) {
    // 64-bit sizes where they match what the entry says, or where its local record had them.
    const bool narrowMatches = Get32(bytes + 8) == FCompressedSize;
    const bool wideMatches = got >= 24 && Get64(bytes + 8) == FCompressedSize;
    const bool wide = narrowMatches != wideMatches ? wideMatches : FLocalZip64 && got >= 24;
    // Writers that know the sizes but not the CRC-32 up front leave it 0 in the local header.
    if (LocalCRC() == 0 && (wide ? wideMatches : narrowMatches)) SetLocal32(kLocalCRC, Get32(bytes + 4));
    stream->Seek((wide ? 24 : 16) - got, soCurrent);
    return;
  }
  stream->Seek(-got, soCurrent);  // only what was read: at the end of the stream that is less
}

void TZipFileEntry::ReadCentralRecord(TStream* stream) {
  Assert(stream != nullptr);
  stream->Seek(-4, soCurrent);
  std::array<std::uint8_t, kCentralSize> image{};
  // A record cut short by the end of the archive tells nothing: the entry keeps its own.
  if (ReadUpTo(*stream, image.data(), kCentralSize) < kCentralSize) return;
  FCentral = image;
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

// ---- TZipRecordWalk -----------------------------------------------------------------------

TZipRecordWalk::TZipRecordWalk(TZipFile& owner, TStream& stream, std::shared_ptr<TStream> file,
                               std::int64_t holdUpTo)
    : FOwner(owner),
      FStream(stream),
      FFile(std::move(file)),
      FHoldUpTo(holdUpTo),
      FLocator(stream, owner.GetInflateLimit()),
      FNow(Now()) {}

TZipRecordWalk::~TZipRecordWalk() = default;

Text TZipRecordWalk::ReadPrefix() {
  TStream& s = FStream;
  // The tagged form first, else whatever stands before the first header.
  const std::int64_t start = s.Position();
  std::uint8_t bytes[4];
  if (s.Read(bytes, 4) == 4 && Get32(bytes) == kPrefixTag && s.Read(bytes, 4) == 4) {
    const auto length = static_cast<std::int32_t>(Get32(bytes));
    if (s.Position() + length < s.Size()) return length > 0 ? s.ReadText(length) : Text();
  }
  s.SetPosition(start);
  if (!ScanSignature(s, kLocalSignature)) throw EZipFileException(SZipInvalidFormat, TErrorKind::Damaged);
  const std::int64_t signature = s.Position() - 4;
  s.SetPosition(start);
  Text prefix = s.ReadText(signature - start);
  s.SetPosition(signature);
  return prefix;
}

ComPtr<IZipFileEntry> TZipRecordWalk::NextLocal() {
  if (!ScanSignature(FStream, kLocalSignature, {kCentralSignature})) return ComPtr<IZipFileEntry>();
  auto* entry = new TZipFileEntry(&FOwner, Text(), 0, FNow);
  ComPtr<IZipFileEntry> reference(static_cast<IZipFileEntry*>(entry));
  entry->ReadLocalRecordWith(FStream, FLocator, FFile, FHoldUpTo);
  entry->SkipDataDescriptor(&FStream);
  return reference;
}

bool TZipRecordWalk::FindCentral(TStream& stream) {
  return ScanSignature(stream, kCentralSignature, {kEndSignature, kZip64EndSignature});
}

void TZipRecordWalk::SkipCentral(TStream& stream) {
  std::uint8_t image[kCentralSize];
  stream.Seek(-4, soCurrent);
  if (ReadUpTo(stream, image, kCentralSize) < kCentralSize) return;
  stream.Seek(static_cast<std::int64_t>(Get16(image + kCentralNameLength)) +
                  Get16(image + kCentralExtraLength) + Get16(image + kCentralCommentLength),
              soCurrent);
}

Zip64::TEndRecord TZipRecordWalk::ReadEnd(TStream& stream) {
  if (!ScanSignature(stream, kEndSignature)) return Zip64::TEndRecord();
  return Zip64::ReadEndRecords(stream);
}

// ---- TZipFile: loading --------------------------------------------------------------------

void TZipFile::LoadFromFile(const Text& filePath) {
  // The entries read their stored bytes from the file when asked for; it stays open while one
  // of them lives. The walk reads through a buffer of its own.
  const auto file = std::make_shared<TFileStream>(filePath, TFileMode::OpenRead);
  TBufferedStreamReader reader(*file, 4 * 1024);
  FLoadedFrom = RealFileName(filePath);
  Load(reader, file);
}

void TZipFile::LoadFromStream(TStream* stream) {
  Assert(stream != nullptr);
  // Through a buffer of its own, which also reads on where the stream delivers less than asked
  // before its end: the walk takes a short read for the end of the archive.
  TBufferedStreamReader reader(*stream, 64 * 1024);
  reader.SetPosition(stream->Position());
  FLoadedFrom.clear();
  Load(reader, nullptr);
}

void TZipFile::Load(TStream& stream, std::shared_ptr<TStream> file) {
  FList.Clear();
  FPrefixData.clear();
  TZipRecordWalk walk(*this, stream, std::move(file));
  FPrefixData = walk.ReadPrefix();
  while (ComPtr<IZipFileEntry> entry = walk.NextLocal()) FList.Add(std::move(entry));
  // Central records pair with the entries by position, not by offset.
  for (std::int32_t i = 0; TZipRecordWalk::FindCentral(stream); ++i) {
    const ComPtr<IZipFileEntryStorage> storage = Supports<IZipFileEntryStorage>(FList.Get(i));
    storage->ReadCentralRecord(&stream);
  }
  const Zip64::TEndRecord end = TZipRecordWalk::ReadEnd(stream);
  if (end.Found) FComment = end.Comment;
}

// Zip64: the extra field's Zip64 block (64-bit sizes and offsets of one entry) and the end
// records (the classic one, and the Zip64 end record and locator before it).
#include <algorithm>
#include <cstdint>

#include "Shared/TarvoZipFileImpl.h"

using namespace ZipLayout;

namespace {
// Calls `visit(tag, dataOffset, dataLength)` for each block of a well-formed extra field;
// false when the field is malformed (a block reaching past its end).
template <class F>
bool ForEachBlock(const Text& extra, F&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(extra.data());
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const std::uint16_t tag = Get16(bytes + at);
    const size_t length = Get16(bytes + at + 2);
    if (at + 4 + length > extra.size()) return false;
    visit(tag, at + 4, length);
    at += 4 + length;
  }
  return at == extra.size();
}
}  // namespace

namespace Zip64 {

bool FindBlock(const Text& extra, Text& data) {
  bool found = false;
  ForEachBlock(extra, [&](std::uint16_t tag, size_t offset, size_t length) {
    if (found || tag != kZip64ExtraTag) return;
    data = extra.substr(offset, length);
    found = true;
  });
  return found;
}

Text WithoutBlock(const Text& extra) {
  Text kept;
  const bool wellFormed = ForEachBlock(extra, [&](std::uint16_t tag, size_t offset, size_t length) {
    if (tag != kZip64ExtraTag) kept += extra.substr(offset - 4, length + 4);
  });
  return wellFormed ? kept : extra;
}

Text Block(std::initializer_list<std::uint64_t> values) {
  Text block(4 + 8 * values.size(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(block.data());
  Put16(bytes, kZip64ExtraTag);
  Put16(bytes + 2, static_cast<std::uint16_t>(8 * values.size()));
  size_t at = 4;
  for (const std::uint64_t value : values) {
    Put64(bytes + at, value);
    at += 8;
  }
  return block;
}

TEndRecord ReadEndRecords(TStream& stream) {
  TEndRecord end;
  const std::int64_t at = stream.Position() - 4;
  std::uint8_t record[kEndRecordSize];
  stream.SetPosition(at);
  const std::int64_t got = std::max<std::int64_t>(stream.Read(record, kEndRecordSize), 0);
  if (got < kEndRecordSize) return end;  // cut short: no end record
  end.Found = true;
  end.Count = Get16(record + 10);
  end.Comment = stream.ReadText(Get16(record + kEndCommentLength));
  // A Zip64 locator right before the end record points to the Zip64 end record, which
  // normally stands right before the locator (offsets written without a stub in front).
  std::uint8_t locator[kZip64LocatorSize];
  if (at < kZip64LocatorSize) return end;
  stream.SetPosition(at - kZip64LocatorSize);
  if (stream.Read(locator, kZip64LocatorSize) != kZip64LocatorSize ||
      Get32(locator) != kZip64LocatorSignature)
    return end;
  const std::int64_t stated =
      static_cast<std::int64_t>(std::min<std::uint64_t>(Get64(locator + 8), INT64_MAX));
  for (const std::int64_t candidate : {at - kZip64LocatorSize - kZip64EndRecordSize, stated}) {
    std::uint8_t zip64[kZip64EndRecordSize];
    if (candidate < 0 || candidate > at - kZip64LocatorSize - kZip64EndRecordSize) continue;
    stream.SetPosition(candidate);
    if (stream.Read(zip64, kZip64EndRecordSize) != kZip64EndRecordSize || Get32(zip64) != kZip64EndSignature)
      continue;
    end.Zip64 = true;
    end.Count = Get64(zip64 + 32);
    break;
  }
  return end;
}

void WriteEndRecords(TStream& stream, std::uint64_t count, std::int64_t start, std::int64_t end,
                     const Text& comment) {
  const auto size = static_cast<std::uint64_t>(end - start);
  const auto offset = static_cast<std::uint64_t>(start);
  if (count >= kZip64Mark16 || offset >= kZip64Mark32 || size >= kZip64Mark32) {
    std::uint8_t record[kZip64EndRecordSize] = {};
    Put32(record, kZip64EndSignature);
    Put64(record + 4, kZip64EndRecordSize - 12);
    Put16(record + 12, kVersionZip64);
    Put16(record + 14, kVersionZip64);
    Put64(record + 24, count);
    Put64(record + 32, count);
    Put64(record + 40, size);
    Put64(record + 48, offset);
    stream.WriteBuffer(record, kZip64EndRecordSize);
    std::uint8_t locator[kZip64LocatorSize] = {};
    Put32(locator, kZip64LocatorSignature);
    Put64(locator + 8, static_cast<std::uint64_t>(end));
    Put32(locator + 16, 1);
    stream.WriteBuffer(locator, kZip64LocatorSize);
  }
  std::uint8_t record[kEndRecordSize] = {};
  Put32(record, kEndSignature);
  const auto count16 = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kZip64Mark16));
  Put16(record + 8, count16);
  Put16(record + 10, count16);
  Put32(record + 12, Field32(size));
  Put32(record + 16, Field32(offset));
  Put16(record + kEndCommentLength, static_cast<std::uint16_t>(comment.size()));
  stream.WriteBuffer(record, kEndRecordSize);
  stream.WriteText(comment);
}

}  // namespace Zip64

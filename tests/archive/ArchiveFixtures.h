// Archive fixtures built byte by byte, independently of the archive library (zlib for
// deflate and CRC-32), so that tests can give every header field the value they need.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Text.h"

Text RawDeflate(const Text& data, int level = 6);
std::uint32_t ZlibCRC(const Text& data);
Text Le16(std::uint16_t value);
Text Le32(std::uint32_t value);
Text Le64(std::uint64_t value);

struct TRawEntry {
  Text Name;
  Text Stored;  // the bytes after the local header, as written
  std::uint16_t Method = 0;
  std::uint16_t Flags = 0;
  std::uint16_t Time = 0x6000;  // 12:00:00
  std::uint16_t Date = 0x5A21;  // 2025-01-01
  std::uint32_t CRC = 0;
  std::uint32_t CompressedSize = 0;
  std::uint32_t UncompressedSize = 0;
  Text Extra;
  // A data descriptor after the stored bytes: CRC-32, sizes (with or without signature).
  bool Descriptor = false;
  bool DescriptorSignature = true;
  std::uint32_t DescriptorCRC = 0, DescriptorCompressed = 0, DescriptorUncompressed = 0;
  // Zip64: the local sizes as 0xFFFFFFFF with both in a Zip64 block of the local extra field
  // (zeros for a streamed entry), a descriptor with 64-bit sizes, the central sizes and offset
  // as 0xFFFFFFFF with all three in a Zip64 block of the central extra field.
  bool Zip64Local = false;
  bool Zip64Descriptor = false;
  bool Zip64Central = false;
  // Central record values.
  bool InCentral = true;
  std::optional<Text> CentralName;
  Text CentralExtra;
  Text Comment;
  std::uint32_t ExternalAttributes = 0;
};

// A stored (method 0) or deflated (method 8) plain entry with correct fields.
TRawEntry PlainEntry(const Text& name, const Text& data, std::uint16_t method = 0);
// The same written as a stream writer does: flag bit 3, local CRC-32 and sizes 0, a descriptor.
TRawEntry StreamedEntry(const Text& name, const Text& data, std::uint16_t method = 8, bool signature = true);

// Local records, central directory and end record (with `comment`), after `prefix`; with
// `zip64End` the Zip64 end record and locator before it, the end record's values marked.
Text BuildZip(const std::vector<TRawEntry>& entries, const Text& comment = Text(),
              const Text& prefix = Text(), bool zip64End = false);

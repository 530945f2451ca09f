// Byte-exact archive fixtures.
#include "archive/ArchiveFixtures.h"

#include <zlib.h>

// Builds ZIP archives byte by byte from TRawEntry values. PlainEntry packs the data and fills in
// matching fields, StreamedEntry moves the CRC-32 and sizes on into a descriptor, and a test may
// then alter any field. BuildZip writes each local record and notes its offset, then writes the
// central records from those offsets, and last the end records. It does not compare fields with
// the stored bytes, so a wrong size or CRC-32 goes out as given.
Text RawDeflate(const Text& data, int level) {
  z_stream s{};
  // Negative window bits ask zlib for raw deflate with a 32 KiB window and no zlib header or
  // checksum, the form that ZIP method 8 stores.
  deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // Room for the worst case lets the single Z_FINISH call below complete the stream; the resize
  // then cuts the buffer to what was written.
  Text out(deflateBound(&s, data.size()) + 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::uint32_t ZlibCRC(const Text& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Low byte first, as ZIP stores numbers: 0x6000 becomes the bytes 00 60. Le32 and Le64 build on
// this by putting the low half first.
Text Le16(std::uint16_t v) { return Text{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
Text Le32(std::uint32_t v) {
  return Le16(static_cast<std::uint16_t>(v & 0xFFFF)) + Le16(static_cast<std::uint16_t>(v >> 16));
}
Text Le64(std::uint64_t v) {
  return Le32(static_cast<std::uint32_t>(v)) + Le32(static_cast<std::uint32_t>(v >> 32));
}

TRawEntry PlainEntry(const Text& name, const Text& data, std::uint16_t method) {
  TRawEntry e;
  e.Name = name;
  e.Method = method;
  // Only method 8 is compressed; with another number the bytes go in unchanged. The CRC-32 is
  // taken over the plain data in both cases.
  e.Stored = method == 8 ? RawDeflate(data) : data;
  e.CRC = ZlibCRC(data);
  e.CompressedSize = static_cast<std::uint32_t>(e.Stored.size());
  e.UncompressedSize = static_cast<std::uint32_t>(data.size());
  return e;
}

TRawEntry StreamedEntry(const Text& name, const Text& data, std::uint16_t method, bool signature) {
  TRawEntry e = PlainEntry(name, data, method);
  e.Flags = 8;
  e.Descriptor = true;
  e.DescriptorSignature = signature;
  e.DescriptorCRC = e.CRC;
  e.DescriptorCompressed = e.CompressedSize;
  e.DescriptorUncompressed = e.UncompressedSize;
  // Cleared last, because the descriptor fields above are copied from these.
  e.CRC = e.CompressedSize = e.UncompressedSize = 0;
  return e;
}

namespace {
// The run of fields from the version needed to the extra length is the same in local and central
// headers, so BuildZip uses it for both and only puts the version made by before it in the central
// one.
Text LocalFields(const TRawEntry& e, std::uint16_t nameLength, std::uint16_t extraLength) {
  return Le16(20) + Le16(e.Flags) + Le16(e.Method) + Le16(e.Time) + Le16(e.Date) + Le32(e.CRC) +
         Le32(e.CompressedSize) + Le32(e.UncompressedSize) + Le16(nameLength) + Le16(extraLength);
}

Text Zip64Block(const std::vector<std::uint64_t>& values) {
  // Block id 1, then the length of the values alone: 16 for two sizes, 24 for two sizes and an
  // offset.
  Text block = Le16(1) + Le16(static_cast<std::uint16_t>(8 * values.size()));
  for (const std::uint64_t v : values) block += Le64(v);
  return block;
}
}  // namespace

Text BuildZip(const std::vector<TRawEntry>& entries, const Text& comment, const Text& prefix, bool zip64End) {
  Text out = prefix;
  std::vector<std::uint32_t> offsets;
  for (const TRawEntry& e : entries) {
    // The offset counts from the start of the output, prefix included: after a 7-byte stub the
    // first entry stands at 7.
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    TRawEntry local = e;
    Text extra = e.Extra;
    if (e.Zip64Local) {
      extra += Zip64Block({e.UncompressedSize, e.CompressedSize});
      local.CompressedSize = local.UncompressedSize = 0xFFFFFFFFu;
    }
    out += "PK\x03\x04" + LocalFields(local, static_cast<std::uint16_t>(e.Name.size()),
                                      static_cast<std::uint16_t>(extra.size()));
    out += e.Name + extra + e.Stored;
    if (e.Descriptor) {
      if (e.DescriptorSignature) out += "PK\x07\x08";
      out += Le32(e.DescriptorCRC);
      out += e.Zip64Descriptor ? Le64(e.DescriptorCompressed) + Le64(e.DescriptorUncompressed)
                               : Le32(e.DescriptorCompressed) + Le32(e.DescriptorUncompressed);
    }
  }
  const auto centralStart = static_cast<std::uint32_t>(out.size());
  int count = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const TRawEntry& e = entries[i];
    if (!e.InCentral) continue;
    ++count;
    TRawEntry c = e;
    // The central record carries the real values even where the local header holds zeros.
    if (e.Descriptor) {
      c.CRC = e.DescriptorCRC;
      c.CompressedSize = e.DescriptorCompressed;
      c.UncompressedSize = e.DescriptorUncompressed;
    }
    Text extra = e.CentralExtra;
    std::uint32_t offset = offsets[i];
    if (e.Zip64Central) {
      // The block must take the sizes and the offset before the next line overwrites them with the
      // marker.
      extra += Zip64Block({c.UncompressedSize, c.CompressedSize, offset});
      c.CompressedSize = c.UncompressedSize = offset = 0xFFFFFFFFu;
    }
    const Text name = e.CentralName.value_or(e.Name);
    out += "PK\x01\x02" + Le16(20) +
           LocalFields(c, static_cast<std::uint16_t>(name.size()), static_cast<std::uint16_t>(extra.size())) +
           Le16(static_cast<std::uint16_t>(e.Comment.size())) + Le16(0) + Le16(0) +
           Le32(e.ExternalAttributes) + Le32(offset);
    out += name + extra + e.Comment;
  }
  // Measured before an end record is appended, so it covers the central records alone.
  const auto centralSize = static_cast<std::uint32_t>(out.size()) - centralStart;
  if (zip64End) {
    const auto record = static_cast<std::uint64_t>(out.size());
    // 44 is the length of what follows this size field: two versions (4), two disk numbers (8) and
    // four 64-bit values (32).
    out += "PK\x06\x06" + Le64(44) + Le16(45) + Le16(45) + Le32(0) + Le32(0) + Le64(count) + Le64(count) +
           Le64(centralSize) + Le64(centralStart);
    out += "PK\x06\x07" + Le32(0) + Le64(record) + Le32(1);
    return out + "PK\x05\x06" + Le16(0) + Le16(0) + Le16(0xFFFF) + Le16(0xFFFF) + Le32(0xFFFFFFFFu) +
           Le32(0xFFFFFFFFu) + Le16(static_cast<std::uint16_t>(comment.size())) + comment;
  }
  out += "PK\x05\x06" + Le16(0) + Le16(0) + Le16(static_cast<std::uint16_t>(count)) +
         Le16(static_cast<std::uint16_t>(count)) + Le32(centralSize) + Le32(centralStart) +
         Le16(static_cast<std::uint16_t>(comment.size())) + comment;
  return out;
}

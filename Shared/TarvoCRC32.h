// The ZIP CRC-32 (reflected polynomial 0xEDB88320, start 0xFFFFFFFF, final complement):
// a slicing-by-16 table walk for buffers (or carry-less multiplication) and the one-byte step of
// the traditional encryption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The sixteen tables of the slicing walk; table 0 is the classic byte table.
struct TCRC32Tables {
  std::uint32_t T[16][256];
};
extern const TCRC32Tables CRC32Tables;

// One byte step on the running value (not complemented): what the key update of the
// traditional encryption uses.
inline std::uint32_t UpdateCRC32(std::uint32_t crc, std::uint8_t value) {
  return CRC32Tables.T[0][(crc ^ value) & 0xFF] ^ (crc >> 8);
}

// Runs `size` bytes through the running value (start with 0xFFFFFFFF, complement at the end):
// by carry-less multiplication where the processor has it, else by the tables.
std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t size);
// The same by the tables alone, whatever the processor.
std::uint32_t UpdateCRC32ByTables(std::uint32_t crc, const void* data, std::size_t size);

// The CRC-32 of the bytes: start value, walk, final complement.
inline std::uint32_t CRC32(const void* data, std::size_t size) {
  return ~UpdateCRC32(0xFFFFFFFFu, data, size);
}
inline std::uint32_t CRC32(std::string_view bytes) { return CRC32(bytes.data(), bytes.size()); }

// Slicing-by-16 CRC-32 tables built at compile time. Buffers are walked in blocks of three
// interleaved 256-byte lanes, so that the lanes' table loads overlap instead of waiting on one
// chain; the lane values are joined by multiplying with x^(8 * 256) modulo the polynomial,
// itself a table walk of four lookups. Where the processor multiplies without carry, longer
// buffers go to the folding walk instead.
#include "Shared/TarvoCRC32.h"

#include <cstring>

#include "Shared/TarvoCRC32Folding.h"

namespace {
constexpr std::uint32_t kPolynomial = 0xEDB88320u;

constexpr TCRC32Tables BuildTables() {
  TCRC32Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
    t.T[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < 16; ++k) t.T[k][i] = t.T[0][t.T[k - 1][i] & 0xFF] ^ (t.T[k - 1][i] >> 8);
  }
  return t;
}

inline std::uint32_t Load32(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // the ZIP CRC walks little-endian words; the supported hosts are little-endian
}

// Product of two polynomials modulo the CRC polynomial, in the reflected bit order.
constexpr std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t m = 1u << 31;
  std::uint32_t p = 0;
  for (;;) {
    if (a & m) {
      p ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    m >>= 1;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return p;
}

// x^(8 * bytes) modulo the polynomial: what `bytes` zero bytes do to a running value.
constexpr std::uint32_t ShiftForBytes(std::size_t bytes) {
  std::uint32_t result = 1u << 31;  // x^0
  std::uint32_t square = 1u << 23;  // x^8
  while (bytes != 0) {
    if (bytes & 1) result = MultiplyModP(square, result);
    square = MultiplyModP(square, square);
    bytes >>= 1;
  }
  return result;
}

#define TARVO_CRC_STEP16(crc, p)                                                                      \
  do {                                                                                                \
    const std::uint32_t a_ = Load32(p) ^ (crc);                                                       \
    const std::uint32_t b_ = Load32((p) + 4);                                                         \
    const std::uint32_t c_ = Load32((p) + 8);                                                         \
    const std::uint32_t d_ = Load32((p) + 12);                                                        \
    (crc) = t[15][a_ & 0xFF] ^ t[14][(a_ >> 8) & 0xFF] ^ t[13][(a_ >> 16) & 0xFF] ^ t[12][a_ >> 24] ^ \
            t[11][b_ & 0xFF] ^ t[10][(b_ >> 8) & 0xFF] ^ t[9][(b_ >> 16) & 0xFF] ^ t[8][b_ >> 24] ^   \
            t[7][c_ & 0xFF] ^ t[6][(c_ >> 8) & 0xFF] ^ t[5][(c_ >> 16) & 0xFF] ^ t[4][c_ >> 24] ^     \
            t[3][d_ & 0xFF] ^ t[2][(d_ >> 8) & 0xFF] ^ t[1][(d_ >> 16) & 0xFF] ^ t[0][d_ >> 24];      \
  } while (0)

constexpr std::size_t kLane = 256;

// Multiplying by x^(8 * kLane) is linear in the value: one table per byte of it.
struct TShiftTables {
  std::uint32_t T[4][256];
};

constexpr TShiftTables BuildShiftTables() {
  TShiftTables t{};
  const std::uint32_t power = ShiftForBytes(kLane);
  for (std::uint32_t k = 0; k < 4; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) t.T[k][b] = MultiplyModP(power, b << (8 * k));
  }
  return t;
}

alignas(64) constinit const TShiftTables kShift = BuildShiftTables();

inline std::uint32_t ShiftOneLane(std::uint32_t crc) {
  return kShift.T[0][crc & 0xFF] ^ kShift.T[1][(crc >> 8) & 0xFF] ^ kShift.T[2][(crc >> 16) & 0xFF] ^
         kShift.T[3][crc >> 24];
}
}  // namespace

alignas(64) constinit const TCRC32Tables CRC32Tables = BuildTables();

std::uint32_t UpdateCRC32(std::uint32_t crc, const void* data, std::size_t size) {
  // Below a few blocks the folding's setup and final reduction cost more than the tables.
  constexpr std::size_t FoldingFrom = 256;
  static const bool folding = CRC32FoldingAvailable();
  if (folding && size >= FoldingFrom)
    return UpdateCRC32Folding(crc, static_cast<const unsigned char*>(data), size);
  return UpdateCRC32ByTables(crc, data, size);
}

std::uint32_t UpdateCRC32ByTables(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  const auto& t = CRC32Tables.T;
  while (size >= 3 * kLane) {
    const unsigned char* p1 = p + kLane;
    const unsigned char* p2 = p1 + kLane;
    std::uint32_t crc1 = 0;
    std::uint32_t crc2 = 0;
    for (std::size_t done = 0; done < kLane; done += 16) {
      TARVO_CRC_STEP16(crc, p + done);
      TARVO_CRC_STEP16(crc1, p1 + done);
      TARVO_CRC_STEP16(crc2, p2 + done);
    }
    crc = ShiftOneLane(crc) ^ crc1;
    crc = ShiftOneLane(crc) ^ crc2;
    p += 3 * kLane;
    size -= 3 * kLane;
  }
  while (size >= 16) {
    TARVO_CRC_STEP16(crc, p);
    p += 16;
    size -= 16;
  }
  while (size-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return crc;
}

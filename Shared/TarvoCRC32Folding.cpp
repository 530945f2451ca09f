// CRC-32 by folding with carry-less multiplication (PCLMULQDQ): four 128-bit lanes take 64
// bytes per step, each lane multiplied by x^(512±32) modulo the polynomial and added to the next
// data; the lanes are then folded into one, reduced to 64 bits and Barrett-reduced to 32. The
// constants are computed below from the polynomial, in the reflected bit order of the ZIP CRC.
#include "Shared/TarvoCRC32Folding.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace {
constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected

// x^n modulo the polynomial as the reflected 32-bit value the folding multiplies by, shifted
// left by one (the carry-less product of two reflected values lands one bit short).
constexpr std::uint64_t PowerModP(unsigned n) {
  std::uint32_t value = 0x80000000u;  // x^0; multiplying by x is a right shift with reduction
  for (unsigned k = 0; k < n; ++k) value = (value & 1) ? (value >> 1) ^ kPolynomial : value >> 1;
  return static_cast<std::uint64_t>(value) << 1;
}

// floor(x^64 / P) in reflected order, with its x^32 term: the Barrett constant.
constexpr std::uint64_t BarrettQuotient() {
  // Long division of x^64 by P(x) = x^32 + ..., in the normal bit order, then reflected.
  const std::uint64_t p = 0x104C11DB7ull;  // P in normal order, with its x^32 term
  std::uint64_t remainder = 0;             // bits of the dividend so far
  std::uint64_t quotient = 0;
  for (int bit = 64; bit >= 0; --bit) {
    remainder = (remainder << 1) | (bit == 64 ? 1u : 0u);
    quotient <<= 1;
    if (remainder & (1ull << 32)) {
      remainder ^= p;
      quotient |= 1;
    }
  }
  // Reflect the 33-bit quotient.
  std::uint64_t reflected = 0;
  for (int k = 0; k < 33; ++k)
    if (quotient & (1ull << k)) reflected |= 1ull << (32 - k);
  return reflected;
}

constexpr std::uint64_t kFold4Low = PowerModP(4 * 128 + 32);                      // x^(512+32) mod P
constexpr std::uint64_t kFold4High = PowerModP(4 * 128 - 32);                     // x^(512-32) mod P
constexpr std::uint64_t kFold1Low = PowerModP(128 + 32);                          // x^(128+32) mod P
constexpr std::uint64_t kFold1High = PowerModP(128 - 32);                         // x^(128-32) mod P
constexpr std::uint64_t kFold64 = PowerModP(64);                                  // x^64 mod P
constexpr std::uint64_t kPolynomialFull = (std::uint64_t{kPolynomial} << 1) | 1;  // P' with its x^32 term
constexpr std::uint64_t kBarrett = BarrettQuotient();

static_assert(kFold4Low == 0x154442BD4ull && kFold4High == 0x1C6E41596ull);
static_assert(kFold1Low == 0x1751997D0ull && kFold1High == 0x0CCAA009Eull);
static_assert(kFold64 == 0x163CD6124ull && kPolynomialFull == 0x1DB710641ull);
static_assert(kBarrett == 0x1F7011641ull);

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i next, __m128i constants) {
  const __m128i low = _mm_clmulepi64_si128(lane, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
}  // namespace

bool CRC32FoldingAvailable() {
  static const bool available = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return available;
}

__attribute__((target("pclmul,sse4.1"))) std::uint32_t UpdateCRC32Folding(std::uint32_t crc,
                                                                          const unsigned char* p,
                                                                          std::size_t size) {
  __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = Load(p + 16);
  __m128i x3 = Load(p + 32);
  __m128i x4 = Load(p + 48);
  p += 64;
  size -= 64;
  const __m128i fold4 = _mm_set_epi64x(static_cast<long long>(kFold4High), static_cast<long long>(kFold4Low));
  while (size >= 64) {
    x1 = Fold(x1, Load(p), fold4);
    x2 = Fold(x2, Load(p + 16), fold4);
    x3 = Fold(x3, Load(p + 32), fold4);
    x4 = Fold(x4, Load(p + 48), fold4);
    p += 64;
    size -= 64;
  }
  const __m128i fold1 = _mm_set_epi64x(static_cast<long long>(kFold1High), static_cast<long long>(kFold1Low));
  x1 = Fold(x1, x2, fold1);
  x1 = Fold(x1, x3, fold1);
  x1 = Fold(x1, x4, fold1);
  while (size >= 16) {
    x1 = Fold(x1, Load(p), fold1);
    p += 16;
    size -= 16;
  }
  // 128 bits to 64: the low half times x^(128-32), added to the high half.
  const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
  __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, fold1, 0x10));
  // 64 bits to 32 + 32: the low word times x^64, added to the rest.
  const __m128i fold64 = _mm_set_epi64x(0, static_cast<long long>(kFold64));
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00));
  // Barrett reduction to the 32-bit remainder.
  const __m128i barrett =
      _mm_set_epi64x(static_cast<long long>(kBarrett), static_cast<long long>(kPolynomialFull));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  x = _mm_xor_si128(x, t);
  const std::uint32_t folded = static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
  return size == 0 ? folded : UpdateCRC32ByTables(folded, p, size);
}

#else
bool CRC32FoldingAvailable() { return false; }
std::uint32_t UpdateCRC32Folding(std::uint32_t crc, const unsigned char* p, std::size_t size) {
  return UpdateCRC32ByTables(crc, p, size);
}
#endif

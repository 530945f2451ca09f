// DES block operation and key schedule. The tables are FIPS PUB 46-3's, written as the standard
// prints them (bit 1 = the most significant bit); the lookup tables used per block are derived
// from them at compile time.
#include "Shared/TarvoDES.h"

#include <cstddef>

#include "Platform/Memory.h"

namespace {

using TBitTable64 = std::array<std::uint8_t, 64>;

// Entry 1 is 58, so the first output bit is input bit 58, the second highest bit of byte 7.
constexpr TBitTable64 InitialPermutation = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,  //
                                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,  //
                                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,  //
                                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of InitialPermutation: that table moves bit 58 to place 1, and entry 58 here is 1,
// which moves it back. Deciphering depends on this pairing.
constexpr TBitTable64 FinalPermutation = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,  //
                                          38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,  //
                                          36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,  //
                                          34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

// Widens 32 bits to eight groups of six, one per S-box. Each group is four consecutive bits plus
// the neighbour on either side, wrapping round at the ends (32 and 1), so half of the input bits
// are used twice.
constexpr std::array<std::uint8_t, 48> Expansion = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,  //
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,  //
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Spreads the four output bits of each S-box over the word. Every input bit occurs exactly once,
// so the eight boxes never share an output bit.
constexpr std::array<std::uint8_t, 32> Permutation = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,  //
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// The first 28 entries form half C, the last 28 half D. The multiples of 8 do not occur: these are
// the lowest bits of the key bytes, which is how parity gets ignored.
constexpr std::array<std::uint8_t, 56> PermutedChoice1 = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,  //
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,  //
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,  //
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Picks 48 of the 56 bits of C and D joined. The first 24 entries are all at most 28, so S1 to S4
// take their key bits from C and S5 to S8 from D.
constexpr std::array<std::uint8_t, 48> PermutedChoice2 = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,   //
    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,  //
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// The shifts add up to 28, a full turn, so C and D are back at their starting values after round
// 16.
constexpr std::array<int, 16> LeftShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S1 to S8, each as 4 rows of 16 columns.
constexpr std::array<std::array<std::uint8_t, 64>, 8> SBoxes = {{
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  //
     0,  15, 7,  4, 14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3, 8,  //
     4,  1,  14, 8, 13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5, 0,  //
     15, 12, 8,  2, 4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6, 13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10,  //
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0, 1,  10, 6,  9, 11, 5,   //
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,  9,  3, 2,  15,  //
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  //
     13, 7,  0,  9,  3, 4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  //
     13, 6,  4,  9,  8, 15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,  //
     1,  10, 13, 0,  6, 9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8, 5,  11, 12, 4,  15,  //
     13, 8,  11, 5, 6,  15, 0,  3,  4,  7, 2, 12, 1,  10, 14, 9,   //
     10, 6,  9,  0, 12, 11, 7,  13, 15, 1, 3, 14, 5,  2,  8,  4,   //
     3,  15, 0,  6, 10, 1,  13, 8,  9,  4, 5, 11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,   //
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9, 8,  6,   //
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3, 0,  14,  //
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,  //
     10, 15, 4,  2,  7, 12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,   //
     9,  14, 15, 5,  2, 8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,   //
     4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0, 8,  13, 3,  12, 9, 7,  5,  10, 6, 1,  //
     13, 0,  11, 7,  4,  9, 1,  10, 14, 3,  5, 12, 2,  15, 8, 6,  //
     1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,  0,  5,  9, 2,  //
     6,  11, 13, 8,  1,  4, 10, 7,  9,  5,  0, 15, 14, 2,  3, 12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  //
     1,  15, 13, 8, 10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  //
     7,  11, 4,  1, 9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,  //
     2,  1,  14, 7, 4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
}};

// Output bit i (counted from 1 at the most significant end) takes input bit table[i - 1] of an
// input `inWidth` bits wide.
template <std::size_t N>
constexpr std::uint64_t Permute(std::uint64_t input, int inWidth, const std::array<std::uint8_t, N>& table) {
  // Table entries must lie in 1 to inWidth, or the shift count below leaves its range. The result
  // is right-aligned: N entries fill the low N bits, the first entry highest.
  std::uint64_t out = 0;
  for (const std::uint8_t n : table) out = (out << 1) | ((input >> (inWidth - n)) & 1);
  return out;
}

// A bit permutation of an `InBytes`-byte input as one table lookup per input byte.
template <std::size_t InBytes>
using TByteTables = std::array<std::array<std::uint64_t, 256>, InBytes>;

// Works because a permutation treats input bits independently: permuting each byte alone, with the
// others zero, and combining the results gives the permutation of the whole input.
template <std::size_t InBytes, std::size_t N>
constexpr TByteTables<InBytes> MakeByteTables(const std::array<std::uint8_t, N>& table) {
  TByteTables<InBytes> result{};
  for (std::size_t b = 0; b < InBytes; ++b) {
    for (unsigned v = 0; v < 256; ++v) {
      // Byte 0 is the most significant one, the same order ApplyByteTables uses; with 8 input
      // bytes, b = 0 shifts v by 56 and b = 7 by 0.
      result[b][v] = Permute(std::uint64_t{v} << (8 * (InBytes - 1 - b)), InBytes * 8, table);
    }
  }
  return result;
}

template <std::size_t InBytes>
std::uint64_t ApplyByteTables(const TByteTables<InBytes>& tables, std::uint64_t input) {
  std::uint64_t out = 0;
  // OR is enough to combine the parts, since each output bit depends on a single input bit and so
  // can be set by one table only.
  for (std::size_t b = 0; b < InBytes; ++b) out |= tables[b][(input >> (8 * (InBytes - 1 - b))) & 0xFF];
  return out;
}

// S-box i followed by the permutation P, indexed by the six input bits of that S-box.
using TSPTables = std::array<std::array<std::uint32_t, 64>, 8>;

// Merges the S-box lookup and P into one step, so that a round needs eight lookups and no bit
// loop.
constexpr TSPTables MakeSPTables() {
  TSPTables result{};
  for (int box = 0; box < 8; ++box) {
    for (unsigned six = 0; six < 64; ++six) {
      // The outer two bits choose the row and the middle four the column. For six = 27 (011011)
      // the row is 1 and the column 13, where S1 holds 5.
      const unsigned row = ((six >> 4) & 2) | (six & 1);
      const unsigned column = (six >> 1) & 15;
      const std::uint64_t nibble = SBoxes[box][row * 16 + column];
      // Puts the nibble where its box's output belongs before P, box 0 in the top four bits. S1
      // gives 14 for input 0; shifted by 28 that is 0xE0000000, and P turns it into 0x00808200.
      result[box][six] = static_cast<std::uint32_t>(Permute(nibble << (28 - 4 * box), 32, Permutation));
    }
  }
  return result;
}

// Evaluated at compile time, so nothing has to be initialised before the first block. The bitwise
// Permute still runs at run time for the key schedule, which is built once per key.
constexpr TByteTables<8> InitialTables = MakeByteTables<8>(InitialPermutation);
constexpr TByteTables<8> FinalTables = MakeByteTables<8>(FinalPermutation);
constexpr TByteTables<4> ExpansionTables = MakeByteTables<4>(Expansion);
constexpr TSPTables SPTables = MakeSPTables();

// The cipher function f(R, K).
std::uint32_t RoundFunction(std::uint32_t right, std::uint64_t roundKey) {
  const std::uint64_t x = ApplyByteTables(ExpansionTables, right) ^ roundKey;
  std::uint32_t out = 0;
  // Box 0 takes the top six of the 48 bits (shift 42), box 7 the lowest six (shift 0). The SP
  // entries of different boxes occupy different bits, so OR joins them without loss.
  for (int box = 0; box < 8; ++box) out |= SPTables[box][(x >> (42 - 6 * box)) & 63];
  return out;
}

// Expects a value below 2^28 and a count of 1 or 2. The mask removes the bits pushed past bit 27,
// which re-enter at the bottom: 0x08000001 rotated by 1 becomes 0x00000003.
constexpr std::uint32_t Rotate28(std::uint32_t half, int count) {
  return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFF;
}

}  // namespace

// Reads exactly 8 bytes; 01 23 45 67 89 AB CD EF becomes 0x0123456789ABCDEF on any processor, as
// the shifts do not depend on its byte order.
std::uint64_t LoadDESBlock(const std::uint8_t* bytes) {
  std::uint64_t block = 0;
  for (int i = 0; i < 8; ++i) block = (block << 8) | bytes[i];
  return block;
}

void StoreDESBlock(std::uint64_t block, std::uint8_t* bytes) {
  // Runs from the last byte to the first because the low byte is split off first.
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<std::uint8_t>(block);
    block >>= 8;
  }
}

// Reads 8 bytes at `key`. The rotations accumulate: each round key comes from the C and D the
// previous round left, so the rounds must be computed in order.
TDESKeySchedule::TDESKeySchedule(const std::uint8_t* key) {
  const std::uint64_t cd = Permute(LoadDESBlock(key), 64, PermutedChoice1);
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28);
  std::uint32_t d = static_cast<std::uint32_t>(cd & 0x0FFFFFFF);
  for (int round = 0; round < 16; ++round) {
    c = Rotate28(c, LeftShifts[round]);
    d = Rotate28(d, LeftShifts[round]);
    FRoundKeys[round] = Permute((std::uint64_t{c} << 28) | d, 56, PermutedChoice2);
  }
}

TDESKeySchedule::~TDESKeySchedule() { WipeBytes(FRoundKeys.data(), sizeof FRoundKeys); }

// Both directions share the same Feistel rounds. Taking the round keys from last to first undoes
// them, so RoundFunction itself never needs an inverse.
std::uint64_t TDESKeySchedule::Crypt(std::uint64_t block, bool decrypt) const {
  const std::uint64_t permuted = ApplyByteTables(InitialTables, block);
  std::uint32_t left = static_cast<std::uint32_t>(permuted >> 32);
  std::uint32_t right = static_cast<std::uint32_t>(permuted);
  for (int round = 0; round < 16; ++round) {
    // `next` is computed before `left` is overwritten, since it needs the old left half.
    const std::uint32_t next = left ^ RoundFunction(right, FRoundKeys[decrypt ? 15 - round : round]);
    left = right;
    right = next;
  }
  // The halves leave the last round exchanged: the preoutput is R16 L16.
  return ApplyByteTables(FinalTables, (std::uint64_t{right} << 32) | left);
}

// The whole block is loaded before the first byte is stored, so working in place is possible.
void TDESKeySchedule::EncryptBlock(std::uint8_t* block) const {
  StoreDESBlock(Encrypt(LoadDESBlock(block)), block);
}

void TDESKeySchedule::DecryptBlock(std::uint8_t* block) const {
  StoreDESBlock(Decrypt(LoadDESBlock(block)), block);
}

// Loads and stores once around all three DES passes. With two equal key halves the first two
// passes cancel and a single DES encipherment remains.
void TTripleDESKeySchedule::EncryptBlock(std::uint8_t* block) const {
  StoreDESBlock(Encrypt(LoadDESBlock(block)), block);
}

void TTripleDESKeySchedule::DecryptBlock(std::uint8_t* block) const {
  StoreDESBlock(Decrypt(LoadDESBlock(block)), block);
}

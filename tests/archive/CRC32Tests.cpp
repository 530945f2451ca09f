// The ZIP CRC-32 against known values and against zlib's crc32 on many lengths and offsets.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "Platform/Text.h"
#include "Shared/TarvoCRC32.h"
#include "Shared/TarvoCRC32Folding.h"

namespace {
// The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
Text RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Text bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

// The reference value. zlib inverts the register at both ends itself, while the Update functions
// leave that to their caller; hence the all-ones start and the final ~ in the tests below.
std::uint32_t Zlib(const char* data, size_t size) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(size)));
}
}  // namespace

TEST(CRC32, KnownValues) {
  const struct {
    const char* Text;
    std::uint32_t CRC;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) EXPECT_EQ(CRC32(std::string_view(c.Text)), c.CRC) << c.Text;
  // Zero bytes leave a register that starts at 0 unchanged, so this value depends on the all-ones
  // start.
  EXPECT_EQ(CRC32(Text(32, '\0')), 0x190A55ADu);
}

TEST(CRC32, MatchesZlibOnEveryLengthAndAlignment) {
  const Text bytes = RandomBytes(20000, 1);
  // Both walks, whichever this processor takes: the tables, and the default (carry-less
  // multiplication where the processor has it, from 256 bytes on).
  const struct {
    const char* Name;
    std::uint32_t (*Walk)(std::uint32_t, const void*, std::size_t);
  } walks[] = {{"tables", &UpdateCRC32ByTables},
               {"default", [](std::uint32_t crc, const void* data, std::size_t size) {
                  return UpdateCRC32(crc, data, size);
                }}};
  for (const auto& walk : walks) {
    const auto crc = [&](size_t offset, size_t size) {
      return ~walk.Walk(0xFFFFFFFFu, bytes.data() + offset, size);
    };
    // Short lengths and lengths around the 16- and 64-byte steps and the thresholds.
    for (size_t size = 0; size < 400; ++size) {
      // Starting at offsets 0 to 3 moves the data against the steps of the walk, so the unaligned
      // beginnings are covered as well as the leftover ends.
      for (size_t offset = 0; offset < 4; ++offset) {
        ASSERT_EQ(crc(offset, size), Zlib(bytes.data() + offset, size))
            << walk.Name << " " << size << "@" << offset;
      }
    }
    for (size_t size : {4095, 4096, 4097, 4111, 4143, 12288, 12289, 19999}) {
      for (size_t offset = 0; offset < 3; ++offset) {
        // The offset is taken off the length, so each run ends at the same byte and stays inside
        // the 20000 bytes.
        ASSERT_EQ(crc(offset, size - offset), Zlib(bytes.data() + offset, size - offset))
            << walk.Name << " " << size;
      }
    }
  }
  // The folding is called directly only where the processor supports it; elsewhere this part is
  // passed over.
  if (CRC32FoldingAvailable()) {
    // The folding itself from its smallest input on, whatever the default's threshold.
    for (size_t size = 64; size < 400; ++size) {
      ASSERT_EQ(~UpdateCRC32Folding(0xFFFFFFFFu, reinterpret_cast<const unsigned char*>(bytes.data()), size),
                Zlib(bytes.data(), size))
          << size;
    }
  }
}

TEST(CRC32, RunningValueSplitsAnywhere) {
  const Text bytes = RandomBytes(100000, 2);
  std::mt19937 generator(3);
  for (int round = 0; round < 50; ++round) {
    std::uint32_t running = 0xFFFFFFFFu;
    size_t done = 0;
    while (done < bytes.size()) {
      // Pieces run from 0 to 8999 bytes, so short and long updates follow each other on one
      // running value, and an empty piece must leave it unchanged.
      const size_t piece = std::min<size_t>(bytes.size() - done, generator() % 9000);
      running = UpdateCRC32(running, bytes.data() + done, piece);
      done += piece;
    }
    // The inversion is applied once, after the last piece; inverting between pieces would break
    // the chain.
    ASSERT_EQ(~running, Zlib(bytes.data(), bytes.size()));
  }
}

TEST(CRC32, ByteStepIsTheTableStep) {
  const Text bytes = RandomBytes(5000, 4);
  std::uint32_t running = 0xFFFFFFFFu;
  // The overload for a single byte must give the same result as a walk over the whole block.
  for (char c : bytes) running = UpdateCRC32(running, static_cast<std::uint8_t>(c));
  EXPECT_EQ(~running, Zlib(bytes.data(), bytes.size()));
  // Entries for the bytes 1 and 255 of the standard reflected CRC-32 table.
  EXPECT_EQ(CRC32Tables.T[0][1], 0x77073096u);
  EXPECT_EQ(CRC32Tables.T[0][255], 0x2D02EF8Du);
}

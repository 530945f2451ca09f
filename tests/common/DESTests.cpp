// DES and two-key triple DES blocks: published known answers and OpenSSL over random inputs.
#include <gtest/gtest.h>

#include <cstring>

#include "CipherTestSupport.h"
#include "Shared/TarvoDES.h"
#include "support/TestSupport.h"

namespace {

std::uint64_t Hex64(const char* hex) { return std::stoull(hex, nullptr, 16); }

struct TKnownAnswer {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Classic DES vectors (the worked example of the standard's tutorials, the variable plaintext,
// variable key, permutation and substitution tests of NIST's validation suites), each also
// checked with OpenSSL's DES.
const TKnownAnswer DESVectors[] = {
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
    {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
    {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"0101010101010180", "0000000000000000", "9CC62DF43B6EED74"},
    {"1046913489980131", "0000000000000000", "88D55E54F54C97B4"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
};

TEST(DESBlock, KnownAnswersBothWays) {
  for (const auto& v : DESVectors) {
    SCOPED_TRACE(v.Key + Text(" ") + v.Plain);
    std::uint8_t key[8];
    StoreDESBlock(Hex64(v.Key), key);
    const TDESKeySchedule schedule(key);
    EXPECT_EQ(schedule.Encrypt(Hex64(v.Plain)), Hex64(v.Cipher));
    EXPECT_EQ(schedule.Decrypt(Hex64(v.Cipher)), Hex64(v.Plain));
  }
}

TEST(DESBlock, ByteFormKeepsTheStandardByteOrder) {
  const Text key = FromHex("133457799BBCDFF1");
  Text block = FromHex("0123456789ABCDEF");
  const TDESKeySchedule schedule(reinterpret_cast<const std::uint8_t*>(key.data()));
  schedule.EncryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
  EXPECT_EQ(ToHex(block), "85E813540F0AB405");
  schedule.DecryptBlock(reinterpret_cast<std::uint8_t*>(block.data()));
  EXPECT_EQ(ToHex(block), "0123456789ABCDEF");
}

// Rivest's iterated test: sixteen alternating encryptions and decryptions, each keyed with the
// previous value, exercise every S-box entry path broadly.
TEST(DESBlock, RivestIteration) {
  std::uint64_t x = Hex64("9474B8E8C73BCA7D");
  for (int i = 0; i < 16; ++i) {
    std::uint8_t key[8];
    StoreDESBlock(x, key);
    const TDESKeySchedule schedule(key);
    x = (i % 2 == 0) ? schedule.Encrypt(x) : schedule.Decrypt(x);
  }
  EXPECT_EQ(x, Hex64("1B1A2DDB4C642438"));
}

TEST(DESBlock, ParityBitsAreIgnored) {
  // The same key with every low bit flipped.
  const TDESKeySchedule original(reinterpret_cast<const std::uint8_t*>("\x13\x34\x57\x79\x9B\xBC\xDF\xF1"));
  const TDESKeySchedule flipped(reinterpret_cast<const std::uint8_t*>("\x12\x35\x56\x78\x9A\xBD\xDE\xF0"));
  EXPECT_EQ(flipped.Encrypt(Hex64("0123456789ABCDEF")), Hex64("85E813540F0AB405"));
  EXPECT_EQ(original.Encrypt(Hex64("0123456789ABCDEF")), Hex64("85E813540F0AB405"));
}

TEST(TripleDESBlock, EqualKeysReduceToSingleDES) {
  for (const auto& v : DESVectors) {
    const TTripleDESKey key = KeyFromHex(Text(v.Key) + v.Key);
    const TTripleDESKeySchedule schedule(key);
    EXPECT_EQ(schedule.Encrypt(Hex64(v.Plain)), Hex64(v.Cipher)) << v.Key;
    EXPECT_EQ(schedule.Decrypt(Hex64(v.Cipher)), Hex64(v.Plain)) << v.Key;
  }
}

TEST(TripleDESBlock, IsEncryptDecryptEncryptWithTheFirstKeyOutside) {
  // With K2 the classic example key and K1 a different one the result is not single DES.
  const TTripleDESKey key = KeyFromHex("0123456789ABCDEF133457799BBCDFF1");
  const TTripleDESKeySchedule triple(key);
  const TDESKeySchedule k1(key.data()), k2(key.data() + 8);
  const std::uint64_t plain = Hex64("4E6F772069732074");
  EXPECT_EQ(triple.Encrypt(plain), k1.Encrypt(k2.Decrypt(k1.Encrypt(plain))));
  EXPECT_NE(triple.Encrypt(plain), k1.Encrypt(plain));
}

TEST(TripleDESBlock, MatchesOpenSSLOverRandomKeysAndBlocks) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const Text keyBytes = RandomBytes(16, seed * 7919);
    TTripleDESKey key{};
    std::memcpy(key.data(), keyBytes.data(), key.size());
    const Text plain = RandomBytes(8 * 97, seed);
    const auto expected = OpenSSLTripleDES(key, plain, true);
    if (!expected) SKIP_FOR_MISSING_PEER("openssl is not available");

    const Text cipher = CryptBlocks(plain, key, true);
    ASSERT_EQ(ToHex(cipher), ToHex(*expected)) << "seed " << seed;

    const auto deciphered = OpenSSLTripleDES(key, cipher, false);
    ASSERT_TRUE(deciphered);
    EXPECT_EQ(*deciphered, plain);
    EXPECT_EQ(CryptBlocks(cipher, key, false), plain) << "seed " << seed;
  }
}

}  // namespace

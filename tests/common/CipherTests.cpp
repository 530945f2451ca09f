// EncryptStream and EncryptString: the final-block rule, deciphering, failures, and the whole
// output against OpenSSL over the same padded plaintext.
#include <gtest/gtest.h>

#include "CipherTestSupport.h"
#include "Shared/TarvoCipher.h"
#include "support/TestSupport.h"

namespace {

// Pins the cipher's output format from three sides: against CryptBlocks, which shows the raw
// blocks without the final-block rule, against OpenSSL, and by deciphering what was enciphered.
// Most tests go through EncryptString; EncryptStream is used where stream positions or partly
// written output matter. All share this constant key of two 8-byte halves, K1 and K2, and tests
// that need another key change a copy.
const TTripleDESKey TestKey = KeyFromHex("0123456789ABCDEF23456789ABCDEF01");

TEST(EncryptString, FinalBlockHoldsTheDataCountInByte7) {
  // Lengths 0 to 25 meet each remainder of 8 at least three times, with zero to three whole blocks
  // in front.
  for (std::size_t length = 0; length <= 25; ++length) {
    SCOPED_TRACE(length);
    const Text data = RandomBytes(length, static_cast<unsigned>(length) + 100);
    const Text cipher = EncryptString(data, TestKey, true);
    // There is always one more block than the data fills: 11 bytes give 16, and 16 give 24.
    ASSERT_EQ(cipher.size(), 8 * (length / 8 + 1));
    const Text plain = CryptBlocks(cipher, TestKey, false);
    EXPECT_EQ(plain.substr(0, length), data);
    // For 11 bytes of data these are the 4 zeros at 11 to 14; byte 15 then holds the count 3.
    EXPECT_EQ(plain.substr(length, cipher.size() - 1 - length), Text(cipher.size() - 1 - length, '\0'));
    EXPECT_EQ(static_cast<unsigned char>(plain.back()), length % 8) << "the count, not the filler";
  }
}

TEST(EncryptString, WholeBlocksGainAZeroBlock) {
  for (const std::size_t length : {0u, 8u, 16u}) {
    const Text cipher = EncryptString(Text(length, 'x'), TestKey, true);
    ASSERT_EQ(cipher.size(), length + 8);
    // With no data left over, filler and count are both zero, so the extra block is the enciphered
    // zero block.
    EXPECT_EQ(cipher.substr(length), CryptBlocks(Text(8, '\0'), TestKey, true));
  }
}

TEST(EncryptString, MatchesOpenSSLOverThePaddedPlaintext) {
  for (const std::size_t length : {1u, 3u, 7u, 8u, 9u, 15u, 16u, 63u, 200u}) {
    const Text data = RandomBytes(length, static_cast<unsigned>(length));
    const auto expected = OpenSSLTripleDES(TestKey, PaddedPlain(data), true);
    if (!expected) SKIP_FOR_MISSING_PEER("openssl is not available");
    EXPECT_EQ(ToHex(EncryptString(data, TestKey, true)), ToHex(*expected)) << length;
  }
}

TEST(EncryptString, DecipherUndoesEncipherForAnyBytes) {
  for (std::size_t length = 0; length <= 40; ++length) {
    Text data = RandomBytes(length, static_cast<unsigned>(length) + 7);
    // A zero byte inside the data must survive, as neither direction may treat it as the end of
    // the text.
    if (length > 2) data[length / 2] = '\0';
    EXPECT_EQ(EncryptString(EncryptString(data, TestKey, true), TestKey, false), data) << length;
  }
}

TEST(EncryptString, DecipherIgnoresBytesAfterTheLastWholeBlock) {
  const Text cipher = EncryptString("abc", TestKey, true);
  EXPECT_EQ(EncryptString(cipher + "12345", TestKey, false), "abc");

  TMemoryStream source(cipher + "12345");
  TMemoryStream dest;
  EncryptStream(source, dest, TestKey, false);
  EXPECT_EQ(source.Position(), 8) << "the five trailing bytes are not read";
  EXPECT_EQ(dest.Bytes(), "abc");
}

TEST(EncryptStream, AppendsAtTheDestinationPosition) {
  TMemoryStream source(Text("hello"));
  TMemoryStream dest(Text("head"));
  // EncryptStream writes wherever the destination stands, so the caller has to move it behind
  // existing content first.
  dest.Seek(0, soEnd);
  EncryptStream(source, dest, TestKey, true);
  EXPECT_EQ(dest.Bytes().substr(0, 4), "head");
  EXPECT_EQ(dest.Bytes().substr(4), EncryptString("hello", TestKey, true));
}

TEST(EncryptStream, KeysDifferInTheResult) {
  TTripleDESKey other = TestKey;
  other[15] ^= 0x02;  // a key bit of K2, not its parity bit
  EXPECT_NE(EncryptString("secret", TestKey, true), EncryptString("secret", other, true));
  TTripleDESKey parityOnly = TestKey;
  // DES ignores the lowest bit of each key byte, so keys differing only there are the same key.
  parityOnly[15] ^= 0x01;
  EXPECT_EQ(EncryptString("secret", TestKey, true), EncryptString("secret", parityOnly, true));
}

// ---- failures -------------------------------------------------------------------------------

TEST(CipherFailures, ShortSourcesRaiseWithAnEmptyMessage) {
  for (const std::size_t length : {0u, 1u, 7u}) {
    try {
      EncryptString(Text(length, 'z'), TestKey, false);
      // Reached only when nothing was thrown; without it a silent success would pass.
      ADD_FAILURE() << "deciphering " << length << " bytes must fail";
    } catch (const ECipherException& error) {
      EXPECT_EQ(error.Message(), "");
      EXPECT_STREQ(error.what(), "");
      EXPECT_EQ(error.Kind(), TErrorKind::Damaged) << "no whole block: damaged data";
    }
  }
}

TEST(CipherFailures, ShortReadWhileEncipheringKeepsTheBlocksWritten) {
  // 20 bytes by size, but read from position 4: both full blocks come, the 4 final bytes do not.
  const Text data = RandomBytes(20, 5);
  TMemoryStream source(data);
  source.SetPosition(4);
  TMemoryStream dest;
  // The size of 20 announces two full blocks and a rest of 4, but only 16 bytes lie after position
  // 4. The full blocks use them up, and reading the rest fails.
  EXPECT_THROW(EncryptStream(source, dest, TestKey, true), ECipherException);
  EXPECT_EQ(dest.Bytes(), CryptBlocks(data.substr(4, 16), TestKey, true));
}

TEST(CipherFailures, CountByteAboveSevenRaisesAfterTheEarlierBlocks) {
  Text last(8, 'q');
  // Byte 7 holds the count itself, so a last block has room for at most 7 data bytes and 8 is the
  // first impossible value.
  for (const int count : {8, 9, 255}) {
    last[7] = static_cast<char>(count);
    const Text cipher = CryptBlocks("firstblk" + last, TestKey, true);
    TMemoryStream source(cipher);
    TMemoryStream dest;
    EXPECT_THROW(EncryptStream(source, dest, TestKey, false), ECipherException) << count;
    // Blocks are written as they are deciphered, so a caller finds the earlier ones in the
    // destination despite the exception.
    EXPECT_EQ(dest.Bytes(), "firstblk");
  }
}

TEST(CipherFailures, WrongKeyNeverReadsPastTheBlock) {
  TTripleDESKey wrong = TestKey;
  // The top bit of a key byte is a real key bit, unlike the parity bit.
  wrong[0] ^= 0x80;
  int raised = 0;
  for (unsigned seed = 0; seed < 64; ++seed) {
    const Text cipher = EncryptString(RandomBytes(11, seed), TestKey, true);
    try {
      const Text plain = EncryptString(cipher, wrong, false);
      // 11 bytes make two cipher blocks, which can give back at most 8 + 7 bytes, whatever count
      // the wrong key produces.
      EXPECT_LE(plain.size(), 15u);
    } catch (const ECipherException& error) {
      EXPECT_EQ(error.Kind(), TErrorKind::Damaged) << "a wrong key reads as damaged data";
      ++raised;
    }
  }
  // A garbled count byte passes as 0 to 7 only about once in 32, so some of the 64 tries must
  // raise.
  EXPECT_GT(raised, 0);
}

// A destination that takes nothing: the platform's write error passes through.
class TFullStream : public TStream {
 public:
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::int64_t Write(const void*, std::int64_t) override { return 0; }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
};

TEST(CipherFailures, DestinationWriteErrorsPassThrough) {
  TMemoryStream source(Text("abc"));
  TFullStream dest;
  // The stream's own error type has to arrive, not an ECipherException that would blame the data.
  EXPECT_THROW(EncryptStream(source, dest, TestKey, true), EWriteError);
}

}  // namespace

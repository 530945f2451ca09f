// The password transformation: the build's key, the passphrase rules, and OpenSSL as a peer.
#include <gtest/gtest.h>

#include "CipherTestSupport.h"
#include "Common/KPJ5EncryptUtils.h"
#include "Platform/Process.h"
#include "Platform/SecretText.h"
#include "Shared/TarvoCipher.h"
#include "support/TestSupport.h"

namespace {

// The key comes from the production class instead of a constant here, so the deciphering in these
// tests runs under whatever key the build was given.
const TTripleDESKey& Key() { return TKPJ5EncryptUtils::PasswordKey(); }

// Deciphers one 8-byte block with no neighbour passed in. BlockBoundaries reads the second block
// this way, so it also requires that blocks are not chained to each other.
Text DecipherBlock(const Text& cipher, std::size_t at) {
  return CryptBlocks(cipher.substr(at, 8), Key(), false);
}

// The setting is 32 hexadecimal digits, two for each of the key's 16 bytes. It may be written in
// either case, while ToHex gives capitals, hence the conversion before the comparison.
TEST(PasswordKey, IsTheBuildSetting) {
  const Text setting = GetEnvironmentVariable("TARVO_PASSWORD_KEY");
  ASSERT_EQ(setting.size(), 32u) << "the test runs with the build's TARVO_PASSWORD_KEY";
  EXPECT_EQ(ToHex(Text(Key().begin(), Key().end())), UpperCaseAscii(setting));
}

// The passphrase of a password, as bytes to compare.
Text Passphrase(const Text& password) {
  return Text(TKPJ5EncryptUtils::EncryptPassword(TSecretText(password)).View());
}

// Empty input is a case of its own: eight bytes get a whole block of padding added, but no bytes
// at all do not become a padding block.
TEST(EncryptPassword, EmptyPasswordGivesEmptyPassphrase) { EXPECT_EQ(Passphrase(""), ""); }

// Up to seven bytes leave room for the padding inside the first block. The last password is one
// character but three bytes, and it is the bytes that count.
TEST(EncryptPassword, ShortPasswordsFillOneBlock) {
  for (const Text password : {"a", "ab", "abc", "1234567", "\xE5\xAF\x86"}) {
    const Text passphrase = Passphrase(password);
    ASSERT_EQ(passphrase.size(), 8u) << password;
    EXPECT_EQ(ToHex(DecipherBlock(passphrase, 0)), ToHex(PaddedPlain(password))) << password;
  }
}

// A password that ends on a block boundary still gets padding: 8 bytes become 16, the second block
// all zeros. With 9 bytes the second block holds the ninth byte, six zeros and a last byte of 1.
// Both last bytes equal the length modulo 8.
TEST(EncryptPassword, BlockBoundaries) {
  const Text eight = Passphrase("12345678");
  ASSERT_EQ(eight.size(), 16u);
  EXPECT_EQ(DecipherBlock(eight, 0), "12345678");
  EXPECT_EQ(DecipherBlock(eight, 8), Text(8, '\0'));

  const Text nine = Passphrase("123456789");
  ASSERT_EQ(nine.size(), 16u);
  // The explicit length is needed because the literal holds NUL bytes, at which a plain C string
  // would end.
  EXPECT_EQ(DecipherBlock(nine, 8), Text("9\0\0\0\0\0\0\x01", 8));
}

TEST(EncryptPassword, LetterCaseMatters) {
  EXPECT_NE(Passphrase("Secret"), Passphrase("secret"));
  EXPECT_NE(Passphrase(" secret"), Passphrase("secret"));
}

// Enciphered bytes can take the value zero, so a passphrase has to travel with its length and not
// as a NUL-terminated string.
TEST(EncryptPassword, PassphrasesWithZeroBytesKeepTheirLength) {
  // Search a few passwords for one whose passphrase holds a zero byte before its end.
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    const Text password = "pw" + IntToStr(i);
    const Text passphrase = Passphrase(password);
    // find gives the first zero, so a passphrase is passed over when it has none or when the first
    // one is its last byte. The passwords have 3 to 6 bytes, so each passphrase is a single block.
    if (passphrase.find('\0') == Text::npos || passphrase.find('\0') == passphrase.size() - 1) continue;
    seen = true;
    EXPECT_EQ(passphrase.size(), 8u);
    EXPECT_EQ(EncryptString(passphrase, Key(), false), password);
  }
  EXPECT_TRUE(seen);
}

// OpenSSL receives text that PaddedPlain has already padded, so this compares the cipher and the
// key; the padding layout itself is pinned by BlockBoundaries.
TEST(EncryptPassword, MatchesOpenSSLUnderTheSameKey) {
  for (const Text password : {"a", "password", "KPJ5 project 2024", "\xE5\xAF\x86\xE7\xA0\x81"}) {
    const auto expected = OpenSSLTripleDES(Key(), PaddedPlain(password), true);
    if (!expected) SKIP_FOR_MISSING_PEER("openssl is not available");
    EXPECT_EQ(ToHex(Passphrase(password)), ToHex(*expected)) << password;
  }
}

}  // namespace

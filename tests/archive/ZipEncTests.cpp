// The traditional encryption engines and streams.
#include <gtest/gtest.h>

#include "Platform/Random.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipErrors.h"

namespace {
// The check value goes into the 12-byte header; the result is that header followed by as many
// bytes as the plain text has. The sizes in pieces are written first and the rest in one call, so
// their sum must not exceed the length of the text, or the unsigned subtraction for the rest would
// wrap.
Text Encrypt(const Text& plain, std::uint32_t check, const Text& passphrase,
             const std::vector<size_t>& pieces = {}) {
  TMemoryStream out;
  TZipEncryptStream stream(out, check, passphrase);
  size_t done = 0;
  for (size_t piece : pieces) {
    EXPECT_EQ(stream.Write(plain.data() + done, static_cast<std::int64_t>(piece)),
              static_cast<std::int64_t>(piece));
    done += piece;
  }
  stream.Write(plain.data() + done, static_cast<std::int64_t>(plain.size() - done));
  return out.TakeBytes();
}

TZipEncryptionHeader HeaderOf(const Text& bytes) {
  TZipEncryptionHeader header{};
  std::copy(bytes.begin(), bytes.begin() + 12, header.begin());
  return header;
}

// Returns the message of the assertion. Without one it gives a text that matches no expected
// message, and any other exception type passes through and fails the test.
template <class F>
Text AssertionText(F&& call) {
  try {
    call();
  } catch (const EAssertionFailed& error) {
    return error.what();
  }
  return "(no assertion)";
}
}  // namespace

TEST(ZipEncryptEngine, HeaderVerifiesAndCarriesTheCheckBytes) {
  TZipEncryptEngine encrypt;
  const TZipEncryptionHeader header = encrypt.CreateHeader("secret", 0xA1B2C3D4u);
  EXPECT_TRUE(encrypt.HeaderCreated());
  TZipDecryptEngine decrypt;
  EXPECT_TRUE(decrypt.VerifyHeader(header, "secret", 0xA1B2C3D4u));
  // Decrypting the header by hand gives the two check bytes at its end.
  TZipKeys keys;
  keys.InitKeys("secret");
  TZipEncryptionHeader plain{};
  for (size_t i = 0; i < 12; ++i) {
    // The order matters: each key byte is taken first, then the keys are updated with the
    // decrypted byte, because the cipher advances by plain text. Of the check value 0xA1B2C3D4 the
    // top byte comes last and the second highest just before it.
    plain[i] = header[i] ^ keys.DecryptByte();
    keys.UpdateKeys(plain[i]);
  }
  EXPECT_EQ(plain[10], 0xB2);
  EXPECT_EQ(plain[11], 0xA1);
}

TEST(ZipEncryptEngine, TwoHeadersDifferAndBothVerify) {
  Randomize();
  TZipEncryptEngine a, b;
  const auto first = a.CreateHeader("pw", 0x12000000u);
  const auto second = b.CreateHeader("pw", 0x12000000u);
  // The first 10 bytes are the random part. The last two carry the check value, which is the same
  // for both headers.
  EXPECT_NE(Text(first.begin(), first.begin() + 10), Text(second.begin(), second.begin() + 10));
  TZipDecryptEngine d1, d2;
  EXPECT_TRUE(d1.VerifyHeader(first, "pw", 0x12000000u));
  EXPECT_TRUE(d2.VerifyHeader(second, "pw", 0x12000000u));
}

TEST(ZipEncryptStream, EmptyPayloadIsTheHeaderAlone) { EXPECT_EQ(Encrypt("", 0, "pw").size(), 12u); }

TEST(ZipEncryptStream, RoundTripsAndPiecesDoNotMatter) {
  Text plain;
  for (int i = 0; i < 70000; ++i) plain += static_cast<char>(i * 31 + i / 7);
  RandSeed(42);
  const Text whole = Encrypt(plain, 0x55667788u, "pass");
  // Seeding again gives the second run the same random header bytes; without it the two results
  // would differ from the start. The pieces add up to 34117 bytes and include an empty write,
  // which must not disturb the keys.
  RandSeed(42);
  const Text pieces = Encrypt(plain, 0x55667788u, "pass", {1, 0, 7, 4096, 13, 30000});
  EXPECT_EQ(whole, pieces);
  ASSERT_EQ(whole.size(), plain.size() + 12);

  TByteViewStream source(whole);
  TZipDecryptStream decrypt(source, 0x55667788u, "pass");
  ASSERT_TRUE(decrypt.VerifyStreamHeader());
  Text back(plain.size(), '\0');
  EXPECT_EQ(decrypt.Read(back.data(), 100), 100);
  // The read asks for 70000 bytes where 69900 are left and returns the smaller number. Continuing
  // after the first 100 bytes also shows that the key state carries over between reads.
  EXPECT_EQ(decrypt.Read(back.data() + 100, static_cast<std::int64_t>(plain.size())),
            static_cast<std::int64_t>(plain.size() - 100));
  EXPECT_EQ(back, plain);
  EXPECT_EQ(decrypt.Seek(0, soCurrent), static_cast<std::int64_t>(whole.size()));  // positions of the source
}

TEST(ZipEncryptStream, LeavesTheCallersBufferAlone) {
  Text plain = "do not touch me";
  const Text copy = plain;
  Encrypt(plain, 1, "x");
  EXPECT_EQ(plain, copy);
}

TEST(ZipDecryptStream, WrongPassphraseRewindsTheSource) {
  const Text cipher = Encrypt("payload", 0x7F000000u, "right");
  int accepted = 0;
  for (const Text wrong : {"wrong", "Right", "righ", "right ", "RIGHT", "x"}) {
    TByteViewStream source(cipher);
    TZipDecryptStream decrypt(source, 0x7F000000u, wrong);
    if (decrypt.VerifyStreamHeader()) {
      ++accepted;  // the one-byte check lets 1 in 256 through
    } else {
      // After a rejected passphrase the source is back at its start, so a caller can try another
      // one on the same source.
      EXPECT_EQ(source.Position(), 0);
    }
  }
  EXPECT_LE(accepted, 1);
}

TEST(ZipDecryptStream, ShortHeaderIsAReadError) {
  const Text bytes = "short";
  TByteViewStream source(bytes);
  TZipDecryptStream decrypt(source, 0, "pw");
  EXPECT_THROW(decrypt.VerifyStreamHeader(), EReadError);
}

TEST(ZipKeys, EveryPassphraseByteCounts) {
  // The explicit length keeps the zero byte and what follows it; a plain literal would end at
  // "ab".
  const Text withZero("ab\0cd", 5);
  TZipKeys a, b;
  a.InitKeys(withZero);
  b.InitKeys("ab");
  EXPECT_NE(a.DecryptByte(), b.DecryptByte());
  // The fixed seed makes the header the same on each run, so the rejection of "ab" below does not
  // hang on the 1 in 256 chance of a false match.
  RandSeed(7);
  const Text cipher = Encrypt("data", 0x11000000u, withZero);
  TZipDecryptEngine full, cut;
  EXPECT_TRUE(full.VerifyHeader(HeaderOf(cipher), withZero, 0x11000000u));
  EXPECT_FALSE(cut.VerifyHeader(HeaderOf(cipher), "ab", 0x11000000u));
}

TEST(ZipEncryption, ContractViolationsAreAssertions) {
  TZipDecryptEngine decrypt;
  TZipEncryptEngine encrypt;
  char byte = 0;
  EXPECT_EQ(AssertionText([&] { decrypt.VerifyHeader({}, "", 0); }),
            "TZipDecryptEngine.VerifyHeader: need a passphrase");
  EXPECT_EQ(AssertionText([&] { decrypt.Decode(&byte, 1); }),
            "TZipDecryptEngine.Decode: must successfully call VerifyHeader first");
  EXPECT_EQ(AssertionText([&] { encrypt.CreateHeader("", 0); }),
            "TZipEncryptEngine.CreateHeader: need a passphrase");
  EXPECT_EQ(AssertionText([&] { encrypt.EncodeBuffer(&byte, 1); }),
            "TZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  // 20 bytes are more than a header needs, so the read fails because the header was not verified
  // first, not because the source is too short.
  const Text bytes(20, 'x');
  TByteViewStream source(bytes);
  TZipDecryptStream reader(source, 0, "pw");
  EXPECT_EQ(AssertionText([&] { reader.Read(&byte, 1); }),
            "TZipDecryptStream.Read: the stream header has not been verified");
  EXPECT_EQ(AssertionText([&] { reader.Write(&byte, 1); }),
            "TZipDecryptStream.Write: the stream is Read-only");
  TMemoryStream out;
  TZipEncryptStream writer(out, 0, "pw");
  EXPECT_EQ(AssertionText([&] { writer.Read(&byte, 1); }),
            "TZipEncryptStream.Read: the stream is Write-only");
  // None of the refused calls has touched the caller's byte.
  EXPECT_EQ(byte, 0);
}

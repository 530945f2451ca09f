// SHA-256 and HMAC-SHA256 against the openssl command line: bytes, files across the read
// buffer's edges, bytes handed in pieces, keys shorter and longer than a block, and a file that
// cannot be opened or read.
#include <gtest/gtest.h>

#include <cerrno>

#include "Platform/Exceptions.h"
#include "Platform/Streams.h"
#include "Shared/TarvoDigest.h"
#include "support/TestSupport.h"

namespace {

// Bytes of every value, not a repeating short pattern.
Text Bytes(size_t size, unsigned seed) {
  Text bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  return bytes;
}

Text HexOf(std::string_view bytes) {
  Text hex;
  for (const char c : bytes) hex += Format("%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return hex;
}

// What `openssl dgst -sha256` with `options` says of the file: 64 hexadecimal digits.
Text OpenSSLDigest(const Text& options, const Text& file) {
  Text output;
  const int status = RunCommand("openssl dgst -sha256 -r " + options + " " + ShellQuote(file), &output);
  EXPECT_EQ(status, 0) << output;
  return output.substr(0, 64);
}

TEST(Digest, SHA256OfBytesAndFilesIsOpenSSLs) {
  TScratchFolder scratch("digest");
  const size_t buffer = 256 * 1024;  // FileSHA256's reads
  const size_t sizes[] = {0, 1, 55, 56, 64, 1000, buffer - 1, buffer, buffer + 1, 4 * buffer + 7};
  for (const size_t size : sizes) {
    SCOPED_TRACE(size);
    const Text bytes = Bytes(size, static_cast<unsigned>(size));
    WriteFileBytes(scratch / "f", bytes);
    const Text expected = OpenSSLDigest("", scratch / "f");
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(DigestHex(SHA256(bytes)), expected);
    EXPECT_EQ(DigestHex(FileSHA256(scratch / "f")), expected);
    // The same bytes in uneven pieces, twice over one hasher: Final starts it again.
    TSHA256 hash;
    for (int round = 0; round < 2; ++round) {
      for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 3 + 1) {
        hash.Update(std::string_view(bytes).substr(at, piece));
      }
      EXPECT_EQ(DigestHex(hash.Final()), expected) << "round " << round;
    }
  }
  EXPECT_EQ(DigestHex(SHA256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, HMACSHA256IsOpenSSLs) {
  TScratchFolder scratch("digest");
  // Keys shorter than the 64-byte block, of a block, and longer (hashed first); messages with
  // NUL bytes and empty.
  const struct {
    size_t Key, Message;
  } cases[] = {{1, 0}, {16, 3}, {32, 1000}, {64, 64}, {65, 100}, {200, 70000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Format("key %d, message %d", static_cast<int>(c.Key), static_cast<int>(c.Message)));
    const Text key = Bytes(c.Key, 7);
    const Text message = Bytes(c.Message, 11);
    WriteFileBytes(scratch / "m", message);
    EXPECT_EQ(DigestHex(HMACSHA256(key, message)),
              OpenSSLDigest("-mac HMAC -macopt hexkey:" + HexOf(key), scratch / "m"));
  }
  // RFC 4231, test case 2.
  EXPECT_EQ(DigestHex(HMACSHA256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_NE(HMACSHA256("", "m"), HMACSHA256("k", "m"));
}

TEST(Digest, AFileThatCannotBeReadRaisesNamingIt) {
  TScratchFolder scratch("digest");
  EXPECT_THROW(FileSHA256(scratch / "missing"), EFOpenError);
  EXPECT_NE(ErrorOf([&] { FileSHA256(scratch / "missing"); }).find(scratch / "missing"), Text::npos);
  WriteFileBytes(scratch / "f", Bytes(1000, 1));
  TFailNthOperation fail(1, {TFaultOp::Read});
  try {
    FileSHA256(scratch / "f");
    ADD_FAILURE() << "a failed read gave a digest";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), EIO);
    EXPECT_NE(error.Message().find(scratch / "f"), Text::npos) << error.Message();
  }
}

}  // namespace

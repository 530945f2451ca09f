// The digests over libcrypto's EVP interface (its one-shot HMAC for the keyed hash).
#include "Shared/TarvoDigest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Streams.h"

// Wraps libcrypto's digest context so that it is freed with its TSHA256. The constructor starts a
// hash, Update feeds it and Final ends it and starts the next, so one object can serve several
// messages in turn. SHA256 and FileSHA256 both run through that class, while HMACSHA256 makes a
// single libcrypto call and DigestHex only formats.
struct TSHA256::TContext {
  EVP_MD_CTX* Context = EVP_MD_CTX_new();
  ~TContext() { EVP_MD_CTX_free(Context); }
};

TSHA256::TSHA256() : FContext(std::make_unique<TContext>()) {
  Assert(FContext->Context && EVP_DigestInit_ex(FContext->Context, EVP_sha256(), nullptr) == 1,
         "libcrypto cannot start a SHA-256");
}

TSHA256::~TSHA256() = default;

void TSHA256::Update(const void* data, std::size_t size) {
  // An empty view may carry a null pointer, which thus never reaches libcrypto.
  if (size == 0) return;
  Assert(EVP_DigestUpdate(FContext->Context, data, size) == 1, "libcrypto failed a SHA-256 update");
}

TSHA256Digest TSHA256::Final() {
  TSHA256Digest digest{};
  unsigned int size = 0;
  // A finished context takes no more data until it is initialized again, so the restart comes last
  // in the chain, after the digest has been taken out.
  Assert(EVP_DigestFinal_ex(FContext->Context, digest.data(), &size) == 1 && size == digest.size() &&
             EVP_DigestInit_ex(FContext->Context, EVP_sha256(), nullptr) == 1,
         "libcrypto failed to end a SHA-256");
  return digest;
}

TSHA256Digest SHA256(std::string_view bytes) {
  TSHA256 hash;
  hash.Update(bytes);
  return hash.Final();
}

TSHA256Digest FileSHA256(const Text& fileName) {
  TFileStream file(fileName, TFileMode::OpenRead);
  TSHA256 hash;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const std::int64_t done = file.Read(buffer.data(), static_cast<std::int64_t>(buffer.size()));
    if (done <= 0) break;
    // Hashes only the bytes just read; the rest of the buffer may still hold an earlier block.
    hash.Update(buffer.data(), static_cast<std::size_t>(done));
  }
  return hash.Final();
}

TSHA256Digest HMACSHA256(std::string_view key, std::string_view message) {
  TSHA256Digest digest{};
  unsigned int size = 0;
  // An empty key is a valid one; libcrypto wants a non-null pointer for it all the same.
  static const unsigned char kNoByte = 0;
  const void* keyBytes = key.empty() ? static_cast<const void*>(&kNoByte) : key.data();
  const auto* messageBytes = reinterpret_cast<const unsigned char*>(message.empty() ? "" : message.data());
  Assert(HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()), messageBytes, message.size(),
              digest.data(), &size) != nullptr &&
             size == digest.size(),
         "libcrypto failed an HMAC-SHA256");
  return digest;
}

Text DigestHex(const TSHA256Digest& digest) {
  Text hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // The high half comes first: 0x3F gives "3", then "f".
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 0xF];
  }
  return hex;
}

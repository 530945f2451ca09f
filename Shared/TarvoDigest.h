// SHA-256 and HMAC-SHA256 over OpenSSL's libcrypto: digests of bytes, of bytes handed in
// pieces, and of a file's bytes read through the platform layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Platform/Text.h"

using TSHA256Digest = std::array<std::uint8_t, 32>;

// A SHA-256 over bytes handed in pieces. A failure of libcrypto itself (out of memory) raises
// EAssertionFailed.
class TSHA256 {
 public:
  TSHA256();
  ~TSHA256();
  TSHA256(const TSHA256&) = delete;
  TSHA256& operator=(const TSHA256&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything handed in since the start; the hasher then starts again empty.
  TSHA256Digest Final();

 private:
  struct TContext;
  std::unique_ptr<TContext> FContext;
};

TSHA256Digest SHA256(std::string_view bytes);
// The SHA-256 of the file's bytes, read to its end. Raises EFOpenError when it cannot be
// opened and EInOutError when a read fails, each naming the file.
TSHA256Digest FileSHA256(const Text& fileName);
// HMAC-SHA256 of `message` under `key` (of any length, as RFC 2104 takes it).
TSHA256Digest HMACSHA256(std::string_view key, std::string_view message);
// Lower-case hexadecimal, two digits a byte (as `openssl dgst` and `sha256sum` print it).
Text DigestHex(const TSHA256Digest& digest);

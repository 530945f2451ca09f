// The traditional PKWARE encryption: key engines that decrypt and encrypt in place, and the
// streams built on them (a read-only decrypting stream over a source, a write-only
// encrypting stream over a destination). Key material is wiped when they are freed.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Platform/Memory.h"
#include "Platform/Streams.h"
#include "Platform/Text.h"

using TZipEncryptionHeader = std::array<std::uint8_t, 12>;

// The three keys of the standard and their per-byte steps.
class TZipKeys {
 public:
  TZipKeys() = default;
  ~TZipKeys();
  TZipKeys(const TZipKeys&) = delete;
  TZipKeys& operator=(const TZipKeys&) = delete;

  // Initial keys, then every passphrase byte (zero bytes included) through UpdateKeys.
  void InitKeys(const Text& passphrase);
  void UpdateKeys(std::uint8_t plain);
  std::uint8_t DecryptByte() const;

 protected:
  // Runs `count` bytes through the cipher in place, continuing the key state.
  template <bool Decrypting>
  void Crypt(std::uint8_t* bytes, std::int64_t count);

  std::uint32_t FKey0 = 0, FKey1 = 0, FKey2 = 0;
};

class TZipDecryptEngine : public TZipKeys {
 public:
  // Decrypts the header with keys from `passphrase` (must not be empty: assertion) and checks
  // its last byte against bits 24-31 of `check`; on success the keys stand at the data.
  bool VerifyHeader(const TZipEncryptionHeader& header, const Text& passphrase, std::uint32_t check);
  // Decrypts `count` bytes in place; requires a successful VerifyHeader (assertion).
  void Decode(void* buffer, std::int64_t count);

 private:
  bool FVerified = false;
};

class TZipEncryptEngine : public TZipKeys {
 public:
  // A fresh header (ten random bytes from the process-wide generator, then bits 16-23 and
  // 24-31 of `check`), encrypted; `passphrase` must not be empty (assertion).
  TZipEncryptionHeader CreateHeader(const Text& passphrase, std::uint32_t check);
  // Encrypts `count` bytes in place; requires CreateHeader first (assertion).
  void EncodeBuffer(void* buffer, std::int64_t count);
  bool HeaderCreated() const { return FHeaderCreated; }

 private:
  bool FHeaderCreated = false;
};

// Reads and decrypts from `source` (used, not owned). Unusable until VerifyStreamHeader has
// succeeded; positions are the source's, header included.
class TZipDecryptStream : public TStream {
 public:
  TZipDecryptStream(TStream& source, std::uint32_t check, const Text& passphrase);
  ~TZipDecryptStream() override;

  // Reads the 12 header bytes (EReadError when fewer remain) and verifies them; on failure
  // the source moves back by 12 bytes.
  bool VerifyStreamHeader();
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Refused (assertion).
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

 private:
  TStream& FSource;
  std::uint32_t FCheck;
  Text FPassphrase;
  TZipDecryptEngine FEngine;
  bool FVerified = false;
};

// Encrypts what is written into `dest` (used, not owned); construction writes the header
// (EWriteError on a short write). The caller's buffers are never changed.
class TZipEncryptStream : public TStream {
 public:
  TZipEncryptStream(TStream& dest, std::uint32_t check, const Text& passphrase);
  ~TZipEncryptStream() override;

  // Returns what the destination took.
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Refused (assertion).
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;

 private:
  TStream& FDest;
  TZipEncryptEngine FEngine;
  std::vector<std::uint8_t> FScratch;
};

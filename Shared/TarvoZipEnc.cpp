// Traditional encryption engines and streams: the standard's key schedule over the ZIP
// CRC-32 byte step, one pass in place.
#include "Shared/TarvoZipEnc.h"

#include <cstring>

#include "Platform/Random.h"
#include "Shared/TarvoCRC32.h"
#include "Shared/TarvoZipErrors.h"

namespace {
// Part of the ZIP cipher itself: another value would give streams that other ZIP tools cannot
// read.
constexpr std::uint32_t kKeyMultiplier = 134775813u;

inline std::uint8_t KeyStreamByte(std::uint32_t key2) {
  // Keeping 16 bits holds the product within 32 bits. With key2 = 0x34567890, temp is 0x7892, the
  // product with 0x7893 is 0x38C9ABD6, and the key stream byte is 0xAB.
  const std::uint32_t temp = (key2 | 2) & 0xFFFF;
  return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
}

inline void StepKeys(std::uint32_t& key0, std::uint32_t& key1, std::uint32_t& key2, std::uint8_t plain) {
  // The order matters: key1 takes the low byte of the new key0, and key2 takes the top byte of the
  // new key1.
  key0 = UpdateCRC32(key0, plain);
  key1 = (key1 + (key0 & 0xFF)) * kKeyMultiplier + 1;
  key2 = UpdateCRC32(key2, static_cast<std::uint8_t>(key1 >> 24));
}
}  // namespace

// ---- keys ---------------------------------------------------------------------------------

TZipKeys::~TZipKeys() {
  WipeBytes(&FKey0, sizeof FKey0);
  WipeBytes(&FKey1, sizeof FKey1);
  WipeBytes(&FKey2, sizeof FKey2);
}

void TZipKeys::InitKeys(const Text& passphrase) {
  // Starting from these constants each time drops the earlier key state, so an engine can be keyed
  // again; CreateHeader relies on that.
  FKey0 = 0x12345678u;
  FKey1 = 0x23456789u;
  FKey2 = 0x34567890u;
  for (const char c : passphrase) UpdateKeys(static_cast<std::uint8_t>(c));
}

void TZipKeys::UpdateKeys(std::uint8_t plain) { StepKeys(FKey0, FKey1, FKey2, plain); }

// Depends on FKey2 alone and does not advance it: the caller must pass the plain byte to
// UpdateKeys before asking for the next one.
std::uint8_t TZipKeys::DecryptByte() const { return KeyStreamByte(FKey2); }

template <bool Decrypting>
void TZipKeys::Crypt(std::uint8_t* bytes, std::int64_t count) {
  // The keys live in registers for the whole run: the per-byte chain is what costs.
  std::uint32_t key0 = FKey0, key1 = FKey1, key2 = FKey2;
  for (std::int64_t i = 0; i < count; ++i) {
    // Kept apart because bytes[i] is overwritten before StepKeys, which needs the old value when
    // encrypting.
    const std::uint8_t in = bytes[i];
    const std::uint8_t out = in ^ KeyStreamByte(key2);
    bytes[i] = out;
    // Both directions advance the keys with the plain byte, which is the output when decrypting
    // and the input when encrypting. That keeps the two sides in step.
    StepKeys(key0, key1, key2, Decrypting ? out : in);
  }
  // Storing the keys back lets calls follow one another: 12 bytes and then 100 give the same
  // result as 112 at once.
  FKey0 = key0;
  FKey1 = key1;
  FKey2 = key2;
}

// ---- decryption engine --------------------------------------------------------------------

bool TZipDecryptEngine::VerifyHeader(const TZipEncryptionHeader& header, const Text& passphrase,
                                     std::uint32_t check) {
  Assert(!passphrase.empty(), SZipVerifyNeedsPassphrase);
  InitKeys(passphrase);
  // Decode works in place and the caller's header is const, so a copy is decrypted.
  TZipEncryptionHeader plain = header;
  FVerified = true;  // Decode the header with the same loop as the data
  Decode(plain.data(), static_cast<std::int64_t>(plain.size()));
  // Replaces the provisional true, so Decode asserts again after a mismatch. For check 0xA1B2C3D4
  // the byte must be 0xA1. One byte is compared, so a match does not prove the passphrase right.
  FVerified = plain[11] == static_cast<std::uint8_t>(check >> 24);
  WipeBytes(plain.data(), plain.size());
  return FVerified;
}

void TZipDecryptEngine::Decode(void* buffer, std::int64_t count) {
  Assert(FVerified, SZipDecodeBeforeVerify);
  Crypt<true>(static_cast<std::uint8_t*>(buffer), count);
}

// ---- encryption engine --------------------------------------------------------------------

TZipEncryptionHeader TZipEncryptEngine::CreateHeader(const Text& passphrase, std::uint32_t check) {
  Assert(!passphrase.empty(), SZipHeaderNeedsPassphrase);
  TZipEncryptionHeader header{};
  InitKeys(passphrase);
  // The random bytes are encrypted here and once more with the whole header below. A reader gets
  // back only this first result and does not use it.
  for (int i = 0; i < 10; ++i) {
    const auto r = static_cast<std::uint8_t>(Random(256));
    // Taken before UpdateKeys, as in Crypt: the key stream byte belongs to the state before the
    // step.
    const std::uint8_t t = DecryptByte();
    UpdateKeys(r);
    header[static_cast<size_t>(i)] = t ^ r;
  }
  // A reader decrypts the header from freshly initialised keys, so the keys moved by the loop must
  // be reset first.
  InitKeys(passphrase);
  header[10] = static_cast<std::uint8_t>(check >> 16);
  header[11] = static_cast<std::uint8_t>(check >> 24);
  // Must precede EncodeBuffer, which asserts it. Afterwards the keys stand 12 bytes in, ready for
  // the entry's data.
  FHeaderCreated = true;
  EncodeBuffer(header.data(), static_cast<std::int64_t>(header.size()));
  return header;
}

void TZipEncryptEngine::EncodeBuffer(void* buffer, std::int64_t count) {
  Assert(FHeaderCreated, SZipEncodeBeforeHeader);
  Crypt<false>(static_cast<std::uint8_t*>(buffer), count);
}

// ---- decryption stream --------------------------------------------------------------------

TZipDecryptStream::TZipDecryptStream(TStream& source, std::uint32_t check, const Text& passphrase)
    : FSource(source), FCheck(check), FPassphrase(passphrase) {}

TZipDecryptStream::~TZipDecryptStream() { WipeText(FPassphrase); }

bool TZipDecryptStream::VerifyStreamHeader() {
  TZipEncryptionHeader header{};
  FSource.ReadBuffer(header.data(), static_cast<std::int64_t>(header.size()));
  FVerified = FEngine.VerifyHeader(header, FPassphrase, FCheck);
  // Puts the source back at the header, so another attempt can read it again.
  if (!FVerified) FSource.Seek(-static_cast<std::int64_t>(header.size()), soCurrent);
  return FVerified;
}

std::int64_t TZipDecryptStream::Read(void* buffer, std::int64_t count) {
  Assert(FVerified, SZipReadUnverified);
  const std::int64_t got = FSource.Read(buffer, count);
  // Only the bytes received are decoded, so the keys stay level with the source after a short
  // read.
  if (got > 0) FEngine.Decode(buffer, got);
  return got;
}

std::int64_t TZipDecryptStream::Write(const void*, std::int64_t) {
  throw EAssertionFailed(SZipDecryptStreamReadOnly);
}

std::int64_t TZipDecryptStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  return FSource.Seek(offset, origin);
}

// ---- encryption stream --------------------------------------------------------------------

TZipEncryptStream::TZipEncryptStream(TStream& dest, std::uint32_t check, const Text& passphrase)
    : FDest(dest) {
  const TZipEncryptionHeader header = FEngine.CreateHeader(passphrase, check);
  FDest.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
}

TZipEncryptStream::~TZipEncryptStream() { WipeBytes(FScratch.data(), FScratch.size()); }

std::int64_t TZipEncryptStream::Write(const void* buffer, std::int64_t count) {
  // Also keeps a negative count from becoming a huge size_t below.
  if (count <= 0) return 0;
  if (FScratch.size() < static_cast<size_t>(count)) {
    // Wiped before growing, because assign may release the old block with its contents.
    WipeBytes(FScratch.data(), FScratch.size());
    FScratch.assign(static_cast<size_t>(count), 0);
  }
  std::memcpy(FScratch.data(), buffer, static_cast<size_t>(count));
  FEngine.EncodeBuffer(FScratch.data(), count);
  return FDest.Write(FScratch.data(), count);
}

std::int64_t TZipEncryptStream::Read(void*, std::int64_t) {
  throw EAssertionFailed(SZipEncryptStreamWriteOnly);
}

std::int64_t TZipEncryptStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  return FDest.Seek(offset, origin);
}

// DES (FIPS PUB 46-3) and the two-key Triple Data Encryption Algorithm on single 8-byte blocks.
#pragma once

#include <array>
#include <cstdint>

// Eight bytes of a block or key; byte 0 holds the most significant bits, as in every DES text.
using TDESBytes = std::array<std::uint8_t, 8>;
// Sixteen key bytes of two-key triple DES: bytes 0-7 the first DES key, 8-15 the second.
using TTripleDESKey = std::array<std::uint8_t, 16>;

// The sixteen 48-bit round keys of one DES key. The lowest bit of each key byte is the parity
// bit, which the schedule ignores; parity is neither checked nor corrected. The round keys
// are wiped when the schedule is destroyed.
class TDESKeySchedule {
 public:
  explicit TDESKeySchedule(const std::uint8_t* key);
  explicit TDESKeySchedule(const TDESBytes& key) : TDESKeySchedule(key.data()) {}
  ~TDESKeySchedule();
  TDESKeySchedule(const TDESKeySchedule&) = delete;
  TDESKeySchedule& operator=(const TDESKeySchedule&) = delete;

  // One DES operation on a block given as a 64-bit number (block byte 0 = the high byte).
  std::uint64_t Encrypt(std::uint64_t block) const { return Crypt(block, false); }
  std::uint64_t Decrypt(std::uint64_t block) const { return Crypt(block, true); }
  // The same on 8 bytes in place.
  void EncryptBlock(std::uint8_t* block) const;
  void DecryptBlock(std::uint8_t* block) const;

 private:
  std::uint64_t Crypt(std::uint64_t block, bool decrypt) const;
  std::array<std::uint64_t, 16> FRoundKeys{};
};

// Two-key triple DES (K3 = K1): enciphering is E(K1) D(K2) E(K1), deciphering D(K1) E(K2)
// D(K1), each block on its own (ECB).
class TTripleDESKeySchedule {
 public:
  explicit TTripleDESKeySchedule(const TTripleDESKey& key) : FKey1(key.data()), FKey2(key.data() + 8) {}

  std::uint64_t Encrypt(std::uint64_t block) const {
    return FKey1.Encrypt(FKey2.Decrypt(FKey1.Encrypt(block)));
  }
  std::uint64_t Decrypt(std::uint64_t block) const {
    return FKey1.Decrypt(FKey2.Encrypt(FKey1.Decrypt(block)));
  }
  // The same on 8 bytes in place.
  void EncryptBlock(std::uint8_t* block) const;
  void DecryptBlock(std::uint8_t* block) const;

 private:
  TDESKeySchedule FKey1;
  TDESKeySchedule FKey2;
};

// Big-endian conversion between 8 block bytes and the 64-bit number the schedules work on.
std::uint64_t LoadDESBlock(const std::uint8_t* bytes);
void StoreDESBlock(std::uint64_t block, std::uint8_t* bytes);

// The cipher routines over streams: whole blocks, then the final block with its count byte.
#include "Shared/TarvoCipher.h"

#include "Platform/Memory.h"

namespace {

constexpr int BlockSize = 8;

// One block of plaintext or ciphertext on the stack, wiped when it goes.
struct TWipedBlock {
  std::uint8_t Bytes[BlockSize] = {};
  ~TWipedBlock() { WipeBytes(Bytes, sizeof Bytes); }
};

void ReadExactly(TStream& source, std::uint8_t* buffer, std::int64_t count) {
  if (source.Read(buffer, count) != count) throw ECipherException();
}

}  // namespace

ECipherException::ECipherException() : Exception(Text(), TErrorKind::Damaged) {}
ECipherException::~ECipherException() = default;

void EncryptStream(TStream& source, TStream& dest, const TTripleDESKey& key, bool encrypt) {
  const TTripleDESKeySchedule schedule(key);
  TWipedBlock block;
  const std::int64_t size = source.Size();
  if (encrypt) {
    const std::int64_t fullBlocks = size / BlockSize;
    const int rest = static_cast<int>(size % BlockSize);
    for (std::int64_t i = 0; i < fullBlocks; ++i) {
      ReadExactly(source, block.Bytes, BlockSize);
      schedule.EncryptBlock(block.Bytes);
      dest.WriteBuffer(block.Bytes, BlockSize);
    }
    // Zeros, the remaining bytes, and their count in byte 7 (a whole zero block when none).
    WipeBytes(block.Bytes, sizeof block.Bytes);
    ReadExactly(source, block.Bytes, rest);
    block.Bytes[BlockSize - 1] = static_cast<std::uint8_t>(rest);
    schedule.EncryptBlock(block.Bytes);
    dest.WriteBuffer(block.Bytes, BlockSize);
    return;
  }
  const std::int64_t blocks = size / BlockSize;
  for (std::int64_t i = 1; i < blocks; ++i) {
    ReadExactly(source, block.Bytes, BlockSize);
    schedule.DecryptBlock(block.Bytes);
    dest.WriteBuffer(block.Bytes, BlockSize);
  }
  ReadExactly(source, block.Bytes, BlockSize);
  schedule.DecryptBlock(block.Bytes);
  const int count = block.Bytes[BlockSize - 1];
  // Only a wrong key or damaged data give a count the encipherment never writes.
  if (count >= BlockSize) throw ECipherException();
  dest.WriteBuffer(block.Bytes, count);
}

Text EncryptString(const Text& text, const TTripleDESKey& key, bool encrypt) {
  TByteViewStream source(text);
  TMemoryStream dest;
  EncryptStream(source, dest, key, encrypt);
  return dest.TakeBytes();
}

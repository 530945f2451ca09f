// Helpers of the archive tests: archives from and to bytes, encrypted fixtures, entry names,
// expected errors, peers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "support/TestSupport.h"

// An archive loaded from the bytes (raises what LoadFromStream raises).
ComPtr<IZipFile> LoadBytes(const Text& bytes, const Text& password = Text());
// The archive as SaveToStream writes it into an empty stream.
Text SaveBytes(IZipFile* archive);

// An encrypted entry: `data` stored or deflated, then encrypted under `passphrase`; the check
// byte from the CRC-32, or from the time when flag bit 3 is set.
TRawEntry EncryptedEntry(const Text& name, const Text& data, const Text& passphrase, std::uint16_t method = 8,
                         bool descriptorFlag = false, std::uint16_t time = 0x6000);

// The entry names in the archive's order.
std::vector<Text> EntryNames(IZipFile* archive);
// The entry names, sorted.
std::vector<Text> SortedNames(IZipFile* archive);

// A stream over bytes that delivers at most `piece` bytes per read before its end, as a pipe or
// a slow device may; what it delivers is all there.
class TTrickleStream : public TMemoryStream {
 public:
  TTrickleStream(Text bytes, std::int64_t piece) : TMemoryStream(std::move(bytes)), FPiece(piece) {}
  std::int64_t Read(void* buffer, std::int64_t count) override {
    return TMemoryStream::Read(buffer, std::min(count, FPiece));
  }

 private:
  std::int64_t FPiece;
};

// A stream over bytes whose reads fail from `failAt` on, as the file layer fails a read the
// disk refuses (EInOutError "Cannot read ... Input/output error").
class TFailingStream : public TMemoryStream {
 public:
  TFailingStream(Text bytes, std::int64_t failAt) : TMemoryStream(std::move(bytes)), FFailAt(failAt) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  static const Text& Message();

 private:
  std::int64_t FFailAt;
};

// Bytes in memory standing at `base` in a larger stream: positions and the size are those of
// the larger one (an archive written after gigabytes, without the gigabytes).
class TShiftedStream : public TStream {
 public:
  explicit TShiftedStream(std::int64_t base) : FBase(base) { FData.SetPosition(0); }
  std::int64_t Read(void* buffer, std::int64_t count) override { return FData.Read(buffer, count); }
  std::int64_t Write(const void* buffer, std::int64_t count) override { return FData.Write(buffer, count); }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    if (origin == soBeginning) offset -= FBase;
    return FData.Seek(offset, origin) + FBase;
  }
  std::int64_t Size() override { return FBase + FData.Size(); }
  const Text& Bytes() const { return FData.Bytes(); }

 private:
  std::int64_t FBase;
  TMemoryStream FData;
};

// Writes `bytes` at `offset` of a new file, the bytes before it a hole that takes no room.
void WriteSparseFile(const Text& path, std::int64_t offset, const Text& bytes);

// True when the program can be run (peers that a test needs). Where peers are required (CI),
// a missing one is a failure of the test that asked, which a part left out would hide.
bool HavePeer(const char* program);
#define REQUIRE_PEER(program) \
  if (!HavePeer(program)) GTEST_SKIP() << program << " is not installed"

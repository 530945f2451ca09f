// Buffered stream readers: a window of the source kept in memory, the reader's own position.
#include "Shared/TarvoBufferedStream.h"

#include <algorithm>
#include <cstring>

#include "Shared/TarvoZipErrors.h"

TBufferedStreamReader::TBufferedStreamReader(TStream& source, std::int32_t bufferSize)
    : FSource(source),
      FStreamSize(source.Size()),
      FBuffer(static_cast<size_t>(std::max<std::int32_t>(bufferSize, 1))),
      FBufferSize(static_cast<std::int64_t>(FBuffer.size())),
      FBufferStart(-FBufferSize) {}

TBufferedStreamReader::TBufferedStreamReader(std::unique_ptr<TStream> ownedSource, std::int32_t bufferSize)
    : TBufferedStreamReader(*ownedSource, bufferSize) {
  FOwnedSource = std::move(ownedSource);
}

TBufferedStreamReader::~TBufferedStreamReader() = default;

std::int64_t TBufferedStreamReader::Read(void* buffer, std::int64_t count) {
  if (FPosition < 0 || count < 0) return 0;
  std::int64_t result = FStreamSize - FPosition;
  if (result <= 0) return 0;
  result = std::min(result, count);
  auto* out = static_cast<unsigned char*>(buffer);

  std::int64_t available = FBufferStart + FBufferSize - FPosition;
  if (available < 0 || available > FBufferSize) available = 0;
  const std::int64_t fromBuffer = std::min(available, result);
  if (fromBuffer > 0)
    std::memcpy(out, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(fromBuffer));

  std::int64_t remaining = result - fromBuffer;
  if (remaining > 0) {
    out += fromBuffer;
    FSource.Seek(FPosition + fromBuffer, soBeginning);
    const std::int64_t direct = remaining / FBufferSize * FBufferSize;
    if (direct > 0) {
      // A source that shrank since construction delivers fewer: never hand out stale bytes.
      const std::int64_t got = std::max<std::int64_t>(FSource.Read(out, direct), 0);
      if (got < direct) std::memset(out + got, 0, static_cast<size_t>(direct - got));
      out += direct;
      remaining -= direct;
    }
    if (remaining > 0) {
      FillBuffer(FPosition + fromBuffer + direct);
      std::memcpy(out, FBuffer.data(), static_cast<size_t>(remaining));
    }
  }
  FPosition += result;
  return result;
}

std::int64_t TBufferedStreamReader::Write(const void*, std::int64_t) {
  throw EZipFileException(SZipCannotWrite);
}

std::int64_t TBufferedStreamReader::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = FStreamSize + offset;
      break;
  }
  return FPosition;
}

void TBufferedStreamReader::FillBuffer(std::int64_t position) {
  try {
    FSource.Seek(position, soBeginning);
    const std::int64_t got = std::max<std::int64_t>(FSource.Read(FBuffer.data(), FBufferSize), 0);
    if (got < FBufferSize) std::memset(FBuffer.data() + got, 0, static_cast<size_t>(FBufferSize - got));
    FBufferStart = position;
  } catch (...) {
    FBufferStart = -FBufferSize;
    throw;
  }
}

TBufferedFileReader::TBufferedFileReader(const Text& fileName)
    : TBufferedStreamReader(std::make_unique<TFileStream>(fileName, TFileMode::OpenRead), 1024) {}

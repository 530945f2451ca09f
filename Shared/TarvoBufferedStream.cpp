// Buffered stream readers: a window of the source kept in memory, the reader's own position.
#include "Shared/TarvoBufferedStream.h"

#include <algorithm>
#include <cstring>

#include "Shared/TarvoZipErrors.h"

// Serves reads from a window of the source held in memory, and keeps the reader's own position
// apart from the source's. Read takes what the window already holds, fetches whole buffer lengths
// straight into the caller's memory, and refills the window only for the remaining tail. Seek
// merely changes the position; ReadSource repositions the source before its transfer, so the
// source may have been moved in between.
TBufferedStreamReader::TBufferedStreamReader(TStream& source, std::int32_t bufferSize)
    : FSource(source),
      FStreamSize(source.Size()),
      FBuffer(static_cast<size_t>(std::max<std::int32_t>(bufferSize, 1))),
      FBufferSize(static_cast<std::int64_t>(FBuffer.size())),
      FBufferStart(-FBufferSize) {}

TBufferedStreamReader::TBufferedStreamReader(std::unique_ptr<TStream> ownedSource, std::int32_t bufferSize)
    : TBufferedStreamReader(*ownedSource, bufferSize) {
  // The delegated constructor binds FSource while the argument still owns the stream; moving the
  // pointer afterwards leaves the stream itself in place, so the reference stays valid.
  FOwnedSource = std::move(ownedSource);
}

TBufferedStreamReader::~TBufferedStreamReader() = default;

std::int64_t TBufferedStreamReader::Read(void* buffer, std::int64_t count) {
  if (FPosition < 0 || count < 0) return 0;
  const std::int64_t wanted = std::min(FStreamSize - FPosition, count);
  if (wanted <= 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);

  std::int64_t done = 0;
  if (FPosition >= FBufferStart && FPosition < FBufferStart + FBufferFill) {
    done = std::min(FBufferStart + FBufferFill - FPosition, wanted);
    std::memcpy(out, FBuffer.data() + (FPosition - FBufferStart), static_cast<size_t>(done));
  }
  // Rounded down to whole buffers: with a 1024-byte buffer, 3000 bytes wanted and 200 already
  // copied, 2800 / 1024 * 1024 = 2048 go direct and the last 752 through the buffer.
  const std::int64_t direct = (wanted - done) / FBufferSize * FBufferSize;
  if (direct > 0) {
    const std::int64_t got = ReadSource(FPosition + done, out + done, direct);
    done += got;
    if (got < direct) {
      // The source ended early (it shrank since construction): deliver what is there.
      FPosition += done;
      return done;
    }
  }
  if (done < wanted) {
    FillBuffer(FPosition + done);
    // A source that shrank may fill less than the tail needs, so the count returned can fall
    // short.
    const std::int64_t rest = std::min(wanted - done, FBufferFill);
    std::memcpy(out + done, FBuffer.data(), static_cast<size_t>(rest));
    done += rest;
  }
  FPosition += done;
  return done;
}

std::int64_t TBufferedStreamReader::Write(const void*, std::int64_t) {
  throw EZipFileException(SZipCannotWrite, TErrorKind::Bug);
}

std::int64_t TBufferedStreamReader::Seek(std::int64_t offset, TSeekOrigin origin) {
  FPosition = SeekedPosition(FPosition, FStreamSize, offset, origin);
  return FPosition;
}

std::int64_t TBufferedStreamReader::ReadSource(std::int64_t position, unsigned char* out,
                                               std::int64_t count) {
  FSource.Seek(position, soBeginning);
  std::int64_t done = 0;
  while (done < count) {
    const std::int64_t got = FSource.Read(out + done, count - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

void TBufferedStreamReader::FillBuffer(std::int64_t position) {
  // Nothing stays buffered when the source raises (a failed read is the caller's error).
  FBufferStart = -FBufferSize;
  FBufferFill = 0;
  const std::int64_t got = ReadSource(position, FBuffer.data(), FBufferSize);
  FBufferStart = position;
  FBufferFill = got;
}

TBufferedFileReader::TBufferedFileReader(const Text& fileName)
    : TBufferedStreamReader(std::make_unique<TFileStream>(fileName, TFileMode::OpenRead), 1024) {}

// Read-only streams that serve small reads and short seeks from a memory buffer: over any
// stream (TBufferedStreamReader) or over a file they open themselves (TBufferedFileReader).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/Streams.h"

class TBufferedStreamReader : public TStream {
 public:
  // Reads `source` (used, not owned, left open) through a buffer of `bufferSize` bytes. The
  // size is the source's size now; later growth of the source is not seen.
  TBufferedStreamReader(TStream& source, std::int32_t bufferSize);
  ~TBufferedStreamReader() override;

  // Delivers up to `count` bytes at the reader's position; 0 at or beyond the end, or at a
  // negative position. Fewer when the source ends early (never filled in); errors of the
  // source pass through.
  std::int64_t Read(void* buffer, std::int64_t count) override;
  // Always raises EZipFileException "Internal Error: class can not write.".
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  // Moves the reader's own position (no bounds check; the source is not touched).
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return FStreamSize; }

 protected:
  // Takes ownership of the source (closed with the reader).
  TBufferedStreamReader(std::unique_ptr<TStream> ownedSource, std::int32_t bufferSize);

 private:
  // Reads up to `count` bytes of the source at `position`, as many as it holds.
  std::int64_t ReadSource(std::int64_t position, unsigned char* out, std::int64_t count);
  // Loads the buffer from `position` of the source; on error leaves nothing buffered.
  void FillBuffer(std::int64_t position);

  std::unique_ptr<TStream> FOwnedSource;
  TStream& FSource;
  std::int64_t FStreamSize;
  std::vector<unsigned char> FBuffer;
  std::int64_t FBufferSize;
  std::int64_t FBufferStart;
  std::int64_t FBufferFill = 0;  // bytes of the buffer the source really delivered
  std::int64_t FPosition = 0;
};

// A buffered reader (1024 bytes) over a file opened for reading (others may read it, should
// not write it); the file is closed with the reader. Opening raises EFOpenError.
class TBufferedFileReader : public TBufferedStreamReader {
 public:
  explicit TBufferedFileReader(const Text& fileName);
};

// The codecs of entry data: raw deflate and inflate through zlib, BZIP2 through libbz2, with
// the zlib wrapper's error classes. Decoders are fed the stored stream piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/Exceptions.h"
#include "Platform/Streams.h"
#include "Platform/Text.h"

// A negative zlib return code; the message is zlib's text for it ("data error", ...).
class EZlibError : public Exception {
 public:
  int Code() const { return FCode; }

 protected:
  EZlibError(int code, TErrorKind kind);

 private:
  int FCode;
};
// Compressing failed: OutOfMemory for Z_MEM_ERROR, else a Bug (any bytes compress).
class EZCompressionError : public EZlibError {
 public:
  explicit EZCompressionError(int code);
};
// Decompressing failed: OutOfMemory for Z_MEM_ERROR, Damaged for input that is no valid
// stream (Z_DATA_ERROR, Z_BUF_ERROR), else a Bug.
class EZDecompressionError : public EZlibError {
 public:
  explicit EZDecompressionError(int code);
};

// Turns a stored stream into plain bytes. Input is given piece by piece and must stay valid
// until InputLeft() is 0.
class TZipDecoder {
 public:
  virtual ~TZipDecoder() = default;
  virtual void SetInput(const void* data, std::size_t size) = 0;
  virtual std::size_t InputLeft() const = 0;
  // Up to `size` plain bytes; fewer (or 0) when the input runs out or the stream ends.
  virtual std::size_t Decode(void* out, std::size_t size) = 0;
  // The end of the stream was reached (or the stream is unreadable, for BZIP2).
  virtual bool Finished() const = 0;
  // Stored bytes consumed so far.
  virtual std::uint64_t TotalIn() const = 0;
  // Ready for a new stream, keeping what it allocated.
  virtual void Reset() = 0;
};

// Raw inflation (no zlib header or trailer, 32 KiB window); zlib errors raise
// EZDecompressionError with zlib's code.
std::unique_ptr<TZipDecoder> CreateInflater();
// BZIP2 decoding (concatenated streams too); damaged data ends the output early.
std::unique_ptr<TZipDecoder> CreateBzip2Decoder();

// Raw inflation of a whole stream held in memory into a buffer of its plain size, by libdeflate
// (about twice zlib's speed). It only answers the good case: anything else (damaged data, a
// stream that ends early or runs on past the size) is false, and the caller decodes the stream
// piece by piece instead, so that every other outcome stays exactly zlib's.
class TZipWholeInflater {
 public:
  TZipWholeInflater();
  ~TZipWholeInflater();
  TZipWholeInflater(const TZipWholeInflater&) = delete;
  TZipWholeInflater& operator=(const TZipWholeInflater&) = delete;

  // True when the stream decodes to exactly `size` bytes, written to `out`.
  bool Inflate(const void* stored, std::size_t storedSize, void* out, std::size_t size);

 private:
  struct libdeflate_decompressor* FDecompressor;
};

// Raw deflation at a zlib level (-1 default, 0 to 9; anything else fails with zlib's
// stream error), fed in pieces; EZCompressionError on a negative zlib code.
class TZipDeflater {
 public:
  // `expectedSize` (the input size, when known) sizes the output once.
  explicit TZipDeflater(int zlibLevel, std::size_t expectedSize = 0);
  ~TZipDeflater();
  TZipDeflater(const TZipDeflater&) = delete;
  TZipDeflater& operator=(const TZipDeflater&) = delete;

  void Write(const void* data, std::size_t size);
  // Ends the stream and hands out everything produced (since the last Drain).
  Text Finish();
  // Ends the stream; what is left goes to Drain.
  void End();
  // Writes what was produced since the last Drain into `out` and forgets it.
  void Drain(TStream& out);

 private:
  void Run(int flush);
  struct TState;
  std::unique_ptr<TState> FState;
  Text FOutput;
  std::size_t FFill = 0;  // bytes of FOutput produced and not drained
};

// The raw deflate stream of all bytes in one pass.
Text DeflateRaw(const void* data, std::size_t size, int zlibLevel);
// The BZIP2 stream of all bytes (block size 900 k).
Text Bzip2Compress(const void* data, std::size_t size);

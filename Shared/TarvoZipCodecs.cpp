// zlib and libbz2 behind the decoder interface and the deflater.
#include "Shared/TarvoZipCodecs.h"

#include <bzlib.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
// Wraps zlib, libbz2 and libdeflate so that callers see plain byte counts of any width and one
// family of errors. For decoding, SetInput only remembers the caller's bytes; Decode hands them to
// the library in pieces, writes straight into the caller's buffer, and returns short when input
// runs out, so the caller alternates the two calls. For compression, Write collects output in a
// growing buffer that is taken by Finish, or by End followed by Drain. The whole-stream inflater
// is separate and keeps no state between calls that a caller must manage.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;  // zlib and libbz2 count in 32 bits

// Input handed piece by piece to a zlib-style stream, whose counts are 32 bits wide.
template <class Stream, class Byte>
class TPieceDecoder : public TZipDecoder {
 public:
  // Drops whatever the stream had left of the earlier input and defers the new pointer to Refill.
  // The bytes are not copied.
  void SetInput(const void* data, std::size_t size) override {
    FNext = static_cast<const Byte*>(data);
    FLeft = size;
    FStream.avail_in = 0;
  }
  // Adds the part not yet handed over to the part the stream still holds. With 1.5 GiB given, the
  // first Refill leaves 0.5 GiB in FLeft and 1 GiB in avail_in.
  std::size_t InputLeft() const override { return FLeft + FStream.avail_in; }
  bool Finished() const override { return FFinished; }

 protected:
  // Gives the stream its next piece of input once it has used up the last one.
  void Refill() {
    if (FStream.avail_in != 0 || FLeft == 0) return;
    const std::size_t piece = std::min(FLeft, kMaxPiece);
    FStream.next_in = const_cast<Byte*>(FNext);
    FStream.avail_in = static_cast<unsigned>(piece);
    FNext += piece;
    FLeft -= piece;
  }
  // Points the stream's output at the rest of `out`; returns the room given.
  std::size_t Aim(void* out, std::size_t produced, std::size_t size) {
    // The room is capped like the input, so one library call may fill only part of a large buffer;
    // the Decode loops go round again for the rest. Callers subtract avail_out from the returned
    // room to learn how much was written.
    const std::size_t room = std::min(size - produced, kMaxPiece);
    FStream.next_out = static_cast<Byte*>(out) + produced;
    FStream.avail_out = static_cast<unsigned>(room);
    return room;
  }
  void ForgetInput() {
    FNext = nullptr;
    FLeft = 0;
    FStream.avail_in = 0;
    FFinished = false;
  }

  Stream FStream{};
  // First byte not yet handed to the stream; FLeft counts from here.
  const Byte* FNext = nullptr;
  std::size_t FLeft = 0;
  bool FFinished = false;
};

class TInflater final : public TPieceDecoder<z_stream, Bytef> {
 public:
  TInflater() {
    // Negative window bits select raw deflate data, without the zlib header and checksum.
    const int rc = inflateInit2(&FStream, -MAX_WBITS);
    if (rc != Z_OK) throw EZDecompressionError(rc);
  }
  ~TInflater() override { inflateEnd(&FStream); }

  std::size_t Decode(void* out, std::size_t size) override {
    std::size_t produced = 0;
    while (produced < size && !FFinished) {
      Refill();
      const std::size_t room = Aim(out, produced, size);
      const int rc = inflate(&FStream, Z_NO_FLUSH);
      produced += room - FStream.avail_out;
      if (rc == Z_STREAM_END) {
        FFinished = true;
      } else if (rc == Z_BUF_ERROR) {
        break;  // no progress possible: the input is used up
      } else if (rc == Z_NEED_DICT) {
        throw EZDecompressionError(Z_DATA_ERROR);
      } else if (rc < 0) {
        throw EZDecompressionError(rc);
      }
    }
    return produced;
  }

  std::uint64_t TotalIn() const override { return FStream.total_in; }
  void Reset() override {
    // Keeps the allocated state, which makes reusing one inflater for many entries cheaper than
    // creating new ones.
    inflateReset(&FStream);
    ForgetInput();
  }
};

class TBzip2Decoder final : public TPieceDecoder<bz_stream, char> {
 public:
  TBzip2Decoder() { Start(); }
  ~TBzip2Decoder() override {
    if (FStarted) BZ2_bzDecompressEnd(&FStream);
  }

  std::size_t Decode(void* out, std::size_t size) override {
    std::size_t produced = 0;
    while (produced < size && !FFinished) {
      Refill();
      const std::size_t room = Aim(out, produced, size);
      const unsigned inBefore = FStream.avail_in;
      const int rc = BZ2_bzDecompress(&FStream);
      const std::size_t made = room - FStream.avail_out;
      produced += made;
      // Counted here because the library's own totals start again with each concatenated stream.
      FConsumed += inBefore - FStream.avail_in;
      if (rc == BZ_STREAM_END) {
        // Several streams may follow one another (parallel compressors write them).
        if (InputLeft() == 0) {
          FFinished = true;
        } else {
          // Restart clears the whole stream structure, so the unread input is saved first and put
          // back after it. Without this the next stream's first bytes would be lost.
          char* next = FStream.next_in;
          const unsigned left = FStream.avail_in;
          Restart();
          FStream.next_in = next;
          FStream.avail_in = left;
        }
      } else if (rc != BZ_OK) {
        FFinished = true;  // damaged: what was decoded so far is all there is
      } else if (made == 0 && inBefore == FStream.avail_in && FLeft == 0) {
        break;
      }
    }
    return produced;
  }

  std::uint64_t TotalIn() const override { return FConsumed; }
  void Reset() override {
    Restart();
    ForgetInput();
    FConsumed = 0;
  }

 private:
  void Start() {
    std::memset(&FStream, 0, sizeof FStream);
    // Failures of libbz2 are raised with zlib codes, so that callers handle a single error family.
    if (BZ2_bzDecompressInit(&FStream, 0, 0) != BZ_OK) throw EZDecompressionError(Z_MEM_ERROR);
    FStarted = true;
  }
  void Restart() {
    if (FStarted) BZ2_bzDecompressEnd(&FStream);
    // Cleared before Start, which may throw: the destructor then does not end the same stream a
    // second time.
    FStarted = false;
    Start();
  }

  bool FStarted = false;
  std::uint64_t FConsumed = 0;
};
}  // namespace

EZlibError::EZlibError(int code, TErrorKind kind) : Exception(zError(code), kind), FCode(code) {}

EZCompressionError::EZCompressionError(int code)
    : EZlibError(code, code == Z_MEM_ERROR ? TErrorKind::OutOfMemory : TErrorKind::Bug) {}

EZDecompressionError::EZDecompressionError(int code)
    : EZlibError(code, code == Z_MEM_ERROR                           ? TErrorKind::OutOfMemory
                       : code == Z_DATA_ERROR || code == Z_BUF_ERROR ? TErrorKind::Damaged
                                                                     : TErrorKind::Bug) {}

std::unique_ptr<TZipDecoder> CreateInflater() { return std::make_unique<TInflater>(); }
std::unique_ptr<TZipDecoder> CreateBzip2Decoder() { return std::make_unique<TBzip2Decoder>(); }

TZipWholeInflater::TZipWholeInflater() : FDecompressor(libdeflate_alloc_decompressor()) {
  if (!FDecompressor) throw EZDecompressionError(Z_MEM_ERROR);
}

TZipWholeInflater::~TZipWholeInflater() { libdeflate_free_decompressor(FDecompressor); }

bool TZipWholeInflater::Inflate(const void* stored, std::size_t storedSize, void* out, std::size_t size) {
  std::size_t made = 0;
  return libdeflate_deflate_decompress(FDecompressor, stored, storedSize, out, size, &made) ==
             LIBDEFLATE_SUCCESS &&
         made == size;
}

// ---- deflation ----------------------------------------------------------------------------

struct TZipDeflater::TState {
  z_stream Stream{};
};

TZipDeflater::TZipDeflater(int zlibLevel, std::size_t expectedSize) : FState(std::make_unique<TState>()) {
  const int rc = deflateInit2(&FState->Stream, zlibLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) {
    FState.reset();
    throw EZCompressionError(rc);
  }
  // deflateBound gives the worst case for this input size, which normally spares Run from growing
  // the buffer.
  if (expectedSize > 0) FOutput.resize(deflateBound(&FState->Stream, static_cast<uLong>(expectedSize)));
}

TZipDeflater::~TZipDeflater() {
  if (FState) deflateEnd(&FState->Stream);
}

// Calls deflate until it has nothing more to give for this flush mode, appending at FFill.
// FOutput.size() is the capacity in use, while only the first FFill bytes are real output.
void TZipDeflater::Run(int flush) {
  z_stream& s = FState->Stream;
  for (;;) {
    // An empty buffer starts at 64 KiB and then doubles: once more than 63 KiB are filled, it
    // becomes 128 KiB.
    if (FOutput.size() - FFill < 1024) {
      FOutput.resize(std::max<std::size_t>(FOutput.size() * 2, 64 * 1024));
    }
    const std::size_t room = std::min(FOutput.size() - FFill, kMaxPiece);
    s.next_out = reinterpret_cast<Bytef*>(FOutput.data() + FFill);
    s.avail_out = static_cast<uInt>(room);
    const int rc = deflate(&s, flush);
    FFill += room - s.avail_out;
    // Z_BUF_ERROR only means that no progress was possible, for instance when the previous call
    // filled the output exactly and nothing was pending.
    if (rc < 0 && rc != Z_BUF_ERROR) throw EZCompressionError(rc);
    // Without Z_FINISH, used-up input is not enough: a full output buffer may mean that more is
    // pending, so the loop ends only when room is left over.
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (s.avail_in == 0 && s.avail_out != 0)) return;
  }
}

// Run consumes each piece entirely before returning, so the caller may release `data` after the
// call.
void TZipDeflater::Write(const void* data, std::size_t size) {
  auto* next = static_cast<const Bytef*>(data);
  while (size > 0) {
    const std::size_t piece = std::min(size, kMaxPiece);
    FState->Stream.next_in = const_cast<Bytef*>(next);
    FState->Stream.avail_in = static_cast<uInt>(piece);
    Run(Z_NO_FLUSH);
    next += piece;
    size -= piece;
  }
}

void TZipDeflater::End() {
  FState->Stream.avail_in = 0;
  Run(Z_FINISH);
}

// The buffer is trimmed to the bytes produced and moved out. The stream has ended, so no Write may
// follow.
Text TZipDeflater::Finish() {
  End();
  FOutput.resize(FFill);
  FFill = 0;
  return std::move(FOutput);
}

// FOutput keeps its size and the next output overwrites it from the start, so regular draining
// keeps memory bounded.
void TZipDeflater::Drain(TStream& out) {
  out.WriteBuffer(FOutput.data(), static_cast<std::int64_t>(FFill));
  FFill = 0;
}

Text DeflateRaw(const void* data, std::size_t size, int zlibLevel) {
  TZipDeflater deflater(zlibLevel, size);
  deflater.Write(data, size);
  return deflater.Finish();
}

Text Bzip2Compress(const void* data, std::size_t size) {
  bz_stream stream{};
  if (BZ2_bzCompressInit(&stream, 9, 0, 0) != BZ_OK) throw EZCompressionError(Z_MEM_ERROR);
  // Room for the worst case libbz2 documents, 1% plus 600 bytes: 10000 bytes of input get 10000 +
  // 100 + 600 = 10700.
  Text output(size + size / 100 + 600, '\0');
  auto* next = static_cast<const char*>(data);
  std::size_t left = size;
  std::uint64_t written = 0;
  int rc = BZ_RUN_OK;
  do {
    if (stream.avail_in == 0 && left > 0) {
      const std::size_t piece = std::min(left, kMaxPiece);
      stream.next_in = const_cast<char*>(next);
      stream.avail_in = static_cast<unsigned>(piece);
      next += piece;
      left -= piece;
    }
    if (output.size() - written < 4096) output.resize(output.size() * 2);
    const std::size_t room = std::min<std::size_t>(output.size() - written, kMaxPiece);
    stream.next_out = output.data() + written;
    stream.avail_out = static_cast<unsigned>(room);
    // BZ_FINISH may be asked only once all input is consumed, and must then be repeated until
    // BZ_STREAM_END. The condition stays true from that point on, since both counts remain 0.
    // Empty input finishes from the first pass.
    rc = BZ2_bzCompress(&stream, left == 0 && stream.avail_in == 0 ? BZ_FINISH : BZ_RUN);
    written += room - stream.avail_out;
    if (rc < 0) {
      BZ2_bzCompressEnd(&stream);
      throw EZCompressionError(Z_DATA_ERROR);
    }
  } while (rc != BZ_STREAM_END);
  BZ2_bzCompressEnd(&stream);
  output.resize(written);
  return output;
}

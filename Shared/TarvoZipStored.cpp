// The stored bytes of an entry: held in memory, or a stretch of the archive file read through
// a window that keeps its own position.
#include <algorithm>

#include "Shared/TarvoZipFileImpl.h"

namespace {
// A read-only stream over [offset, offset + length) of a file that others read as well: every
// read moves the file to where this window stands.
class TFileWindowStream : public TStream {
 public:
  TFileWindowStream(TStream& file, std::int64_t offset, std::int64_t length)
      : FFile(file), FOffset(offset), FLength(length) {}

  std::int64_t Read(void* buffer, std::int64_t count) override {
    if (FPosition < 0 || count <= 0 || FPosition >= FLength) return 0;
    const std::int64_t wanted = std::min(count, FLength - FPosition);
    FFile.Seek(FOffset + FPosition, soBeginning);
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < wanted) {
      const std::int64_t got = FFile.Read(out + done, wanted - done);
      if (got <= 0) break;  // the file ended early: it changed since it was loaded
      done += got;
    }
    FPosition += done;
    return done;
  }
  std::int64_t Write(const void*, std::int64_t) override { throw EStreamError("Stream is read-only"); }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    FPosition = SeekedPosition(FPosition, FLength, offset, origin);
    return FPosition;
  }
  std::int64_t Size() override { return FLength; }

 private:
  TStream& FFile;
  std::int64_t FOffset;
  std::int64_t FLength;
  std::int64_t FPosition = 0;
};
}  // namespace

void TZipStoredBytes::Hold(Text bytes) {
  FBytes = std::move(bytes);
  FFile.reset();
  FOffset = FLength = 0;
}

void TZipStoredBytes::Refer(std::shared_ptr<TStream> file, std::int64_t offset, std::int64_t length) {
  FBytes.clear();
  FFile = std::move(file);
  FOffset = offset;
  FLength = length;
}

std::unique_ptr<TStream> TZipStoredBytes::Open() const {
  if (FFile) return std::make_unique<TFileWindowStream>(*FFile, FOffset, FLength);
  return std::make_unique<TByteViewStream>(FBytes);
}

void TZipStoredBytes::CopyTo(TStream& out) const {
  if (!FFile) {
    out.WriteText(FBytes);
    return;
  }
  const std::unique_ptr<TStream> in = Open();
  constexpr std::int64_t kPiece = 256 * 1024;
  Text piece(static_cast<size_t>(std::min(kPiece, std::max<std::int64_t>(FLength, 1))), '\0');
  for (std::int64_t left = FLength; left > 0;) {
    const std::int64_t got =
        in->Read(piece.data(), std::min<std::int64_t>(left, static_cast<std::int64_t>(piece.size())));
    if (got <= 0) throw EReadError("Stream read error");  // the file changed since it was loaded
    out.WriteBuffer(piece.data(), got);
    left -= got;
  }
}

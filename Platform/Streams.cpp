// Stream implementations: memory, byte view and file streams (over the current platform instance).
#include "Platform/Streams.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Messages.h"

// Measures by seeking to the end and then back to the saved position, so the answer rests on Seek
// alone and the position ends where it began. A stream that knows its size directly overrides
// this.
std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream cannot change its size"); }

// Makes one call to Read and doesn't loop: a short count raises at once, with the delivered bytes
// already in `buffer` and the position already advanced. A count of 0 or less never reaches Read.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  if (count > 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count > 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

Text TStream::ReadText(std::int64_t count) {
  Text result;
  if (count <= 0) return result;
  const std::int64_t available = Size() - Position();
  // Clamps to what is left, so that a huge `count` allocates no more than the stream holds: 100
  // asked of a 10-byte stream at position 4 makes 6 bytes. A position past the end gives a
  // negative `available`, hence an empty text.
  result.resize(static_cast<size_t>(std::max<std::int64_t>(0, std::min(count, available))));
  const std::int64_t got = Read(result.data(), static_cast<std::int64_t>(result.size()));
  // Drops the zero bytes left at the tail when Read delivers fewer than the size promised.
  result.resize(static_cast<size_t>(std::max<std::int64_t>(0, got)));
  return result;
}

// A negative `count` copies nothing and returns 0. When a later chunk fails, the exception leaves
// the earlier chunks written and both positions advanced.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) count = source.Size() - source.Position();
  constexpr std::int64_t kChunk = 1 << 16;
  char buffer[kChunk];
  std::int64_t done = 0;
  while (done < count) {
    // For 150000 bytes the chunks are 65536, 65536 and 18928.
    const std::int64_t n = std::min(kChunk, count - done);
    source.ReadBuffer(buffer, n);
    WriteBuffer(buffer, n);
    done += n;
  }
  return done;
}

// ---------------------------------------------------------------------------------------------

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const std::int64_t size = Size();
  // Seek doesn't clamp, so the position may lie before the start or past the end; both read as the
  // end of the stream, and the subtraction below stays positive.
  if (count <= 0 || FPosition < 0 || FPosition >= size) return 0;
  const std::int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  const std::int64_t end = FPosition + count;
  // A write past the end fills the gap with zero bytes: 4 bytes written at position 10 of a 6-byte
  // stream make it 14 bytes long, with bytes 6 to 9 zero. A write within the data overwrites in
  // place.
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  FPosition = SeekedPosition(FPosition, Size(), offset, origin);
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t size) {
  FData.resize(static_cast<size_t>(std::max<std::int64_t>(0, size)));
  // Shrinking pulls the position back to the new end, so that a following write doesn't grow the
  // stream again with a gap.
  FPosition = std::min(FPosition, Size());
}

Text TMemoryStream::TakeBytes() {
  Text result = std::move(FData);
  // A moved-from string holds an unspecified value; only the clear makes the stream surely empty.
  FData.clear();
  FPosition = 0;
  return result;
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const Text& fileName) {
  TFileStream file(fileName, TFileMode::OpenRead);
  const std::int64_t size = file.Size();
  // The file is read into a local text first, so a failed or short read leaves the stream's old
  // bytes and position as they were.
  Text bytes(static_cast<size_t>(size), '\0');
  file.ReadBuffer(bytes.data(), size);
  FData = std::move(bytes);
  FPosition = 0;
}

// Writes all the bytes from the first, wherever the position stands, and doesn't move it.
void TMemoryStream::SaveToFile(const Text& fileName) {
  TFileStream file(fileName, TFileMode::Create);
  file.WriteText(FData);
}

// ---------------------------------------------------------------------------------------------

std::int64_t TByteViewStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  const std::int64_t n = std::min(count, FSize - FPosition);
  std::memcpy(buffer, FData + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

// Raises even for a count of 0, though WriteBuffer with such a count returns before calling it.
std::int64_t TByteViewStream::Write(const void*, std::int64_t) { throw EStreamError("Stream is read-only"); }

std::int64_t TByteViewStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  FPosition = SeekedPosition(FPosition, FSize, offset, origin);
  return FPosition;
}

// ---------------------------------------------------------------------------------------------

TFileStream::TFileStream(const Text& fileName, TFileMode mode) : FFileName(fileName) {
  int error = 0;
  // A null result marks the failure, and only then is `error` used.
  FFile = CurrentEnv().OpenFile(fileName, mode, error);
  if (!FFile) {
    // Tested first, so in Create mode even ENODEV gets the create message. EFCreateError derives
    // from EFOpenError, so a handler of the latter catches both.
    if (mode == TFileMode::Create)
      throw EFCreateError(Format(PlatformText::CreateFile, fileName, SystemErrorText(error)), error);
    // A FIFO, a device or a socket refused for reading (the system's text would say "no device").
    if (error == ENODEV) throw EFOpenError(Format(PlatformText::OpenNotRegularFile, fileName), error);
    throw EFOpenError(Format(PlatformText::OpenFile, fileName, SystemErrorText(error)), error);
  }
}

TFileStream::~TFileStream() = default;

namespace {
// The shared exit of the failing calls below; `what` is checked at compile time to take two texts,
// the file name and the system's reason.
[[noreturn]] void RaiseFileError(TFormatString<Text, Text> what, const Text& fileName, int error) {
  throw EInOutError(Format(what, fileName, SystemErrorText(error)), error);
}
}  // namespace

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  std::int64_t done = 0;
  // Any error number raises, and the count in `done` is then lost to the caller; a short count
  // without an error is returned as it is.
  if (const int error = FFile->Read(buffer, count, done))
    RaiseFileError(PlatformText::ReadFile, FFileName, error);
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  // The file reports an error number and no partial count, so success means the whole `count`.
  // WriteBuffer on a file therefore fails with EInOutError from here, not with EWriteError.
  if (const int error = FFile->Write(buffer, count))
    RaiseFileError(PlatformText::WriteFile, FFileName, error);
  return count;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  std::int64_t position = -1;
  // Unlike the other operations, a failed seek raises nothing: it returns -1, which Position()
  // passes on and SetPosition() discards.
  return FFile->Seek(offset, whence, position) == 0 ? position : -1;
}

// Asks the file itself instead of seeking to the end and back as TStream::Size does, so a failure
// raises rather than yielding -1.
std::int64_t TFileStream::Size() {
  std::int64_t size = 0;
  if (const int error = FFile->Size(size)) RaiseFileError(PlatformText::ReadFile, FFileName, error);
  return size;
}

void TFileStream::SetSize(std::int64_t size) {
  if (const int error = FFile->SetSize(size)) RaiseFileError(PlatformText::ResizeFile, FFileName, error);
}

void TFileStream::FlushToDisk() {
  if (const int error = FFile->Sync()) RaiseFileError(PlatformText::FlushFile, FFileName, error);
}

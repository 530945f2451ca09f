// Stream implementations: memory, byte view and file streams.
#include "Platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Faults.h"

std::int64_t TStream::Size() {
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream cannot change its size"); }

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
  result.resize(static_cast<size_t>(std::max<std::int64_t>(0, std::min(count, available))));
  const std::int64_t got = Read(result.data(), static_cast<std::int64_t>(result.size()));
  result.resize(static_cast<size_t>(std::max<std::int64_t>(0, got)));
  return result;
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) count = source.Size() - source.Position();
  constexpr std::int64_t kChunk = 1 << 16;
  char buffer[kChunk];
  std::int64_t done = 0;
  while (done < count) {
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
  if (count <= 0 || FPosition < 0 || FPosition >= size) return 0;
  const std::int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0 || FPosition < 0) return 0;
  const std::int64_t end = FPosition + count;
  if (end > Size()) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = Size() + offset;
      break;
  }
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t size) {
  FData.resize(static_cast<size_t>(std::max<std::int64_t>(0, size)));
  FPosition = std::min(FPosition, Size());
}

Text TMemoryStream::TakeBytes() {
  Text result = std::move(FData);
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
  Text bytes(static_cast<size_t>(size), '\0');
  file.ReadBuffer(bytes.data(), size);
  FData = std::move(bytes);
  FPosition = 0;
}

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

std::int64_t TByteViewStream::Write(const void*, std::int64_t) { throw EStreamError("Stream is read-only"); }

std::int64_t TByteViewStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      FPosition = offset;
      break;
    case soCurrent:
      FPosition += offset;
      break;
    case soEnd:
      FPosition = FSize + offset;
      break;
  }
  return FPosition;
}

// ---------------------------------------------------------------------------------------------

TFileStream::TFileStream(const Text& fileName, TFileMode mode, int permissions) : FFileName(fileName) {
  int flags = O_CLOEXEC;
  TFaultOp op = TFaultOp::OpenFile;
  switch (mode) {
    case TFileMode::Create:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      op = TFaultOp::CreateFile;
      break;
    case TFileMode::OpenRead:
      flags |= O_RDONLY;
      break;
    case TFileMode::OpenReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (FaultInjected(op, fileName.c_str())) {
    throw EFOpenError(Format("Cannot open file \"%s\". %s", fileName, SystemErrorText(EIO)));
  }
  FHandle = ::open(fileName.c_str(), flags, static_cast<mode_t>(permissions));
  if (FHandle >= 0) {
    struct stat info {};
    if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
  }
  if (FHandle < 0) {
    const char* what = mode == TFileMode::Create ? "Cannot create file" : "Cannot open file";
    throw EFOpenError(Format("%s \"%s\". %s", what, fileName, SystemErrorText(errno)));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(FHandle, out + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  if (FaultInjected(TFaultOp::Write, FFileName.c_str())) return 0;
  std::int64_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

std::int64_t TFileStream::Size() {
  struct stat info {};
  if (::fstat(FHandle, &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0) {
    throw EWriteError(Format("Cannot change the size of \"%s\". %s", FFileName, SystemErrorText(errno)));
  }
}

void TFileStream::FlushToDisk() {
  if (FaultInjected(TFaultOp::Flush, FFileName.c_str()) || ::fdatasync(FHandle) != 0) {
    throw EWriteError(Format("Cannot flush \"%s\" to disk. %s", FFileName, SystemErrorText(errno)));
  }
}

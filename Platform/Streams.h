// Streams: an abstract byte stream with read counts and seek origins, a growable memory
// stream, a read-only view over bytes held elsewhere, and a file stream.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/Text.h"

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The position a seek moves to in a stream of `size` bytes that stands at `position`; an
// unknown origin leaves it where it is.
constexpr std::int64_t SeekedPosition(std::int64_t position, std::int64_t size, std::int64_t offset,
                                      TSeekOrigin origin) {
  switch (origin) {
    case soBeginning:
      return offset;
    case soCurrent:
      return position + offset;
    case soEnd:
      return size + offset;
  }
  return position;
}

// Errors of streams. A stream asked for what it cannot do (change its size, take a write when
// it is read-only) is the calling code's fault: a Bug, unless the class below says otherwise.
class TARVO_RUNTIME_API EStreamError : public Exception {
 public:
  explicit EStreamError(Text message, TErrorKind kind = TErrorKind::Bug, int errorCode = 0)
      : Exception(std::move(message), kind, errorCode) {}
  ~EStreamError() override;
};
// A read that must deliver an exact count delivered fewer bytes: "Stream read error". Damaged:
// the input ends before the bytes it must hold (a failed read raises EInOutError instead).
class TARVO_RUNTIME_API EReadError : public EStreamError {
 public:
  explicit EReadError(Text message) : EStreamError(std::move(message), TErrorKind::Damaged) {}
  ~EReadError() override;
};
// A write that must take all its bytes took fewer: "Stream write error". Environment: the
// place the bytes go to is full.
class TARVO_RUNTIME_API EWriteError : public EStreamError {
 public:
  explicit EWriteError(Text message) : EStreamError(std::move(message), TErrorKind::Environment) {}
  ~EWriteError() override;
};
// A file that cannot be opened or created; the message names the file and the reason, and
// `errorCode` is the system's error number. Environment.
class TARVO_RUNTIME_API EFOpenError : public EStreamError {
 public:
  EFOpenError(Text message, int errorCode)
      : EStreamError(std::move(message), TErrorKind::Environment, errorCode) {}
  ~EFOpenError() override;
};
// A file that cannot be created: the system's side (a full or refused folder), whatever the
// file's content.
class TARVO_RUNTIME_API EFCreateError : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
  ~EFCreateError() override;
};

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to `count` bytes at the position; returns how many were delivered (0 at the end
  // or for a count of 0 or less) and advances the position by that many.
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  // Writes up to `count` bytes at the position; returns how many were taken.
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position and returns the new one.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size();
  // Changes the size; streams that cannot do so raise EStreamError.
  virtual void SetSize(std::int64_t size);

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

  // Exact-count forms: raise EReadError / EWriteError when fewer bytes move.
  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  void WriteText(const Text& bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
  // Reads up to `count` bytes into a new byte string (fewer at the end of the stream).
  Text ReadText(std::int64_t count);
  // Copies `count` bytes from `source` (all from its position to its end when 0).
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// A growable stream in memory; the bytes are a Text that can be taken out without copying.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(Text bytes) : FData(std::move(bytes)) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t size) override;

  const Text& Bytes() const { return FData; }
  // Hands the bytes to the caller and leaves the stream empty at position 0.
  Text TakeBytes();
  void Clear();
  void LoadFromFile(const Text& fileName);
  void SaveToFile(const Text& fileName);

 private:
  Text FData;
  std::int64_t FPosition = 0;
};

// A read-only stream over bytes that the caller keeps alive for the stream's lifetime.
class TByteViewStream : public TStream {
 public:
  TByteViewStream(const void* data, std::int64_t size)
      : FData(static_cast<const unsigned char*>(data)), FSize(size) {}
  explicit TByteViewStream(const Text& bytes)
      : TByteViewStream(bytes.data(), static_cast<std::int64_t>(bytes.size())) {}

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return FSize; }

 private:
  const unsigned char* FData;
  std::int64_t FSize;
  std::int64_t FPosition = 0;
};

// A stream over a file of the current platform instance (Platform/Env.h). Opening raises
// EFOpenError with the file name and the reason; a read, write, size change or flush that the
// system fails raises EInOutError with the file name and the reason (a failed read is never
// taken as the end of the file).
class TFileStream : public TStream {
 public:
  TFileStream(const Text& fileName, TFileMode mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t size) override;

  // Puts the file's data on disk and waits; raises EInOutError when the system cannot.
  void FlushToDisk();
  const Text& FileName() const { return FFileName; }
  // The open file itself, for the platform layer's own operations on it.
  TEnvFile& File() { return *FFile; }

 private:
  Text FFileName;
  std::unique_ptr<TEnvFile> FFile;
};

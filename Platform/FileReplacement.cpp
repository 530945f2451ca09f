// Replacing a file through a hidden file beside it.
#include "Platform/FileReplacement.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "Platform/FileSystem.h"

namespace {
std::atomic<unsigned> gTempCounter{0};

// A hidden name beside `path` that no other writer of this process or another one uses.
Text SiblingTempName(const Text& path) {
  return ExtractFilePath(path) + "." + ExtractFileName(path) +
         Format(".%d-%u.tmp", static_cast<int>(::getpid()), gTempCounter++);
}
}  // namespace

TFileReplacement::TFileReplacement(const Text& path) : FPath(path), FTemp(SiblingTempName(path)) {
  try {
    FStream = std::make_unique<TFileStream>(FTemp, TFileMode::Create);
  } catch (const EFOpenError& error) {
    throw EFOpenError(StringReplaceAll(error.Message(), FTemp, FPath));
  }
}

TFileReplacement::~TFileReplacement() {
  FStream.reset();
  // Removed directly: cleaning up must not be one of the operations a test makes fail.
  if (!FCommitted) ::unlink(FTemp.c_str());
}

void TFileReplacement::Commit(bool flush) {
  if (flush) FStream->FlushToDisk();
  FStream.reset();
  if (!RenameFile(FTemp, FPath)) {
    throw EWriteError(Format("Cannot write file \"%s\". %s", FPath, SystemErrorText(errno)));
  }
  FCommitted = true;
}

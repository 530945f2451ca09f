// Replacing a file through a hidden file beside it.
#include "Platform/FileReplacement.h"

#include <atomic>

#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Platform/Messages.h"

namespace {
std::atomic<unsigned> gTempCounter{0};

// A hidden name beside `path` that no other writer of this process or another one uses.
Text SiblingTempName(const Text& path) {
  return ExtractFilePath(path) + "." + ExtractFileName(path) +
         Format(".%u-%u.tmp", CurrentEnv().CurrentProcessId(), gTempCounter++);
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
  if (!FCommitted) CurrentEnv().DiscardFile(FTemp);
}

void TFileReplacement::Commit(bool flush) {
  if (flush) FStream->FlushToDisk();
  FStream.reset();
  if (const int error = CurrentEnv().RenameFile(FTemp, FPath)) {
    throw EInOutError(Format(PlatformText::ReplaceFile, FPath, SystemErrorText(error)), error);
  }
  FCommitted = true;
}

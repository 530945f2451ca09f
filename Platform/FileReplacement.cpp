// Replacing a file through a hidden file beside it.
#include "Platform/FileReplacement.h"

#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Platform/Messages.h"

// Writes to a hidden file, which Commit closes and renames over the target; until a rename
// succeeds, the destructor discards it.
TFileReplacement::TFileReplacement(const Text& path) : FPath(path), FTemp(TempNameBeside(path)) {
  try {
    FStream = std::make_unique<TFileStream>(FTemp, TFileMode::Create);
  } catch (const EFOpenError& error) {
    // The stream's message names the hidden file, which the caller never chose, so the target's
    // name replaces it.
    throw EFCreateError(StringReplaceAll(error.Message(), FTemp, FPath), error.ErrorCode());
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

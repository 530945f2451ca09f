// The folder a run extracts its projects into: a fresh private folder ("run-<process>-XXXXXX")
// inside this user's private folder of the tool in the system temp folder, made when first
// asked for and removed with everything in it when the run ends (its extracted, perhaps
// decrypted, files never outlive it: a signal that ends the process removes it too). Two runs
// at the same time, or the workers of one run, never share one.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Signals.h"
#include "Platform/Text.h"

class TKPJ5WorkFolder {
 public:
  TKPJ5WorkFolder();
  // Removes the folder (Remove); a failure is told on standard error.
  ~TKPJ5WorkFolder();
  TKPJ5WorkFolder(const TKPJ5WorkFolder&) = delete;
  TKPJ5WorkFolder& operator=(const TKPJ5WorkFolder&) = delete;

  // The folder, with a trailing delimiter; made on the first call, after the folders that
  // ended processes left are swept. Raises EInOutError when it cannot be made.
  const Text& Path();
  // Deletes the folder when it was made, then the private folder when no other process uses
  // it; false when the folder could not be deleted.
  bool Remove();
  // `message` with the folder named as PrivateFolderPath(): the files a message names there
  // read the same in every run, whichever folder the run was given.
  Text StableMessage(const Text& message) const;

  // The private folder of this user inside the system temp folder, in which every run of the
  // tool makes its own working folder.
  static Text PrivateFolderPath();
  // Deletes the working folders that `process` made (a process that ended or was killed), then
  // the private folder when no other process uses it; a failure leaves them for a later sweep.
  static void RemoveFoldersOf(std::uint32_t process) noexcept;

 private:
  Text FPath;  // empty until made
  std::unique_ptr<TUrgentRemoval> FUrgentRemoval;
};

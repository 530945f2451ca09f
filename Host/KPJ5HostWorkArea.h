// The host's private working area in the system temp folder: one folder per opened project,
// removed when the project is closed, and the sweep of folders that ended processes left.
#pragma once

#include <cstdint>
#include <memory>

#include "Interfaces/KPJ5HostIntf.h"
#include "Platform/Signals.h"
#include "Platform/Text.h"

// The working area of this user, with a trailing delimiter: a private folder (mode 0700)
// created when missing. Raises EInOutError when it cannot be made private.
Text HostWorkArea();

// Deletes the project folders of the working area whose process no longer runs. Every file in
// them is first offered to `onDeleteFile` (when set); what is left is then removed.
void SweepStaleProjectFolders(const TKPJ5DeleteFileEvent& onDeleteFile);

// Removes the project folders of this process that are still in the working area (a project
// never closed, a process ending while one is open), then the area itself when it is empty.
// Called when the process ends; never raises (a failure is told on standard error).
void RemoveOwnWorkFolders() noexcept;

// A fresh working folder of one opened project, deleted with everything in it when the object
// goes. Folders of this process never collide: each gets its own sequence number.
class TKPJ5ProjectFolder {
 public:
  // Creates the folder; a stale folder of the same name is swept first. Raises EInOutError
  // when the working area or the folder cannot be created.
  explicit TKPJ5ProjectFolder(const TKPJ5DeleteFileEvent& onDeleteFile);
  ~TKPJ5ProjectFolder();
  TKPJ5ProjectFolder(const TKPJ5ProjectFolder&) = delete;
  TKPJ5ProjectFolder& operator=(const TKPJ5ProjectFolder&) = delete;

  // The folder, with a trailing delimiter.
  const Text& Path() const { return FPath; }

 private:
  Text FPath;
  // Decrypted project data may be in the folder: a signal that ends the process removes it.
  std::unique_ptr<TUrgentRemoval> FUrgentRemoval;
};

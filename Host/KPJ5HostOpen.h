// Opening projects: read the project file (every entry of an archive is read and checked),
// load its models, upgrade them with the migration scripts and, for a tender/bid project,
// write the upgraded unit models and refresh the project tree's amounts.
#pragma once

#include <memory>

#include "Host/KPJ5HostProject.h"

// Where the host finds its migration scripts: Folder + "unit/" and Folder + "bid/".
struct TKPJ5HostOptions {
  Text MigrationFolder;  // with a trailing delimiter
};

// The environment variable that names another migration folder (for tests and tryouts).
inline constexpr char MigrationFolderVariable[] = "KPJ5HOST_MIGRATIONS";
// The variable's folder when it is set, else the folder "migrations/" beside the executable,
// else that of the installation the host is in (bin/../share/kpj5/migrations/).
Text DefaultMigrationFolder();

struct TKPJ5OpenEvents {
  TKPJ5PasswordEvent OnPassword;
  TKPJ5ConfirmEvent OnConfirm;
  TKPJ5DeleteFileEvent OnDeleteFile;
};

struct TKPJ5OpenFlags {
  bool Upgrade = true;        // apply the migration scripts
  bool CheckArchive = true;   // read and check every entry's data before extracting
  bool KeepWorkFiles = true;  // keep the extracted files until the project is closed
};

// Opens a unit project (".KPJ5", ".DWR3" archive or ".RDM" model file). nullptr when the user
// cancelled the password. Raises EKPJ5Host (or the engine's error) when the file cannot be
// opened, EInOutError when the system fails (the project file cannot be read, the working
// folder cannot be used or written); nothing of the opening is left behind then. `note`
// receives the remarks.
std::unique_ptr<TKPJ5OpenedProject> OpenUnitProject(const Text& fileName, const TKPJ5OpenFlags& flags,
                                                    const TKPJ5OpenEvents& events,
                                                    const TKPJ5HostOptions& options, Text& note);

// Opens a tender/bid project (".WNX2", ".WNY2", ".WNS7", ".WNR7" or no extension), as
// OpenUnitProject. `upgraded` tells whether any of its models was upgraded.
std::unique_ptr<TKPJ5OpenedProject> OpenBidProject(const Text& fileName, const TKPJ5OpenFlags& flags,
                                                   const TKPJ5OpenEvents& events,
                                                   const TKPJ5HostOptions& options, Text& note,
                                                   bool& upgraded);

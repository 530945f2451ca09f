// The host's project object.
#include "Host/KPJ5HostProject.h"

// Copies name and kind, which outlast TakeContents; contents must not be null.
TKPJ5HostProject::TKPJ5HostProject(std::unique_ptr<TKPJ5OpenedProject> contents)
    : FFileName(contents->FileName), FKind(contents->Kind), FContents(std::move(contents)) {}

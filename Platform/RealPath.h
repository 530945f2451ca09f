// The one true name of a file: its absolute path with symbolic links and "." / ".." resolved.
#pragma once

#include "Platform/Text.h"

// The resolved full path of an existing entry, or "" when there is none (or it cannot be
// resolved).
Text RealFileName(const Text& path);

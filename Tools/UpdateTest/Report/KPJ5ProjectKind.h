// Which files a batch processes and which kind of project each is, by extension (ASCII case
// ignored). The rows stand as the project's file kinds were defined, duplicates included.
#pragma once

#include <array>

#include "Platform/Text.h"

enum class TKPJ5ProjectFileKind {
  None = -1,      // no project file
  Unit = 1,       // a unit project: ".KPJ5", ".DWR3"
  TenderBid = 2,  // a tender/bid project: ".WNX2", ".WNY2", ".WNS7", ".WNR7" (and no extension)
};

inline const std::array<Text, 6> BatchProjectExts = {".KPJ5", ".DWR3", ".WNX2", ".WNY2", ".WNS7", ".WNR7"};
inline const std::array<Text, 4> UnitProjectExts = {"", ".KPJ5", ".DWR3", ".DWR3"};
inline const std::array<Text, 6> BidProjectExts = {"", ".WNX2", ".WNY2", ".WNX2", ".WNR7", ".WNS7"};

// The kind of the project file `path`: tender/bid where both lists have its extension (none).
TKPJ5ProjectFileKind ProjectKindOf(const Text& path);
// Whether a batch processes the file (its extension is one of BatchProjectExts).
bool IsBatchProjectFile(const Text& path);
// The kind a record of the project has: tender/bid or unit.
TKPJ5ProjectFileKind RecordKindOf(const Text& path);

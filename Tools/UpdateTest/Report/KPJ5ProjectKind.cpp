// Project kinds by extension.
#include "Tools/UpdateTest/Report/KPJ5ProjectKind.h"

#include "Platform/FileSystem.h"
#include "Shared/TarvoTextUtils.h"

namespace {
// Sorts project paths into kinds by looking their extension up in the header's fixed lists.
template <size_t N>
bool InList(const Text& text, const std::array<Text, N>& rows) {
  return IndexOfText(text, rows) >= 0;
}
}  // namespace

TKPJ5ProjectFileKind ProjectKindOf(const Text& path) {
  const Text extension = ExtractFileExt(path);
  TKPJ5ProjectFileKind kind = TKPJ5ProjectFileKind::None;
  if (InList(extension, UnitProjectExts)) kind = TKPJ5ProjectFileKind::Unit;
  // Tested second so that it wins: a path without extension is in both lists and ends as
  // TenderBid.
  if (InList(extension, BidProjectExts)) kind = TKPJ5ProjectFileKind::TenderBid;
  return kind;
}

bool IsBatchProjectFile(const Text& path) { return InList(ExtractFileExt(path), BatchProjectExts); }

TKPJ5ProjectFileKind RecordKindOf(const Text& path) {
  // None becomes Unit here, since a record line is read back only with Unit or TenderBid.
  return ProjectKindOf(path) == TKPJ5ProjectFileKind::TenderBid ? TKPJ5ProjectFileKind::TenderBid
                                                                : TKPJ5ProjectFileKind::Unit;
}

// Helpers of the archive tests.
#include "archive/ArchiveTestSupport.h"

#include <algorithm>

#include "support/TestSupport.h"

ComPtr<IZipFile> LoadBytes(const Text& bytes, const Text& password) {
  ComPtr<IZipFile> archive = CreateZipFile(password);
  TMemoryStream stream(bytes);
  archive->LoadFromStream(&stream);
  return archive;
}

Text SaveBytes(IZipFile* archive) {
  TMemoryStream stream;
  archive->SaveToStream(&stream);
  return stream.TakeBytes();
}

std::vector<Text> SortedNames(IZipFile* archive) {
  std::vector<Text> names;
  for (std::int32_t i = 0; i < archive->GetCount(); ++i) names.push_back(archive->GetEntry(i)->GetFileName());
  std::sort(names.begin(), names.end());
  return names;
}

bool HavePeer(const char* program) {
  return RunCommand(Format("command -v %s >/dev/null 2>&1", Text(program))) == 0;
}

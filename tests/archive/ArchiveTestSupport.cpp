// Helpers of the archive tests.
#include "archive/ArchiveTestSupport.h"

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

bool HavePeer(const char* program) {
  return RunCommand(Format("command -v %s >/dev/null 2>&1", Text(program))) == 0;
}

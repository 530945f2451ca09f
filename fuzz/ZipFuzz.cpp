// Fuzz target of the archive library: load arbitrary bytes, read every entry, save and load
// again, extract into a scratch folder and check that nothing was written outside it.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipFileImpl.h"

namespace fs = std::filesystem;

namespace {
struct TPlayground {
  Text Root;
  Text Inside;
  Text Outside;
  TPlayground() {
    Root = TempRoot() + "fuzz-zip-" + IntToStr(::getpid()) + "/";
    Inside = Root + "inside/";
    Outside = Root + "outside/";
    fs::remove_all(Root);
    fs::create_directories(Inside);
    fs::create_directories(Outside);
    WriteFileReplacing(Outside + "sentinel", "sentinel");
  }
};

TPlayground& Playground() {
  static TPlayground playground;
  return playground;
}

// Nothing but the two folders and the sentinel may exist outside the extraction folder.
void CheckOutsideUntouched(const TPlayground& p) {
  std::size_t items = 0;
  for (const auto& item : fs::directory_iterator(p.Root)) {
    ++items;
    const Text name = item.path().filename().string();
    if (name != "inside" && name != "outside") std::abort();
  }
  std::size_t outside = 0;
  for (const auto& item : fs::directory_iterator(p.Outside)) {
    ++outside;
    if (item.path().filename() != "sentinel" || fs::file_size(item.path()) != 8) std::abort();
  }
  if (items != 2 || outside != 1) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TPlayground& playground = Playground();
  const Text bytes(reinterpret_cast<const char*>(data), size);
  const ComPtr<IZipFile> archive = CreateZipFile("pw");
  try {
    TMemoryStream stream(bytes);
    archive->LoadFromStream(&stream);
  } catch (const std::exception&) {
  }
  for (std::int32_t i = 0; i < archive->GetCount(); ++i) {
    try {
      const ComPtr<IZipFileEntry> entry = archive->GetEntry(i);
      const Text plain = entry->GetData();
      // Decoding never produces more than the declared size (stored data is what it is).
      const TZipFileEntry* own = AsZipFileEntry(entry.Get());
      if (own->Method() != 0 && plain.size() > entry->GetUncompressedSize()) std::abort();
      TestEntryData(entry.Get());
    } catch (const std::exception&) {
    }
  }
  try {
    TMemoryStream saved;
    archive->SaveToStream(&saved);
    const ComPtr<IZipFile> again = CreateZipFile("pw");
    saved.SetPosition(0);
    again->LoadFromStream(&saved);
  } catch (const std::exception&) {
  }
  try {
    archive->ExtractToFolder(playground.Inside, "");
  } catch (const std::exception&) {
  }
  CheckOutsideUntouched(playground);
  std::error_code error;
  fs::remove_all(playground.Inside, error);
  fs::create_directories(playground.Inside, error);
  return 0;
}

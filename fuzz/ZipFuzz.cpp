// Fuzz target of the archive library: load arbitrary bytes, read every entry, save and load
// again, extract into a scratch folder and check that nothing was written outside it. Runs on
// the in-memory platform instance.
#include <cstdint>
#include <cstdlib>

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipFileImpl.h"
#include "fuzz/FuzzSupport.h"

namespace {
const Text kRoot = "/fuzz/";
const Text kInside = kRoot + "inside/";
const Text kOutside = kRoot + "outside/";

// In the empty tree: the extraction folder and, beside it, a folder holding one sentinel.
void MakePlayground() {
  ForceDirectories(kInside);
  ForceDirectories(kOutside);
  WriteFileReplacing(kOutside + "sentinel", "sentinel");
}

// Nothing but the two folders and the sentinel may exist outside the extraction folder.
void CheckOutsideUntouched() {
  std::size_t items = 0;
  for (const TSearchRec& item : FindEntries(kRoot, "*", faAnyFile)) {
    if (item.Name == "." || item.Name == "..") continue;
    ++items;
    if (item.Name != "inside" && item.Name != "outside") std::abort();
  }
  std::size_t outside = 0;
  for (const TSearchRec& item : FindEntries(kOutside, "*", faAnyFile)) {
    if (item.Name == "." || item.Name == "..") continue;
    ++outside;
    if (item.Name != "sentinel" || item.Size != 8) std::abort();
  }
  std::size_t root = 0;
  for (const TSearchRec& item : FindEntries("/", "*", faAnyFile))
    root += item.Name != "." && item.Name != "..";
  if (items != 2 || outside != 1 || root != 1) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;
  MakePlayground();
  const Text bytes(reinterpret_cast<const char*>(data), size);
  const ComPtr<IZipFile> archive = CreateZipFile("pw");
  Expecting([&] {
    TMemoryStream stream(bytes);
    archive->LoadFromStream(&stream);
  });
  for (std::int32_t i = 0; i < archive->GetCount(); ++i) {
    Expecting([&] {
      const ComPtr<IZipFileEntry> entry = archive->GetEntry(i);
      const Text plain = entry->GetData();
      // Decoding never produces more than the declared size (stored data is what it is).
      const TZipFileEntry* own = AsZipFileEntry(entry.Get());
      if (own->Method() != 0 && plain.size() > entry->GetUncompressedSize()) std::abort();
      TestEntryData(entry.Get());
    });
  }
  Expecting([&] {
    TMemoryStream saved;
    archive->SaveToStream(&saved);
    const ComPtr<IZipFile> again = CreateZipFile("pw");
    saved.SetPosition(0);
    again->LoadFromStream(&saved);
  });
  Expecting([&] { archive->ExtractToFolder(kInside, ""); });
  CheckOutsideUntouched();
  return 0;
}

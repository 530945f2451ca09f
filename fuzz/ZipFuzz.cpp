// Fuzz target of the archive library: load arbitrary bytes, read every entry, save and load
// again, extract into a scratch folder and check that nothing was written outside it. Runs on
// the in-memory platform instance, with an inflate limit of the fuzzer's sizes.
#include <cstdint>
#include <cstdlib>

#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipFileImpl.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ZipPlayground.h"

using namespace ZipPlayground;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;
  Make();
  const Text bytes(reinterpret_cast<const char*>(data), size);
  const ComPtr<IZipFile> archive = Limited(CreateZipFile("pw"));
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
    const ComPtr<IZipFile> again = Limited(CreateZipFile("pw"));
    saved.SetPosition(0);
    again->LoadFromStream(&saved);
  });
  Expecting([&] { archive->ExtractToFolder(kInside, ""); });
  CheckOutsideUntouched();
  return 0;
}

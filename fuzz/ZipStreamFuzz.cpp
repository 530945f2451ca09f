// fuzz_zipstream: arbitrary bytes read as an archive file by the streaming reader
// (TZipFileReader) and written entry by entry below a scratch folder (TZipExtraction), on
// the in-memory platform instance. The reader hands out as many entries as it counted, with
// the names and sizes LoadFromFile gives them, and nothing outside the folder changes, the
// archive file included.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipReader.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ZipPlayground.h"

using namespace ZipPlayground;

namespace {
struct TEntryFacts {
  Text Name;
  std::uint32_t Size;
  bool operator==(const TEntryFacts&) const = default;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;
  const Text bytes(reinterpret_cast<const char*>(data), size);
  Make({{"archive.zip", bytes}});
  const Text archiveFile = kOutside + "archive.zip";

  // The entries as the whole archive is loaded, when it loads.
  std::vector<TEntryFacts> loaded;
  bool loads = false;
  Expecting([&] {
    const ComPtr<IZipFile> archive = Limited(CreateZipFile("pw"));
    archive->LoadFromFile(archiveFile);
    for (std::int32_t i = 0; i < archive->GetCount(); ++i) {
      const ComPtr<IZipFileEntry> entry = archive->GetEntry(i);
      loaded.push_back({entry->GetFileName(), entry->GetUncompressedSize()});
    }
    loads = true;
  });

  std::vector<TEntryFacts> streamed;
  bool streams = false;
  Expecting([&] {
    TZipFileReader reader(Limited(CreateZipFile("pw")), archiveFile);
    TZipExtraction extraction(kInside, "");
    extraction.Protect(archiveFile);
    while (const ComPtr<IZipFileEntry> entry = reader.Next()) {
      streamed.push_back({entry->GetFileName(), entry->GetUncompressedSize()});
      Expecting([&] { extraction.Extract(entry.Get()); });
    }
    if (streamed.size() != reader.Count()) std::abort();
    streams = true;
    extraction.Commit();
  });
  if (loads && streams && loaded != streamed) std::abort();
  CheckOutsideUntouched({{"archive.zip", bytes}});
  return 0;
}

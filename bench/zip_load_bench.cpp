// Load time per entry for archives of 2000 to 64000 entries: plain entries, and streamed
// entries whose data descriptors the loader has to find. Flat columns mean linear loading.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"

namespace {
// An archive of `count` small entries written by the library; streamed ones get flag bit 3
// and local sizes 0, as a writer on a pipe leaves them, and a descriptor after their data.
Text Archive(int count, bool streamed) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  for (int i = 0; i < count; ++i) {
    const Text data = Format("entry %d of the bill of quantities, with some text to deflate", i);
    archive->AddFromBuffer(Format("d%d/f%d.txt", i % 50, i), data.data(),
                           static_cast<std::int32_t>(data.size()));
  }
  TMemoryStream stream;
  archive->SaveToStream(&stream);
  Text bytes = stream.TakeBytes();
  if (!streamed) return bytes;
  // Rewrite as streamed: set bit 3, zero the local sizes and CRC, add descriptors.
  Text out;
  size_t at = 0;
  for (;;) {
    const size_t local = bytes.find("PK\x03\x04", at);
    if (local == Text::npos || local > bytes.find("PK\x01\x02")) break;
    auto u16 = [&](size_t p) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes[p]) |
                                   static_cast<unsigned char>(bytes[p + 1]) << 8);
    };
    const size_t nameLength = u16(local + 26), extraLength = u16(local + 28);
    const size_t size = u16(local + 18) | u16(local + 20) << 16;
    Text header = bytes.substr(local, 30 + nameLength + extraLength);
    const Text values = header.substr(14, 12);
    header[6] = static_cast<char>(header[6] | 8);
    header.replace(14, 12, Text(12, '\0'));
    out.append(header);
    out.append(bytes, local + header.size(), size);
    out.append("PK\x07\x08");
    out.append(values);
    at = local + header.size() + size;
  }
  out.append(bytes, bytes.find("PK\x01\x02"));
  return out;
}
}  // namespace

int main() {
  std::printf("%8s %18s %18s\n", "entries", "plain us/entry", "streamed us/entry");
  for (int count : {2000, 8000, 32000, 64000}) {
    double perEntry[2];
    for (int streamed = 0; streamed < 2; ++streamed) {
      const Text bytes = Archive(count, streamed != 0);
      double best = 1e30;
      for (int round = 0; round < 5; ++round) {
        const ComPtr<IZipFile> archive = CreateZipFile("");
        TMemoryStream stream(bytes);
        const auto start = std::chrono::steady_clock::now();
        archive->LoadFromStream(&stream);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (archive->GetCount() != count) return 1;
      }
      perEntry[streamed] = best * 1e6 / count;
    }
    std::printf("%8d %18.2f %18.2f\n", count, perEntry[0], perEntry[1]);
  }
  return 0;
}

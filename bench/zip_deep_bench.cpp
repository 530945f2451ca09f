// Extraction time per folder level for names 250 to 2000 folders deep, into the in-memory
// tree and onto the disk (a scratch folder below TMPDIR), and for the archives given as
// arguments: load, list and extract of each. Flat columns mean a deep name costs its depth.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "Platform/Env.h"
#include "Platform/MemEnv.h"
#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"

namespace {
using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Loads, lists and extracts `bytes` into `folder`; the time taken, in milliseconds. An archive
// the library refuses counts until the refusal.
double LoadListExtract(const Text& bytes, const Text& folder) {
  const auto start = TClock::now();
  try {
    const ComPtr<IZipFile> archive = CreateZipFile("");
    TMemoryStream stream(bytes);
    archive->LoadFromStream(&stream);
    std::size_t names = 0;
    for (std::int32_t i = 0; i < archive->GetCount(); ++i)
      names += archive->GetEntry(i)->GetFileName().size();
    archive->ExtractToFolder(folder, "");
    if (names == 0) std::printf("  (no names)\n");
  } catch (const std::exception&) {
  }
  return MillisecondsSince(start);
}

Text DeepArchive(int depth) {
  Text name;
  for (int i = 0; i < depth; ++i) name += "d/";
  const ComPtr<IZipFile> archive = CreateZipFile("");
  archive->AddFromBuffer(name + "f.txt", "deep", 4);
  TMemoryStream stream;
  archive->SaveToStream(&stream);
  return stream.TakeBytes();
}

// The best of three loads, lists and extractions of `bytes`, in memory and on disk (below
// `scratch`, removed after each).
std::pair<double, double> Best(const Text& bytes, const std::filesystem::path& scratch) {
  double inMemory = 1e30, onDisk = 1e30;
  for (int round = 0; round < 3; ++round) {
    TMemEnv memory(PosixEnv());
    {
      const TScopedEnv scope(memory);
      inMemory = std::min(inMemory, LoadListExtract(bytes, "/out"));
    }
    onDisk = std::min(onDisk, LoadListExtract(bytes, (scratch / "out").string()));
    std::filesystem::remove_all(scratch);
  }
  return {inMemory, onDisk};
}

Text FileBytes(const char* path) {
  TFileStream file(path, TFileMode::OpenRead);
  return file.ReadText(file.Size());
}
}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path scratch =
      std::filesystem::path(tmp ? tmp : "/tmp") / ("bench_zip_deep." + std::to_string(getpid()));
  std::printf("%8s %16s %16s\n", "depth", "memory us/level", "disk us/level");
  for (int depth : {250, 500, 1000, 2000}) {
    const auto [inMemory, onDisk] = Best(DeepArchive(depth), scratch);
    std::printf("%8d %16.2f %16.2f\n", depth, inMemory * 1000 / depth, onDisk * 1000 / depth);
  }
  for (int i = 1; i < argc; ++i) {
    const auto [inMemory, onDisk] = Best(FileBytes(argv[i]), scratch);
    std::printf("%s: %.2f ms in memory, %.2f ms on disk\n", argv[i], inMemory, onDisk);
  }
  return 0;
}

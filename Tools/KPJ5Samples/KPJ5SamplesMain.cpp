// kpj5samples FOLDER [--projects N] [--records N] [--seed S]
// Writes the demo set of sample projects (or, with --projects, a uniform benchmark set) into
// FOLDER, which must be new, empty, or written by kpj5samples before.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"

namespace {
constexpr int kExitUsage = 64;

void PrintUsage() {
  std::fprintf(
      stderr,
      "usage: kpj5samples FOLDER [--projects N] [--records N] [--seed S]\n"
      "  without --projects: the demo set, one project per outcome of an upgrade report\n"
      "  with --projects N: N unit projects of --records R generated records per table (default 100)\n");
}

bool ParseNumber(const char* text, std::uint64_t limit, std::uint64_t& value) {
  char* end = nullptr;
  if (!text || *text < '0' || *text > '9') return false;
  value = std::strtoull(text, &end, 10);
  return end && *end == '\0' && value <= limit;
}

int Run(int argc, char** argv) {
  Text folder;
  std::uint64_t projects = 0, records = 100, seed = 1;
  bool benchmark = false;
  for (int i = 1; i < argc; ++i) {
    const Text argument = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (argument == "--projects" && ParseNumber(value, 100000, projects)) {
      benchmark = true;
      ++i;
    } else if (argument == "--records" && ParseNumber(value, 1000000, records)) {
      ++i;
    } else if (argument == "--seed" && ParseNumber(value, UINT64_MAX, seed)) {
      ++i;
    } else if (folder.empty() && !argument.empty() && argument[0] != '-') {
      folder = argument;
    } else {
      PrintUsage();
      return kExitUsage;
    }
  }
  if (folder.empty()) {
    PrintUsage();
    return kExitUsage;
  }
  folder = IncludeTrailingPathDelimiter(ExpandFileName(folder));
  PrepareSampleFolder(folder);
  const std::vector<TSampleProject> written =
      benchmark ? WriteBenchmarkSet(folder, static_cast<std::int32_t>(projects),
                                    static_cast<std::int32_t>(records), seed)
                : WriteDemoSet(folder, seed);
  if (benchmark) {
    std::printf("已写入 %d 个批量工程到 %s\n", static_cast<int>(written.size()), folder.c_str());
    return 0;
  }
  std::printf("已写入 %d 个样例工程到 %s\n", static_cast<int>(written.size()), folder.c_str());
  for (const TSampleProject& project : written) {
    std::printf("  %s\n      %s\n", project.RelativePath.c_str(), project.Outcome.c_str());
    if (!project.Password.empty()) std::printf("      密码：%s\n", project.Password.c_str());
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  int code = 1;
  try {
    code = Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kpj5samples: %s\n", ErrorMessage(error).c_str());
  }
  ReleaseRDMEngines();
  return code;
}

// kpj5samples FOLDER [--projects N [--records R]] [--seed S] | --help | --version
// Writes the demo set of sample projects (or, with --projects, a uniform benchmark set) into
// FOLDER, which must be new, empty, or written by kpj5samples before. The command line and the
// exit codes are in KPJ5SamplesCommandLine.
#include <cstdio>
#include <exception>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"
#include "Tools/KPJ5Samples/KPJ5SamplesCommandLine.h"

namespace {
int Run(const TSamplesCommandLine& line) {
  const Text folder = IncludeTrailingPathDelimiter(ExpandFileName(line.Folder));
  PrepareSampleFolder(folder);
  const std::vector<TSampleProject> written =
      line.Benchmark ? WriteBenchmarkSet(folder, static_cast<std::int32_t>(line.Projects),
                                         static_cast<std::int32_t>(line.Records), line.Seed)
                     : WriteDemoSet(folder, line.Seed);
  if (line.Benchmark) {
    std::printf("已写入 %d 个批量工程到 %s\n", static_cast<int>(written.size()), folder.c_str());
    return kSamplesExitSuccess;
  }
  std::printf("已写入 %d 个样例工程到 %s\n", static_cast<int>(written.size()), folder.c_str());
  for (const TSampleProject& project : written) {
    std::printf("  %s\n      %s\n", project.RelativePath.c_str(), project.Outcome.c_str());
    if (!project.Password.empty()) std::printf("      密码：%s\n", project.Password.c_str());
  }
  return kSamplesExitSuccess;
}
}  // namespace

int main(int argc, char** argv) {
  TSamplesCommandLine line;
  try {
    line = ParseSamplesCommandLine(argc, argv);
  } catch (const ECommandLine& error) {
    std::fputs(UsageErrorLine(SamplesProgram(), error.Message()).c_str(), stderr);
    return kSamplesExitUsage;
  }
  if (line.Action != TProgramAction::Run) {
    std::fputs(ActionText(SamplesProgram(), line.Action).c_str(), stdout);
    return kSamplesExitSuccess;
  }
  int code = kSamplesExitError;
  try {
    code = Run(line);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kpj5samples: %s\n", ErrorMessage(error).c_str());
  }
  ReleaseRDMEngines();
  return code;
}

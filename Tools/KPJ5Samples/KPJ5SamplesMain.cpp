// kpj5samples FOLDER [--projects N [--records R]] [--seed S] | --help | --version
// Writes the demo set of sample projects (or, with --projects, a uniform benchmark set) into
// FOLDER, which must be new, empty, or written by kpj5samples before. Exit codes: 0 written,
// 1 an error (its message on standard error), 64 a wrong command line (named, then the usage).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"

namespace {
constexpr int kExitUsage = 64;
// Both upper bounds fit in a signed 32-bit integer, so the casts in Run lose nothing; a larger
// bound would need a wider parameter in WriteBenchmarkSet as well.
constexpr std::uint64_t kMostProjects = 100000;
constexpr std::uint64_t kMostRecords = 1000000;

// The ranges and defaults in this text are typed by hand; they must change together with the two
// constants above and the initial values in TCommandLine.
constexpr char kUsage[] =
    "usage: kpj5samples FOLDER [--seed S]\n"
    "       kpj5samples FOLDER --projects N [--records R] [--seed S]\n"
    "       kpj5samples --help | --version\n"
    "  FOLDER         a folder that is new, empty, or written by kpj5samples before\n"
    "  without --projects: the demo set, one project per outcome of an upgrade report\n"
    "  --projects N   a benchmark set of N unit projects (0 to 100000) instead\n"
    "  --records R    R generated records per dictionary table of each benchmark project\n"
    "                 (0 to 1000000, default 100; 10000 and 100000 are realistic sizes)\n"
    "  --seed S       the seed of every generated value (default 1): the same seed, the same bytes\n";

// A wrong command line: what is wrong, for the message before the usage.
struct TUsageError {
  Text Message;
};

// `value` is null when the option was the last argument. Both ends of the range are accepted, and
// a bad value raises TUsageError with the option and its range in the message.
std::uint64_t NumberAfter(const Text& option, const char* value, std::uint64_t low, std::uint64_t high) {
  if (!value) throw TUsageError{Format("%s needs a value", option)};
  char* end = nullptr;
  errno = 0;
  // strtoull by itself skips leading spaces and accepts a sign, turning "-1" into a huge number.
  // Unless the first character is a digit it isn't called, `end` stays null and the next test
  // refuses the value.
  const std::uint64_t number = *value >= '0' && *value <= '9' ? std::strtoull(value, &end, 10) : 0;
  // On overflow strtoull returns the largest value, which the range test would let through for
  // --seed, so errno is checked too. "12x" stops at the "x" and is refused.
  if (!end || *end != '\0' || errno == ERANGE || number < low || number > high) {
    throw TUsageError{Format("%s takes a number from %llu to %llu, not \"%s\"", option,
                             static_cast<unsigned long long>(low), static_cast<unsigned long long>(high),
                             Text(value))};
  }
  return number;
}

// RecordsGiven tells an explicit "--records 100" from the default of 100, which Parse needs to
// refuse --records without --projects.
struct TCommandLine {
  Text Folder;
  bool Help = false;
  bool Version = false;
  bool Benchmark = false;
  bool RecordsGiven = false;
  std::uint64_t Projects = 0, Records = 100, Seed = 1;
};

TCommandLine Parse(int argc, char** argv) {
  TCommandLine line;
  for (int i = 1; i < argc; ++i) {
    const Text argument = argv[i];
    // A look ahead that consumes nothing; the branches that use the value skip it with their own
    // ++i.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (argument == "--help" || argument == "-h") {
      // The loop goes on after --help, so a wrong argument later in the line still ends in a usage
      // error.
      line.Help = true;
    } else if (argument == "--version") {
      line.Version = true;
    } else if (argument == "--projects") {
      line.Projects = NumberAfter(argument, value, 0, kMostProjects);
      line.Benchmark = true;
      ++i;
    } else if (argument == "--records") {
      line.Records = NumberAfter(argument, value, 0, kMostRecords);
      line.RecordsGiven = true;
      ++i;
    } else if (argument == "--seed") {
      line.Seed = NumberAfter(argument, value, 0, UINT64_MAX);
      ++i;
    } else if (!argument.empty() && argument[0] == '-') {
      throw TUsageError{Format("unknown option \"%s\"", argument)};
    } else if (!line.Folder.empty()) {
      throw TUsageError{Format("one folder only: \"%s\" and \"%s\"", line.Folder, argument)};
    } else if (argument.empty()) {
      // Refusing an empty name lets an empty Folder mean "none given yet", both in the test above
      // and after the loop.
      throw TUsageError{"the folder is an empty text"};
    } else {
      line.Folder = argument;
    }
  }
  // Help and version need no folder, so they leave before the checks for completeness.
  if (line.Help || line.Version) return line;
  if (line.Folder.empty()) throw TUsageError{"no folder given"};
  // Tested after the loop so that --records may stand before --projects.
  if (line.RecordsGiven && !line.Benchmark)
    throw TUsageError{"--records is for benchmark sets: give --projects too"};
  return line;
}

int Run(const TCommandLine& line) {
  const Text folder = IncludeTrailingPathDelimiter(ExpandFileName(line.Folder));
  // Has to come before the writing; when it raises, no sample is written and main returns 1.
  PrepareSampleFolder(folder);
  const std::vector<TSampleProject> written =
      line.Benchmark ? WriteBenchmarkSet(folder, static_cast<std::int32_t>(line.Projects),
                                         static_cast<std::int32_t>(line.Records), line.Seed)
                     : WriteDemoSet(folder, line.Seed);
  if (line.Benchmark) {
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
  TCommandLine line;
  try {
    line = Parse(argc, argv);
  } catch (const TUsageError& error) {
    std::fprintf(stderr, "kpj5samples: %s\n%s", error.Message.c_str(), kUsage);
    return kExitUsage;
  }
  if (line.Help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (line.Version) {
    std::printf("kpj5samples %s\n", KPJ5_VERSION);
    return 0;
  }
  // Stays 1 when Run throws, since the assignment is then never reached.
  int code = 1;
  try {
    code = Run(line);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kpj5samples: %s\n", ErrorMessage(error).c_str());
  }
  // Reached after a successful run and after a caught error alike; the earlier returns happen
  // before Run has started.
  ReleaseRDMEngines();
  return code;
}

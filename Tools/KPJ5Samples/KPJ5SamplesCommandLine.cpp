// kpj5samples' command line: its table, from which the help, the man page and the completion
// are written, and the reading of what it asks for.
#include "Tools/KPJ5Samples/KPJ5SamplesCommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace {
// The program's messages of a wrong command line (the unit's own are in TarvoCommandLine.h).
constexpr char SBadNumber[] = "“%s” 的值 “%s” 无效：应为 %llu 到 %llu 的整数";
constexpr char SOneFolder[] = "只能给出一个文件夹，“%s” 是多余的";
constexpr char SEmptyFolder[] = "文件夹名不能为空";
constexpr char SNoFolder[] = "缺少参数 FOLDER";
constexpr char SRecordsAlone[] = "--records 只用于批量工程集：请同时给出 --projects";

// Both limits lie well below the largest 32-bit signed integer, which the narrowing casts to
// std::int32_t in the program's Run rely on. The help texts in kOptions spell the same limits out
// by hand, so a change here has to be made there too.
constexpr std::uint64_t kMostProjects = 100000;
constexpr std::uint64_t kMostRecords = 1000000;

// These values are the Key fields of kOptions and the cases of the switch in
// ParseSamplesCommandLine; a new option needs an entry in all three places.
enum TSamplesOption { kProjects, kRecords, kSeed };

const char* const kSynopsis[] = {
    "FOLDER [--seed S]",
    "FOLDER --projects N [--records R] [--seed S]",
    "--help | --version",
};

const TTermDef kOperands[] = {
    {"FOLDER",
     "新建的、空的或 kpj5samples 写过的文件夹；不给 --projects 时写入演示工程："
     "升级报告的每一种结果各有一个工程"},
};

const TOptionDef kOptions[] = {
    {.Name = "--projects",
     .Value = "N",
     .Help = "改为写入 N 个单位工程的批量工程集（0 到 100000）",
     .Key = kProjects},
    {.Name = "--records",
     .Value = "R",
     .Help = "批量工程每张字典表生成 R 条记录（0 到 1000000，默认 100；10000 和 100000 是实际的规模）",
     .Key = kRecords},
    {.Name = "--seed",
     .Value = "S",
     .Help = "所有生成值的种子（默认 1）：种子相同，写出的字节相同",
     .Key = kSeed},
};

const TExitStatusDef kExitStatus[] = {
    {kSamplesExitSuccess, "已写入"},
    {kSamplesExitError, "出错（原因在标准错误上）"},
    {kSamplesExitUsage, "命令行有误"},
};

const TTermDef kFiles[] = {
    {"FOLDER/kpj5samples.manifest",
     "列出 kpj5samples 写入的每个文件和文件夹；再次写入同一文件夹时"
     "只删除其中列出的文件，用户加入的文件保留"},
};

const TProgramDef kTable = {
    .Name = "kpj5samples",
    .Version = KPJ5_VERSION,
    .Date = KPJ5_RELEASE_DATE,
    .Summary = "写入演示用的样例工程和批量测试用的工程集",
    .Synopsis = kSynopsis,
    .Description =
        "kpj5samples 用本项目的压缩库和数据引擎写出样例工程文件，如同定价软件的旧版本\n"
        "（数据版本 1 和 2，另有一个版本 4 的工程）写出的那样。\n\n"
        "不给 --projects 时写入演示工程集：各个工程合起来展示升级报告可能有的每一种结果，\n"
        "受密码保护的样例工程的密码随工程列表一起输出。给出 --projects N 时写入 N 个\n"
        "单位工程的批量工程集，每张字典表有 R 条生成的记录。\n\n"
        "种子相同时写出的字节完全相同：压缩项和数据模型带固定的时间，所有生成值都来自种子。\n\n"
        "FOLDER 已有内容而又没有 kpj5samples.manifest 时，不写入任何文件。",
    .Operands = kOperands,
    .Options = kOptions,
    .OperandCompletion = TCompletion::Folder,
    .ExitStatus = kExitStatus,
    .Files = kFiles,
    .SeeAlso = "kpj5host(1), tarvozip(1)",
};

// Reads the option's value as a decimal number within low and high, both included. The first
// character must be a digit, because strtoull alone would skip leading spaces and accept a sign,
// turning "-1" into a huge number instead of refusing it.
std::uint64_t Number(const TArgument& argument, std::uint64_t low, std::uint64_t high) {
  const Text value(argument.Value);
  char* end = nullptr;
  // strtoull reports overflow only through errno and does not clear it on success. The returned
  // value alone cannot tell, since the maximum it gives on overflow is also a valid seed.
  errno = 0;
  const std::uint64_t number =
      !value.empty() && value[0] >= '0' && value[0] <= '9' ? std::strtoull(value.c_str(), &end, 10) : 0;
  // When the first character is no digit, strtoull is not called and end stays null, which covers
  // the empty value and "-1". For "12x" end stops at the "x", so trailing characters are refused
  // as well.
  if (!end || *end != '\0' || errno == ERANGE || number < low || number > high) {
    throw ECommandLine(Format(SBadNumber, Text(argument.Option->Name), value,
                              static_cast<unsigned long long>(low), static_cast<unsigned long long>(high)));
  }
  return number;
}

}  // namespace

const TProgramDef& SamplesProgram() { return kTable; }

// Turns the generic parse result into the program's settings. Checks that depend on several
// arguments wait until the loop is done, so options and the folder may come in any order.
TSamplesCommandLine ParseSamplesCommandLine(int argc, char** argv) {
  const TParsedCommandLine parsed = ParseCommandLine(kTable, argc, argv);
  TSamplesCommandLine line;
  line.Action = parsed.Action;
  // Help and version return here, before the folder is required, so that they work without any
  // other argument.
  if (line.Action != TProgramAction::Run) return line;
  for (const TArgument& argument : parsed.Arguments) {
    if (!argument.Option) {
      // A non-empty Folder doubles as the mark that one was already given. This is why an empty
      // name is refused below: it would go unnoticed and let a second folder through.
      if (!line.Folder.empty()) {
        throw ECommandLine(Format(SOneFolder, Text(argument.Value)));
      }
      if (argument.Value.empty()) throw ECommandLine(SEmptyFolder);
      line.Folder = argument.Value;
      continue;
    }
    switch (argument.Option->Key) {
      case kProjects:
        line.Projects = Number(argument, 0, kMostProjects);
        // Kept apart from Projects because 0 is an accepted count: "--projects 0" still asks for a
        // benchmark set, not for the demo set.
        line.Benchmark = true;
        break;
      case kRecords:
        line.Records = Number(argument, 0, kMostRecords);
        // Records already holds 100 by default, so its value cannot show whether the option was
        // given; the check after the loop needs this flag.
        line.RecordsGiven = true;
        break;
      case kSeed:
        line.Seed = Number(argument, 0, UINT64_MAX);
        break;
    }
  }
  if (line.Folder.empty()) throw ECommandLine(SNoFolder);
  if (line.RecordsGiven && !line.Benchmark) throw ECommandLine(SRecordsAlone);
  return line;
}

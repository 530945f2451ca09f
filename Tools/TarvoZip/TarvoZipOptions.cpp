// Parsing tarvozip's command line: a command, then options (each with its value) and the
// command's arguments in any order; "--" ends the options. Its table is the source of the help,
// the man page and the completion.
#include "Tools/TarvoZip/TarvoZipOptions.h"

#include <cstdlib>

#include "Common/KPJ5EncryptUtils.h"
#include "Tools/TarvoZip/TarvoZipExitCodes.h"

#ifndef TARVOZIP_VERSION
// Used only when the build does not define the version itself.
#define TARVOZIP_VERSION "1.0.0"
#endif
#ifndef TARVOZIP_RELEASE_DATE
#define TARVOZIP_RELEASE_DATE ""
#endif

namespace {
// The program's messages of a wrong command line (the unit's own are in TarvoCommandLine.h).
constexpr char SHexOddLength[] = "“--passphrase-hex” 的值须为偶数个十六进制数字";
constexpr char SHexNotHex[] = "“--passphrase-hex” 的值只能含十六进制数字";
constexpr char SBadLevel[] = "“--level” 的值 “%s” 无效：应为 0 到 12 的压缩级别代码";
constexpr char SBadRatio[] = "“--min-inflate-ratio” 的值 “%s” 无效：应为 0 到 1 之间的数";
constexpr char SOnePassphrase[] = "只能给出一个密码选项，“%s” 是多余的";
constexpr char SMissingArgument[] = "%s 命令缺少参数 %s";
constexpr char SExtraArgument[] = "多余的参数 “%s”";

// Each value is the Key of one entry in kOptions and selects the case in TakeOption.
enum TZipOption {
  kPassphrase,
  kPassphraseHex,
  kProjectPassword,
  kMinInflateRatio,
  kMask,
  kLevel,
  kComment,
  kPrefixFile
};

const char* const kSynopsis[] = {
    "list    [密码] ARCHIVE",
    "test    [密码] [--min-inflate-ratio R] ARCHIVE",
    "extract [密码] [--min-inflate-ratio R] [--mask MASK]\n"
    "        ARCHIVE FOLDER",
    "create  [密码] [--level CODE] [--comment TEXT]\n"
    "        [--prefix-file FILE] ARCHIVE PATH...",
    "--help | --version",
};

const TTermDef kCommands[] = {
    {"list",
     "每项一行，以制表符分隔：名称、原始大小、压缩后大小、压缩方法、是否加密（0 或 1）、"
     "CRC-32（8 位十六进制）、日期时间（YYYY-MM-DD HH:MM:SS）、外部属性（8 位十六进制）"},
    {"test", "读出每一项并做全部检查；全部通过时不输出任何内容"},
    {"extract",
     "把路径与 MASK 匹配的项（默认全部）解压到 FOLDER 之下；含 “..” 的名称、路径上的"
     "符号链接和会覆盖压缩文件本身的项被跳过，并在标准错误上指出"},
    {"create",
     "用给出的文件和目录（连同其中的一切）新建 ARCHIVE；项名为相对当前目录的路径，"
     "去掉 “..”；大小、位置或项数超出 32 位记录时写 Zip64 记录；两项同名时不写压缩文件"},
};

const TTermDef kOperands[] = {
    {"密码", "--passphrase TEXT、--passphrase-hex HEX 或 --project-password TEXT，至多一个"},
    {"ARCHIVE", "压缩文件"},
    {"FOLDER", "解压到的目录"},
    {"PATH", "要压缩的文件或目录"},
};

// The commands that read entry data, separated by a space. The list command is left out because it
// prints only what the archive's records say and decompresses nothing.
constexpr const char* kReadCommands = "test extract";

const TOptionDef kOptions[] = {
    {.Name = "--passphrase",
     .Value = "TEXT",
     .Help = "压缩文件的密码",
     .Key = kPassphrase,
     .EmptyValue = true},
    {.Name = "--passphrase-hex",
     .Value = "HEX",
     .Help = "以十六进制给出的密码字节",
     .Key = kPassphraseHex,
     .EmptyValue = true},
    {.Name = "--project-password",
     .Value = "TEXT",
     .Help = "工程密码，按宿主程序的方式转换为压缩文件的密码",
     .Key = kProjectPassword,
     .EmptyValue = true},
    {.Name = "--min-inflate-ratio",
     .Value = "R",
     .Help = "一项解压超过 16 MiB 后，已读压缩数据不足解压数据的 R 倍时拒绝该项"
             "（默认 0.005，即最多解压为 200 倍；0 表示不限制）",
     .Key = kMinInflateRatio,
     .Commands = kReadCommands,
     .EmptyValue = true},
    {.Name = "--mask",
     .Value = "MASK",
     .Help = "通配符 * 和 ?，与整个路径比较，不区分大小写",
     .Key = kMask,
     .Commands = "extract",
     .EmptyValue = true},
    {.Name = "--level",
     .Value = "CODE",
     .Help = "压缩级别代码 0 到 12（默认 2，即 zlib 的默认级别）",
     .Key = kLevel,
     .Commands = "create",
     .Completion = TCompletion::Choice,
     .Choices = "0 1 2 3 4 5 6 7 8 9 10 11 12",
     .EmptyValue = true},
    {.Name = "--comment",
     .Value = "TEXT",
     .Help = "压缩文件的注释",
     .Key = kComment,
     .Commands = "create",
     .EmptyValue = true},
    {.Name = "--prefix-file",
     .Value = "FILE",
     .Help = "写在压缩文件开头的前缀块的内容",
     .Key = kPrefixFile,
     .Commands = "create",
     .Completion = TCompletion::File,
     .EmptyValue = true},
};

// Converts the exit code table into the type the program table takes, so that the codes and their
// meanings are kept in one place. It must stay above kTable: objects of one file are initialised
// in the order of their definition, and kTable refers to this vector.
const std::vector<TExitStatusDef> kExitStatus = [] {
  std::vector<TExitStatusDef> statuses;
  for (const TExitCodeMeaning& code : kExitCodes) statuses.push_back({code.Code, code.Meaning});
  return statuses;
}();

const TProgramDef kTable = {
    .Name = "tarvozip",
    .Version = TARVOZIP_VERSION,
    .Date = TARVOZIP_RELEASE_DATE,
    .Summary = "用本项目的压缩库列出、检查、解压和新建压缩文件",
    .Synopsis = kSynopsis,
    .Description =
        "tarvozip 边读边写地处理压缩文件，无论压缩文件多大，占用的内存都不变。\n"
        "先写命令，其后的选项（各带其值）和命令的参数次序不限；“--” 之后的参数都不是选项。\n\n"
        "加密的项需要密码：--passphrase 直接给出，--passphrase-hex 以十六进制给出，\n"
        "--project-password 给出定价软件的工程密码，按宿主程序的方式转换后使用。\n\n"
        "所有消息都写到标准错误，以 “tarvozip: ” 开头。",
    .Commands = kCommands,
    .Operands = kOperands,
    .Options = kOptions,
    .OperandCompletion = TCompletion::File,
    .ExitStatus = kExitStatus,
    .SeeAlso = "unzip(1), zip(1), kpj5host(1)",
};

// The bytes of a hexadecimal text; the message never shows the value (it is a secret).
TSecretText DecodeHex(std::string_view hex) {
  // Checked before the loop, which reads digits in pairs and would otherwise reach past the last
  // one. An empty value passes and gives an empty passphrase.
  if (hex.size() % 2 != 0) throw TUsageError{SHexOddLength};
  TSecretText bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigitValue(hex[i]);
    const int low = HexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) throw TUsageError{SHexNotHex};
    // The first digit of a pair is the upper half of the byte: "4b" gives 4 << 4 | 11, which is
    // 75.
    bytes.Append(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

// Accepts a whole number from 0 to 12. No errno check is needed, since strtol clamps an
// overflowing value to the limits of long, which the range test refuses.
int ParseLevel(const Text& value) {
  char* end = nullptr;
  const long level = std::strtol(value.c_str(), &end, 10);
  // The test for an empty value is needed because strtol then returns 0 with end at the
  // terminator, which would pass as level 0.
  if (value.empty() || *end != '\0' || level < 0 || level > 12) throw TUsageError{Format(SBadLevel, value)};
  return static_cast<int>(level);
}

double ParseRatio(const Text& value) {
  char* end = nullptr;
  const double ratio = std::strtod(value.c_str(), &end);
  // The range is tested in the negated form so that "nan", which strtod accepts, is refused: every
  // comparison with it is false, and ratio < 0 || ratio > 1 would let it through.
  if (value.empty() || *end != '\0' || !(ratio >= 0 && ratio <= 1))
    throw TUsageError{Format(SBadRatio, value)};
  return ratio;
}

// `value` views the argument itself, so that a passphrase is copied into a secret text only.
void TakeOption(TOptions& options, const TOptionDef& option, std::string_view value) {
  switch (option.Key) {
    case kPassphrase:
    case kPassphraseHex:
    case kProjectPassword:
      // One flag serves the three passphrase options, so a second one is refused whichever of them
      // it is. The message names the option and leaves out its value.
      if (options.HasPassphrase) throw TUsageError{Format(SOnePassphrase, Text(option.Name))};
      // Set even when the value is empty. ArchiveFor installs the handler that reports a missing
      // passphrase only while this flag is false.
      options.HasPassphrase = true;
      if (option.Key == kPassphrase) {
        options.Passphrase.Assign(value);
      } else if (option.Key == kPassphraseHex) {
        options.Passphrase = DecodeHex(value);
      } else {
        // The project password is converted the way the host program does it, so the archive
        // receives the derived passphrase, not the typed text.
        options.Passphrase = TKPJ5EncryptUtils::EncryptPassword(TSecretText(value));
      }
      break;
    case kMask:
      options.Mask = value;
      break;
    case kLevel:
      // Without this option Level stays -1, and Create then leaves the library's own level
      // untouched.
      options.Level = ParseLevel(Text(value));
      break;
    case kComment:
      // Tells an empty comment that was asked for from no comment at all; Create sets the comment
      // only when this is true.
      options.HasComment = true;
      options.Comment = value;
      break;
    case kPrefixFile:
      options.PrefixFile = value;
      break;
    case kMinInflateRatio:
      options.HasInflateLimit = true;
      // Only the ratio is filled in. ArchiveFor copies it into the limit it gets from the library,
      // so the other parts of that limit keep the library's values.
      options.InflateLimit.MinRatio = ParseRatio(Text(value));
      break;
  }
}

// The arguments a command needs, by name, and whether more may follow the last one.
void CheckArguments(const TOptions& options) {
  const bool extract = options.Command == "extract";
  const bool create = options.Command == "create";
  // The position in this list matches the position in options.Arguments; list and test both fall
  // to the last case and take the archive alone.
  const std::vector<const char*> names = extract  ? std::vector<const char*>{"ARCHIVE", "FOLDER"}
                                         : create ? std::vector<const char*>{"ARCHIVE", "PATH"}
                                                  : std::vector<const char*>{"ARCHIVE"};
  const size_t count = options.Arguments.size();
  // The number of arguments given is also the index of the first missing name: "extract a.zip" has
  // one argument, so names[1], FOLDER, is reported.
  if (count < names.size()) throw TUsageError{Format(SMissingArgument, options.Command, Text(names[count]))};
  // Only create may go on past its named arguments, because it takes any number of paths. For the
  // others, the first surplus argument is the one reported.
  if (!create && count > names.size())
    throw TUsageError{Format(SExtraArgument, options.Arguments[names.size()])};
}

TOptions Parse(int argc, char** argv) {
  const TParsedCommandLine parsed = ParseCommandLine(kTable, argc, argv);
  TOptions options;
  // Help and version return before CheckArguments, which would otherwise demand a command's
  // arguments.
  if (parsed.Action != TProgramAction::Run) {
    options.Action =
        parsed.Action == TProgramAction::Help ? TOptions::TAction::Help : TOptions::TAction::Version;
    return options;
  }
  options.Command = parsed.Command;
  for (const TArgument& argument : parsed.Arguments) {
    // An argument without an option is a plain one; these keep their order, since the commands
    // pick them by index, with the archive at 0.
    if (argument.Option) {
      TakeOption(options, *argument.Option, argument.Value);
    } else {
      options.Arguments.emplace_back(argument.Value);
    }
  }
  // Runs after the loop because the number of plain arguments is known only then.
  CheckArguments(options);
  return options;
}
}  // namespace

const TProgramDef& TarvoZipProgram() { return kTable; }

Text HelpText() { return ::HelpText(kTable); }

Text VersionText() { return VersionLine(kTable); }

TOptions ParseArguments(int argc, char** argv) {
  // Errors of the shared parser and those raised in this file leave as one type with the same
  // wrapping, so main needs a single handler. A throw inside one handler is not caught by the
  // next, so no message is wrapped twice.
  try {
    return Parse(argc, argv);
  } catch (const ECommandLine& error) {
    throw TUsageError{UsageErrorText(kTable, error.Message())};
  } catch (const TUsageError& error) {
    throw TUsageError{UsageErrorText(kTable, error.Message)};
  }
}

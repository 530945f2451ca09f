// Parsing tarvozip's command line: a command, then options (each with its value) and the
// command's arguments in any order; "--" ends the options.
#include "Tools/TarvoZip/TarvoZipOptions.h"

#include <cstdlib>

#include "Common/KPJ5EncryptUtils.h"

#ifndef TARVOZIP_VERSION
// A fallback for builds that don't define the version. It must be a string literal, because
// VersionText joins it to its neighbours by literal concatenation.
#define TARVOZIP_VERSION "1.0.0"
#endif

// Printed alone after a usage error and as the head of HelpText. The extern declaration in the
// header gives this const array external linkage, which the tool's main file needs.
const char kUsage[] =
    "用法：tarvozip list    [密码] ARCHIVE\n"
    "      tarvozip test    [密码] [--min-inflate-ratio R] ARCHIVE\n"
    "      tarvozip extract [密码] [--min-inflate-ratio R] [--mask MASK] ARCHIVE FOLDER\n"
    "      tarvozip create  [密码] [--level CODE] [--comment TEXT] [--prefix-file FILE] ARCHIVE PATH...\n"
    "      tarvozip --help | --version\n"
    "密码：--passphrase TEXT | --passphrase-hex HEX | --project-password TEXT\n";

// The limits and defaults named here repeat those in the parsing code, such as 0 to 12 in
// ParseLevel, and have to be kept in step with it.
Text HelpText() {
  return Text(kUsage) +
         "\n"
         "命令：\n"
         "  list     每项一行，以制表符分隔：名称、原始大小、压缩后大小、压缩方法、是否加密（0 或 1）、\n"
         "           CRC-32（8 位十六进制）、日期时间（YYYY-MM-DD HH:MM:SS）、外部属性（8 位十六进制）\n"
         "  test     读出每一项并做全部检查；全部通过时不输出任何内容\n"
         "  extract  把路径与 MASK 匹配的项（默认全部）解压到 FOLDER 之下；含 “..” 的名称、路径上的\n"
         "           符号链接和会覆盖压缩文件本身的项被跳过，并在标准错误上指出\n"
         "  create   用给出的文件和目录（连同其中的一切）新建 ARCHIVE；项名为相对当前目录的路径，\n"
         "           去掉 “..”；大小、位置或项数超出 32 位记录时写 Zip64 记录；两项同名时不写压缩文件\n"
         "\n"
         "选项：\n"
         "  --passphrase TEXT        压缩文件的密码\n"
         "  --passphrase-hex HEX     以十六进制给出的密码字节\n"
         "  --project-password TEXT  工程密码，按宿主程序的方式转换为压缩文件的密码\n"
         "  --min-inflate-ratio R    一项解压超过 16 MiB 后，已读压缩数据不足解压数据的 R 倍时拒绝该项\n"
         "                           （默认 0.005，即最多解压为 200 倍；0 表示不限制）\n"
         "  --mask MASK              通配符 * 和 ?，与整个路径比较，不区分大小写\n"
         "  --level CODE             压缩级别代码 0 到 12（默认 2，即 zlib 的默认级别）\n"
         "  --comment TEXT           压缩文件的注释\n"
         "  --prefix-file FILE       写在压缩文件开头的前缀块的内容\n"
         "  --help                   显示本说明\n"
         "  --version                显示版本\n"
         "\n"
         "退出状态：0 成功；1 压缩文件或文件出错，或有项因安全原因被跳过；2 命令行有误\n";
}

Text VersionText() { return "tarvozip " TARVOZIP_VERSION "\n"; }

namespace {
// Returns -1 for anything that isn't a hexadecimal digit, as 0 is a valid result. For example 'b'
// gives 98 - 97 + 10 = 11.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a hexadecimal text; the message never shows the value (it is a secret).
TSecretText DecodeHex(std::string_view hex) {
  // The even length guarantees that hex[i + 1] exists in each round of the loop. An empty text
  // passes and gives an empty passphrase.
  if (hex.size() % 2 != 0) throw TUsageError{"“--passphrase-hex” 的值须为偶数个十六进制数字"};
  TSecretText bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) throw TUsageError{"“--passphrase-hex” 的值只能含十六进制数字"};
    // The first digit of a pair is the high half: "4f" gives 4 << 4 | 15 = 79.
    bytes.Append(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

int ParseLevel(const Text& value) {
  char* end = nullptr;
  const long level = std::strtol(value.c_str(), &end, 10);
  // An empty value needs its own test: strtol would return 0 with `end` on the terminator, which
  // looks like a valid level 0. Numbers too large for a long are clamped by strtol and then fail
  // the upper bound.
  if (value.empty() || *end != '\0' || level < 0 || level > 12)
    throw TUsageError{Format("“--level” 的值 “%s” 无效：应为 0 到 12 的压缩级别代码", value)};
  return static_cast<int>(level);
}

double ParseRatio(const Text& value) {
  char* end = nullptr;
  const double ratio = std::strtod(value.c_str(), &end);
  // Written as a negated range because strtod accepts "nan": each comparison with NaN is false, so
  // this form refuses it, while `ratio < 0 || ratio > 1` would let it in.
  if (value.empty() || *end != '\0' || !(ratio >= 0 && ratio <= 1))
    throw TUsageError{Format("“--min-inflate-ratio” 的值 “%s” 无效：应为 0 到 1 之间的数", value)};
  return ratio;
}

// The options each command takes (the passphrase options go with every one).
bool TakesOption(const Text& command, const Text& option) {
  // This table is the one place that ties options to commands; IsKnownOption and ParseArguments
  // both ask it. A new option needs a line here and a branch in TakeOption.
  if (option == "--passphrase" || option == "--passphrase-hex" || option == "--project-password") return true;
  if (option == "--min-inflate-ratio") return command == "test" || command == "extract";
  if (option == "--mask") return command == "extract";
  if (option == "--level" || option == "--comment" || option == "--prefix-file") return command == "create";
  return false;
}

// Known means that at least one command takes the option. This lets ParseArguments tell a misspelt
// option from a misplaced one: "--mask" with list is known but not allowed there. A new command
// must be added to this list too.
bool IsKnownOption(const Text& option) {
  for (const char* known : {"list", "test", "extract", "create"}) {
    if (TakesOption(known, option)) return true;
  }
  return false;
}

// `value` is the argument itself, so that a passphrase is copied into a secret text only.
void TakeOption(TOptions& options, const Text& option, const char* value) {
  if (option == "--passphrase" || option == "--passphrase-hex" || option == "--project-password") {
    // The three passphrase options share one flag, so a second one is refused even when it repeats
    // the first. The flag is separate from the text so that an empty passphrase still counts as
    // given.
    if (options.HasPassphrase) throw TUsageError{Format("只能给出一个密码选项，“%s” 是多余的", option)};
    options.HasPassphrase = true;
    if (option == "--passphrase") {
      options.Passphrase.Assign(value);
    } else if (option == "--passphrase-hex") {
      options.Passphrase = DecodeHex(value);
    } else {
      // The other two forms store the given bytes; here the project password is converted first,
      // and only the result is kept.
      options.Passphrase = TKPJ5EncryptUtils::EncryptPassword(TSecretText(std::string_view(value)));
    }
  } else if (option == "--mask") {
    // When an option without a passphrase is repeated, the last value wins. An empty mask is the
    // same as no --mask at all.
    options.Mask = value;
  } else if (option == "--level") {
    options.Level = ParseLevel(value);
  } else if (option == "--comment") {
    // The flag keeps an empty comment apart from no comment.
    options.HasComment = true;
    options.Comment = value;
  } else if (option == "--prefix-file") {
    options.PrefixFile = value;
  } else if (option == "--min-inflate-ratio") {
    // Needed because a ratio of 0 is a valid choice; without the flag the tool leaves the
    // archive's own limit in place.
    options.HasInflateLimit = true;
    options.InflateLimit.MinRatio = ParseRatio(value);
  }
}

// The arguments a command needs, by name, and whether more may follow the last one.
void CheckArguments(const TOptions& options) {
  const bool extract = options.Command == "extract";
  const bool create = options.Command == "create";
  const std::vector<const char*> names = extract  ? std::vector<const char*>{"ARCHIVE", "FOLDER"}
                                         : create ? std::vector<const char*>{"ARCHIVE", "PATH"}
                                                  : std::vector<const char*>{"ARCHIVE"};
  const size_t count = options.Arguments.size();
  // `count` is also the index of the first missing name: extract with one argument reports
  // names[1], "FOLDER".
  if (count < names.size())
    throw TUsageError{Format("%s 命令缺少参数 %s", options.Command, Text(names[count]))};
  // Only create takes further arguments, as more paths; for the others the first surplus argument
  // is named.
  if (!create && count > names.size())
    throw TUsageError{Format("多余的参数 “%s”", options.Arguments[names.size()])};
}
}  // namespace

TOptions ParseArguments(int argc, char** argv) {
  TOptions options;
  if (argc < 2) throw TUsageError{"缺少命令"};
  // The command must come first: an option in its place is reported as an unknown command, apart
  // from the help and version options tested below.
  options.Command = argv[1];
  if (options.Command == "--help" || options.Command == "-h") {
    options.Action = TOptions::TAction::Help;
    return options;
  }
  if (options.Command == "--version") {
    options.Action = TOptions::TAction::Version;
    return options;
  }
  if (options.Command != "list" && options.Command != "test" && options.Command != "extract" &&
      options.Command != "create") {
    throw TUsageError{Format("未知的命令 “%s”", options.Command)};
  }
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const Text arg = argv[i];
    // Only a leading "--" makes an option, so "-x" is an ordinary argument. After a bare "--",
    // even "--mask" is taken as a file name.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      options.Arguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // Returns at once, so "extract --help" works without the archive and folder; errors in earlier
    // arguments have already been raised.
    if (arg == "--help") {
      options.Action = TOptions::TAction::Help;
      return options;
    }
    if (arg == "--version") {
      options.Action = TOptions::TAction::Version;
      return options;
    }
    if (!IsKnownOption(arg)) throw TUsageError{Format("未知的选项 “%s”", arg)};
    if (!TakesOption(options.Command, arg))
      throw TUsageError{Format("选项 “%s” 不能用于 %s 命令", arg, options.Command)};
    if (i + 1 >= argc) throw TUsageError{Format("选项 “%s” 需要一个值", arg)};
    // The value goes over straight from argv, and the ++i keeps the loop from copying it into
    // `arg` or reading it as an option: in "--comment --help", "--help" is the comment.
    TakeOption(options, arg, argv[++i]);
  }
  // Arguments and options may be mixed, so the count is known only after the loop.
  CheckArguments(options);
  return options;
}

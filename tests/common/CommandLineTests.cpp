// The command-line unit: a table of command lines against a program of two commands, with the
// exact reading or message of each; the help's columns; the man page through groff; the
// completion script through bash.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoCommandLine.h"
#include "support/TestSupport.h"

namespace {
// Runs one made-up program table, kTable, through everything derived from it: parsing, error
// lines, help, man page and bash completion. Reading and ErrorOf turn a parse into one line of
// text, so the parsing tests are plain tables of input and expected text. The later tests hand the
// generated page and script to groff, lexgrog and bash and compare what those make of them. A
// change to the option table therefore shows up in several tests at once.
enum { kFlag, kValue, kName, kEmpty, kPack };

const TTermDef kCommands[] = {{"pack", "把 FILE 打包"}, {"show", "显示内容"}};
// Each row brings a case of its own: a short name, a second help line, a name too long for the
// column, a value that may be empty, an option for one command only. "--hidden" has no help text;
// it is still parsed, but neither the help nor the completion shows it.
const TOptionDef kOptions[] = {
    {.Name = "--flag", .Short = 'f', .Help = "一个开关", .Key = kFlag},
    {.Name = "--value", .Short = 'v', .Value = "N", .Help = "一个值\n第二行", .Key = kValue},
    {.Name = "--a-rather-long-option-name", .Value = "WORD", .Help = "名字很长", .Key = kName},
    {.Name = "--empty", .Value = "TEXT", .Help = "可以为空", .Key = kEmpty, .EmptyValue = true},
    {.Name = "--level",
     .Value = "L",
     .Help = ".开头的一行\\和反斜杠",
     .Key = kPack,
     .Commands = "pack",
     .Completion = TCompletion::Choice,
     .Choices = "low high"},
    {.Name = "--wrapped",
     .Help = "这一行说明很长，一行放不下，所以在汉字之间断开：不在“，”或“）”之前，也不在“（”之后，"
             "不在 a-long-ASCII-word 的中间；\n此后另起一行",
     .Key = kFlag},
    {.Name = "--hidden", .Key = kFlag},
};
// The line break continues the usage of the same command. The help indents it by 11 columns, 6 for
// the heading and 5 for "demo ", so that it stands under the command.
const char* const kSynopsis[] = {"pack [--level L] FILE...\n[--flag]", "show FILE"};
// The third field replaces the number in the listing, so 128 is shown as "128+N".
const TExitStatusDef kStatus[] = {{0, "成功"}, {64, "命令行有误"}, {128, "信号 N", "128+N"}};
// The description is built to trip a man page: single line breaks that must join, an empty line
// between paragraphs, and a line starting with an apostrophe, which roff would take for a request.
const TProgramDef kTable = {
    .Name = "demo",
    .Version = "2.0",
    .Date = "2027-01-03",
    .Summary = "演示用的程序",
    .Synopsis = kSynopsis,
    .Description = "第一段，\n接着写。\n\n'第二段 with a\nline of ASCII，\n--flag 之后\n写完。",
    .Commands = kCommands,
    .Operands = {},
    .Options = kOptions,
    .OperandCompletion = TCompletion::File,
    .ExitStatus = kStatus,
    .SeeAlso = "tarvozip(1), kpj5host(1)",
};

// The reading as one line: the action, the command, then each argument as option=value or as
// the operand in brackets.
Text Reading(const std::vector<Text>& arguments) {
  const TParsedCommandLine line = ParseCommandLine(kTable, arguments);
  Text text = line.Action == TProgramAction::Help      ? "help"
              : line.Action == TProgramAction::Version ? "version"
                                                       : "run";
  // The space is added even when no command was read, which is why the expected texts "version "
  // and "help " end in one.
  text += " " + line.Command;
  for (const TArgument& argument : line.Arguments) {
    // An argument without an Option is an operand. Options appear under their long name even when
    // typed short, and a flag shows an empty value, so "-f" reads as "--flag=".
    text += argument.Option ? " " + Text(argument.Option->Name) + "=" + Text(argument.Value)
                            : " [" + Text(argument.Value) + "]";
  }
  return text;
}

// Catches only ECommandLine; any other exception fails the test. A line that parses gives a text
// that matches none of the expected messages.
Text ErrorOf(const std::vector<Text>& arguments) {
  try {
    ParseCommandLine(kTable, arguments);
  } catch (const ECommandLine& error) {
    return error.Message();
  }
  return "(no error)";
}
}  // namespace

TEST(CommandLine, ReadsTheGnuForms) {
  // An option that needs a value takes the next word whatever it looks like, so "-v --flag" has
  // the value "--flag". In a cluster the rest of the word is the value: "-fv9" is -f and then -v
  // with 9. After "--" every word is an operand, and a lone "-" is one anywhere.
  const struct {
    std::vector<Text> Arguments;
    const char* Reading;
  } cases[] = {
      {{"show", "a"}, "run show [a]"},
      {{"show", "--flag", "a", "-f"}, "run show --flag= [a] --flag="},
      {{"show", "--value", "4", "--value=5"}, "run show --value=4 --value=5"},
      {{"show", "--value", "-1", "--value=-2", "--value=a=b"}, "run show --value=-1 --value=-2 --value=a=b"},
      {{"show", "-v", "7", "-v8", "-fv9", "-ff"},
       "run show --value=7 --value=8 --flag= --value=9 --flag= --flag="},
      {{"show", "-v", "--flag"}, "run show --value=--flag"},
      {{"show", "--empty", "", "--empty="}, "run show --empty= --empty="},
      {{"show", "--", "--flag", "-", "-f"}, "run show [--flag] [-] [-f]"},
      {{"show", "-", "--hidden"}, "run show [-] --hidden="},
      {{"pack", "--level", "high", "x"}, "run pack --level=high [x]"},
      // The first --help or --version ends the reading: nothing after it counts.
      {{"show", "a", "--help", "--bogus"}, "help show [a]"},
      {{"show", "-fh", "--bogus"}, "help show --flag="},
      {{"--version"}, "version "},
      {{"-V", "whatever"}, "version "},
      {{"-h"}, "help "},
  };
  for (const auto& c : cases) {
    Text joined;
    for (const Text& argument : c.Arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(Reading(c.Arguments), c.Reading);
  }
}

TEST(CommandLine, WrongLinesAreNamedWithoutTheirValues) {
  // A value typed after "=" is left out of the message, so "--bogus=secret" is reported as
  // "--bogus". Long names are not completed from a prefix, a short option is named by its long
  // form, and an unknown short option is quoted as a whole character, here three bytes of UTF-8.
  const struct {
    std::vector<Text> Arguments;
    const char* Error;
  } cases[] = {
      {{}, "缺少命令"},
      {{"shows"}, "未知的命令 “shows”"},
      {{"--flag", "show"}, "选项 “--flag” 须写在命令之后"},
      {{"-f", "show"}, "选项 “--flag” 须写在命令之后"},
      {{"--", "show"}, "缺少命令"},
      {{"--bogus=x", "show"}, "未知的选项 “--bogus”"},
      {{"-x", "show"}, "未知的选项 “-x”"},
      {{"--bogus"}, "未知的选项 “--bogus”"},
      {{"show", "--bogus=secret"}, "未知的选项 “--bogus”"},
      {{"show", "--fla"}, "未知的选项 “--fla”"},
      {{"show", "-x"}, "未知的选项 “-x”"},
      {{"show", "-fx"}, "未知的选项 “-x”"},
      {{"show", "-\xE4\xB8\xAD"}, "未知的选项 “-\xE4\xB8\xAD”"},
      {{"show", "--flag=1"}, "选项 “--flag” 不带值"},
      {{"show", "--value"}, "选项 “--value” 需要一个值"},
      {{"show", "-v"}, "选项 “--value” 需要一个值"},
      {{"show", "--value="}, "选项 “--value” 需要一个值"},
      {{"show", "--value", ""}, "选项 “--value” 需要一个值"},
      {{"show", "--level", "low"}, "选项 “--level” 不能用于 show 命令"},
      {{"show", "--help=x"}, "选项 “--help” 不带值"},
  };
  for (const auto& c : cases) {
    Text joined;
    for (const Text& argument : c.Arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(ErrorOf(c.Arguments), c.Error);
  }
  EXPECT_EQ(UsageErrorLine(kTable, "未知的选项 “--bogus”"),
            "demo: 未知的选项 “--bogus”；用 “demo --help” 查看用法\n");
}

TEST(CommandLine, HelpKeepsItsColumns) {
  // Help texts start at column 17: 2 of indent, 13 for "-v, --value N" and 2 of space. A longer
  // name puts its text on the next line. Chinese characters count as two columns and the curly
  // quotes as one, so the first wrapped line comes to 17 + 58 + 4 = 79.
  EXPECT_EQ(HelpText(kTable),
            "用法：demo pack [--level L] FILE...\n"
            "           [--flag]\n"
            "      demo show FILE\n"
            "\n"
            "演示用的程序\n"
            "\n"
            "命令：\n"
            "  pack  把 FILE 打包\n"
            "  show  显示内容\n"
            "\n"
            "选项：\n"
            "  -f, --flag     一个开关\n"
            "  -v, --value N  一个值\n"
            "                 第二行\n"
            "  --a-rather-long-option-name WORD\n"
            "                 名字很长\n"
            "  --empty TEXT   可以为空\n"
            "  --level L      .开头的一行\\和反斜杠\n"
            // Wrapped to 80 columns between Chinese characters, never inside a word, before a
            // closing mark or after an opening one; "\n" breaks the line too.
            "  --wrapped      这一行说明很长，一行放不下，所以在汉字之间断开：不在“，”或“）”\n"
            "                 之前，也不在“（”之后，不在 a-long-ASCII-word 的中间；\n"
            "                 此后另起一行\n"
            "  -h, --help     显示本说明并退出\n"
            "  -V, --version  显示版本并退出\n"
            "\n"
            "退出状态：\n"
            "  0      成功\n"
            "  64     命令行有误\n"
            "  128+N  信号 N\n");
  EXPECT_EQ(VersionLine(kTable), "demo 2.0\n");
}

TEST(CommandLine, ManPageRendersWithoutWarnings) {
  TScratchFolder folder;
  WriteFileBytes(folder / "demo.1", ManPage(kTable));
  Text output;
  // groff as man runs it (preconv for the UTF-8), warnings on, plain text out, its messages alone.
  ASSERT_EQ(RunCommand("groff -k -ww -man -Tutf8 -P-cbou -rLL=70n " + ShellQuote(folder / "demo.1") +
                           " 2>&1 >" + ShellQuote(folder / "demo.txt"),
                       &output),
            0);
  // The order of the redirections matters: standard error is sent to the captured output before
  // standard output goes to the file, so only groff's messages arrive here. An empty text means no
  // warnings.
  EXPECT_EQ(output, "");
  const Text page = ReadFileBytes(folder / "demo.txt");
  // Text that would be a request or an escape comes out as written; the lines of Chinese join
  // without a space, the others with one.
  for (const char* part :
       {".开头的一行\\和反斜杠", "第一段，接着写。", "'第二段 with a line of ASCII，--flag 之后写完。",
        "--a-rather-long-option-name", "128+N", "tarvozip(1), kpj5host(1)", "demo - 演示用的程序"}) {
    EXPECT_NE(page.find(part), Text::npos) << part << "\n" << page;
  }
  // The NAME line as man's index reads it.
  output.clear();
  ASSERT_EQ(RunCommand("lexgrog " + ShellQuote(folder / "demo.1"), &output), 0) << output;
  EXPECT_NE(output.find("\"demo - 演示用的程序\""), Text::npos) << output;
}

TEST(CommandLine, BashCompletesFromTheTable) {
  TScratchFolder folder;
  WriteFileBytes(folder / "completion", BashCompletion(kTable));
  // Names with a blank must be offered whole; a script that splits on spaces would offer "a" and
  // "folder" apart.
  ForceDirectories(folder / "a folder");
  WriteFileBytes(folder / "a file", "");
  // Each case: the words on the line, the last one being completed; what bash offers.
  const struct {
    const char* Words;
    const char* Offered;  // apart by "|"
  } cases[] = {
      {"demo ''", "pack|show|-h|--help|-V|--version"},
      {"demo p", "pack"},
      {"demo show --", "--flag|--value|--a-rather-long-option-name|--empty|--wrapped|--help|--version"},
      {"demo pack --l", "--level"},
      {"demo show --l", ""},
      {"demo pack --level ''", "low|high"},
      {"demo pack --level = h", "high"},
      {"demo pack --level =", "low|high"},
      {"demo show --flag =", ""},
      {"demo show --value ''", ""},
      {"demo show -v ''", ""},
      {"demo show a", "a file|a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Words);
    Text output;
    // Stands in for an interactive shell: it fills the variables bash would set, points COMP_CWORD
    // at the last word, calls the completion function directly and prints one offer per line.
    const Text script = "source completion; COMP_WORDS=(" + Text(c.Words) +
                        "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _demo; printf '%s\\n' \"${COMPREPLY[@]}\"";
    ASSERT_EQ(
        RunCommand("cd " + ShellQuote(folder.Path()) + " && bash --norc -c " + ShellQuote(script), &output),
        0)
        << output;
    std::vector<Text> offered;
    for (size_t start = 0, end; (end = output.find('\n', start)) != Text::npos; start = end + 1) {
      // With nothing in COMPREPLY, printf still prints one empty line, which must not count as an
      // offer.
      if (end > start) offered.push_back(output.substr(start, end - start));
    }
    std::vector<Text> expected;
    for (std::string_view rest = c.Offered; !rest.empty();) {
      const size_t end = std::min(rest.find('|'), rest.size());
      expected.emplace_back(rest.substr(0, end));
      // After the last part there is no "|" to skip, and removing more than is left of a
      // string_view would be undefined, hence the limit.
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    // Both sides are sorted because the order of the offers is not what is tested.
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(offered, expected);
  }
}

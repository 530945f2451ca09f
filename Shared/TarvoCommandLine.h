// A program's command line from one table: parsing in the GNU forms, the one-line usage error,
// and the help text, the man page and the bash completion, all written from the same table (the
// build writes the pages and the scripts with Tools/ProgramDocs).
#pragma once

#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// What the shell offers for an option's value or for the operands.
enum class TCompletion { None, File, Folder, Choice };

// One option. The help wraps texts to 80 columns and breaks them at '\n' too; the man page
// joins a text's lines into one paragraph.
struct TOptionDef {
  const char* Name;                // the long name with its dashes: "--jobs"
  char Short = 0;                  // the short name ('h' for -h), or 0
  const char* Value = nullptr;     // the value's placeholder ("N"); nullptr: a flag
  const char* Help = nullptr;      // what it does; nullptr: hidden (not in the help, page or completion)
  int Key = 0;                     // the program's own name for the option
  const char* Commands = nullptr;  // with commands: those it goes with ("test extract"); nullptr: all
  TCompletion Completion = TCompletion::None;
  const char* Choices = nullptr;  // for TCompletion::Choice: the words, space-separated
  bool EmptyValue = false;        // an empty value is a value (else the value counts as missing)
};

// A term and what it means: a command, an operand, a variable, a file.
struct TTermDef {
  const char* Term;
  const char* Description;
};

// An exit status and what it means; `Term` stands for the code when given ("128+N").
struct TExitStatusDef {
  int Code;
  const char* Meaning;
  const char* Term = nullptr;
};

// A program's command line and manual. The spans and texts are the program's static tables.
struct TProgramDef {
  const char* Name;
  const char* Version;
  const char* Date;                            // of the version, for the man page: "2027-01-03"
  const char* Summary;                         // what the program is, one line without a full stop
  std::span<const char* const> Synopsis = {};  // the forms after the name; continuation lines apart by '\n'
  const char* Description = "";                // the man page's paragraphs, apart by "\n\n"
  std::span<const TTermDef> Commands = {};     // empty: the program has no commands
  std::span<const TTermDef> Operands = {};     // what the operands are
  std::span<const TOptionDef> Options = {};    // -h/--help and -V/--version come with every program
  TCompletion OperandCompletion = TCompletion::None;
  std::span<const TExitStatusDef> ExitStatus = {};
  std::span<const TTermDef> Environment = {};   // the man page only
  std::span<const TTermDef> Files = {};         // the man page only
  const char* SeeAlso = "";                     // "tarvozip(1), kpj5samples(1)"
};

// What a command line asks for: a run, or a text written from the table.
enum class TProgramAction { Run, Help, Version };

// An option with its value, or an operand (no option). The value views the argument given.
struct TArgument {
  const TOptionDef* Option = nullptr;
  std::string_view Value;
};

struct TParsedCommandLine {
  TProgramAction Action = TProgramAction::Run;
  Text Command;                      // with commands: the first argument
  std::vector<TArgument> Arguments;  // options and operands in the order given
};

// A command line that cannot be run (the run's setting, so of kind Environment). The message
// says what is wrong in one phrase, without the program's name, and never holds the value of
// an option the table knows (it may be a secret).
class ECommandLine : public Exception {
 public:
  explicit ECommandLine(Text message) : Exception(std::move(message), TErrorKind::Environment) {}
};

// The unit's messages (exact texts; %s is filled by Format).
inline constexpr char SCmdUnknownOption[] = "未知的选项 “%s”";
inline constexpr char SCmdValueMissing[] = "选项 “%s” 需要一个值";
inline constexpr char SCmdNoValue[] = "选项 “%s” 不带值";
inline constexpr char SCmdNoCommand[] = "缺少命令";
inline constexpr char SCmdUnknownCommand[] = "未知的命令 “%s”";
inline constexpr char SCmdOptionBeforeCommand[] = "选项 “%s” 须写在命令之后";
inline constexpr char SCmdOptionNotForCommand[] = "选项 “%s” 不能用于 %s 命令";
inline constexpr char SCmdSeeHelp[] = "%s；用 “%s --help” 查看用法";

// Reads the arguments after the program's name (argv[1] on): "--name value", "--name=value",
// "-x", "-xVALUE" or "-x VALUE"; a value may begin with "-"; "--" ends the options and "-" is
// an operand. With commands the first argument is the command, or -h/-V. The first -h/--help
// or -V/--version ends the reading with its action. Raises ECommandLine. The values view
// `arguments`, which must outlive the result.
TParsedCommandLine ParseCommandLine(const TProgramDef& table, std::span<const std::string_view> arguments);
TParsedCommandLine ParseCommandLine(const TProgramDef& table, int argc, char** argv);
TParsedCommandLine ParseCommandLine(const TProgramDef& table, const std::vector<Text>& arguments);

// "PROGRAM: WHAT；用 “PROGRAM --help” 查看用法" and a line break: the whole answer to a wrong
// command line, on standard error. UsageErrorText is the same without the name and the break.
Text UsageErrorLine(const TProgramDef& table, const Text& what);
Text UsageErrorText(const TProgramDef& table, const Text& what);

// The texts written from the table, each ending with a line break.
Text HelpText(const TProgramDef& table);
Text VersionLine(const TProgramDef& table);
Text ManPage(const TProgramDef& table);         // roff, man(7)
Text BashCompletion(const TProgramDef& table);  // a script for bash-completion's folder
// The text `action` asks for (empty for Run).
Text ActionText(const TProgramDef& table, TProgramAction action);

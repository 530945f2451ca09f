// A program's command line from one table. In four parts: the options every program has, the
// parser, the help text, and the two generated files (the man page in roff and the bash
// completion script).
#include "Shared/TarvoCommandLine.h"

#include <algorithm>

namespace {
// ---- the options every program has ------------------------------------------------------------

constexpr int kHelpKey = -1;
// Both keys are negative because IsCommon tells the shared options apart by sign alone, so a
// program's own options need keys of 0 or more. An own option with Key -5 would end the parsing as
// if it were --version.
constexpr int kVersionKey = -2;

// Neither entry sets Value or Commands, so the parser takes both as plain flags that go with any
// command.
const TOptionDef kCommonOptions[] = {
    {.Name = "--help", .Short = 'h', .Help = "显示本说明并退出", .Key = kHelpKey},
    {.Name = "--version", .Short = 'V', .Help = "显示版本并退出", .Key = kVersionKey},
};

bool IsCommon(const TOptionDef& option) { return option.Key < 0; }

// The program's own options come first, and FindLong and FindShort return the first match, so a
// program that gives 'V' to an option of its own takes that letter from --version. The pointers
// lead into the table and the static array, not to copies.
std::vector<const TOptionDef*> AllOptions(const TProgramDef& table) {
  std::vector<const TOptionDef*> options;
  for (const TOptionDef& option : table.Options) options.push_back(&option);
  for (const TOptionDef& option : kCommonOptions) options.push_back(&option);
  return options;
}

// Only the written texts use this list. The parser searches AllOptions, so an option without help
// text still works when typed.
std::vector<const TOptionDef*> ShownOptions(const TProgramDef& table) {
  std::vector<const TOptionDef*> options = AllOptions(table);
  std::erase_if(options, [](const TOptionDef* option) { return !option->Help; });
  return options;
}

// Meaningful only for options that IsCommon accepts, since any key other than kHelpKey comes out
// as Version.
TProgramAction ActionOf(const TOptionDef& option) {
  return option.Key == kHelpKey ? TProgramAction::Help : TProgramAction::Version;
}

// Whether the space-separated `words` hold `word`.
bool HasWord(std::string_view words, std::string_view word) {
  // Searching "test extract" for "extract": the first space is at 4, "test" differs, five
  // characters go, and the rest matches whole. The first min turns npos into the size, as npos + 1
  // would wrap to 0 and the loop would not advance. The second keeps remove_prefix within the view
  // when no space follows.
  while (!words.empty()) {
    const size_t end = std::min(words.find(' '), words.size());
    if (words.substr(0, end) == word) return true;
    words.remove_prefix(std::min(end + 1, words.size()));
  }
  return false;
}

// Returns at least one line, even for an empty text, so callers may read element 0 unchecked. A
// trailing '\n' yields a last empty line. The lines are views into `text`.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// ---- the parser -------------------------------------------------------------------------------

class TParser {
 public:
  TParser(const TProgramDef& table, std::span<const std::string_view> arguments)
      : FTable(table), FArguments(arguments) {}

  // Good for one call per parser, because the result is moved out of FLine. Options and operands
  // may be mixed: an operand does not end the options.
  TParsedCommandLine Parse() {
    if (!FTable.Commands.empty() && !ReadCommand()) return std::move(FLine);
    bool optionsEnded = false;
    for (; FNext < FArguments.size(); ++FNext) {
      const std::string_view argument = FArguments[FNext];
      // The size test makes both "-" and an empty argument operands, and guards the look at
      // argument[1] below.
      if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
        FLine.Arguments.push_back({nullptr, argument});
      } else if (argument == "--") {
        // The first "--" is not recorded. A second one arrives with optionsEnded set and becomes
        // an operand.
        optionsEnded = true;
      } else if (argument[1] == '-' ? ReadLong(argument) : ReadShorts(argument)) {
        return std::move(FLine);
      }
    }
    return std::move(FLine);
  }

 private:
  // The first argument: a command, or one of the options every program has. False when there
  // is no command to read (the option is read as any other then).
  bool ReadCommand() {
    if (FArguments.empty() || FArguments[0] == "--") throw ECommandLine(SCmdNoCommand);
    const std::string_view first = FArguments[0];
    // A lone "-" fails the size test and is looked up as a command name.
    if (first.size() > 1 && first[0] == '-') {
      const bool isLong = first[1] == '-';
      const TOptionDef* option = isLong ? FindLong(NameOf(first)) : FindShort(first[1]);
      if (!option)
        throw ECommandLine(Format(SCmdUnknownOption, isLong ? Text(NameOf(first)) : ShortName(first, 1)));
      // The option exists but came too early. The message names it by its long form even when the
      // short one was typed, and leaves out any joined value.
      if (!IsCommon(*option)) throw ECommandLine(Format(SCmdOptionBeforeCommand, Text(option->Name)));
      // FNext is still 0 here, so the loop in Parse reads this same argument again and sets the
      // action there.
      return true;
    }
    const auto known = std::find_if(FTable.Commands.begin(), FTable.Commands.end(),
                                    [first](const TTermDef& command) { return first == command.Term; });
    if (known == FTable.Commands.end()) throw ECommandLine(Format(SCmdUnknownCommand, Text(first)));
    // Set before any option is read, because CheckCommand compares against it. FNext = 1 then
    // makes the loop in Parse start behind the command.
    FLine.Command = Text(first);
    FNext = 1;
    return true;
  }

  // Cuts at the first '=': "--name=a=b" gives "--name". Without '=', find returns npos and substr
  // keeps the whole argument.
  static std::string_view NameOf(std::string_view argument) { return argument.substr(0, argument.find('=')); }

  // "-x" for the short option at `argument[k]`; the whole argument when that is no ASCII letter.
  static Text ShortName(std::string_view argument, size_t k) {
    // A byte of 0x80 or more is one part of a UTF-8 sequence, and quoting it alone would put
    // broken text into the message.
    return static_cast<unsigned char>(argument[k]) < 0x80 ? "-" + Text(1, argument[k]) : Text(argument);
  }

  // The name has to match in full, dashes included; a shortened long option counts as unknown.
  const TOptionDef* FindLong(std::string_view name) const {
    for (const TOptionDef* option : AllOptions(FTable)) {
      if (name == option->Name) return option;
    }
    return nullptr;
  }

  const TOptionDef* FindShort(char name) const {
    for (const TOptionDef* option : AllOptions(FTable)) {
      // Options without a short name hold 0 in Short. The first test keeps a zero byte in an
      // argument from matching one of them.
      if (option->Short && option->Short == name) return option;
    }
    return nullptr;
  }

  // Command is empty when the program has no commands, or when -h or -V stands in the command's
  // place; nothing is checked then.
  void CheckCommand(const TOptionDef& option) const {
    if (option.Commands && !FLine.Command.empty() && !HasWord(option.Commands, FLine.Command)) {
      throw ECommandLine(Format(SCmdOptionNotForCommand, Text(option.Name), FLine.Command));
    }
  }

  // Records a flag; true when it ends the reading with its action.
  bool TakeFlag(const TOptionDef& option) {
    // A shared option stops the reading at once, so what follows it is not examined: "--help
    // --bogus" gives the help, while "--bogus --help" raises for the unknown option.
    if (IsCommon(option)) {
      FLine.Action = ActionOf(option);
      return true;
    }
    FLine.Arguments.push_back({&option, std::string_view()});
    return false;
  }

  // Reached for all the ways of giving a value, so "--name=" and a separate empty argument are
  // treated alike. The error names only the option.
  void TakeValue(const TOptionDef& option, std::string_view value) {
    if (value.empty() && !option.EmptyValue) throw ECommandLine(Format(SCmdValueMissing, Text(option.Name)));
    FLine.Arguments.push_back({&option, value});
  }

  // The next argument, whatever it begins with, as the value of `option`.
  std::string_view NextValue(const TOptionDef& option) {
    // FNext still points at the option itself here. Advancing it makes the loop in Parse continue
    // behind the value; without that the value would be read again as an argument.
    if (FNext + 1 >= FArguments.size()) throw ECommandLine(Format(SCmdValueMissing, Text(option.Name)));
    return FArguments[++FNext];
  }

  bool ReadLong(std::string_view argument) {
    const std::string_view name = NameOf(argument);
    const TOptionDef* option = FindLong(name);
    if (!option) throw ECommandLine(Format(SCmdUnknownOption, Text(name)));
    CheckCommand(*option);
    // For "--jobs=4" the name has 6 characters of 8, so the value starts at 7 and is "4".
    // "--jobs=" also counts as joined, with an empty value, and so does not swallow the next
    // argument.
    const bool joined = name.size() < argument.size();
    if (!option->Value) {
      if (joined) throw ECommandLine(Format(SCmdNoValue, Text(option->Name)));
      return TakeFlag(*option);
    }
    TakeValue(*option, joined ? argument.substr(name.size() + 1) : NextValue(*option));
    return false;
  }

  // "-hV", "-xVALUE", "-x VALUE".
  bool ReadShorts(std::string_view argument) {
    // Walks a cluster of letters. Flags let the walk go on, but the first option that takes a
    // value claims the rest of the argument, or the next argument when nothing is left. No '=' is
    // stripped: "-x=4" gives the value "=4".
    for (size_t k = 1; k < argument.size(); ++k) {
      const TOptionDef* option = FindShort(argument[k]);
      if (!option) throw ECommandLine(Format(SCmdUnknownOption, ShortName(argument, k)));
      CheckCommand(*option);
      if (!option->Value) {
        if (TakeFlag(*option)) return true;
        continue;
      }
      TakeValue(*option, k + 1 < argument.size() ? argument.substr(k + 1) : NextValue(*option));
      return false;
    }
    return false;
  }

  // Held by reference, and the result's Option pointers lead into the table's options, so the
  // table has to outlive the parsed command line.
  const TProgramDef& FTable;
  std::span<const std::string_view> FArguments;
  // Index of the argument being read. ReadCommand and NextValue move it besides the loop in Parse.
  size_t FNext = 0;
  TParsedCommandLine FLine;
};

// ---- the help text ----------------------------------------------------------------------------

constexpr size_t kHelpWidth = 80;

// The code point at `text[i]` and its length in bytes (a stray byte stands for itself).
char32_t CodePoint(std::string_view text, size_t i, size_t& length) {
  // Needs i < text.size(). A continuation byte (below 0xC0) or a sequence cut off by the end of
  // the text counts as one byte. The length is therefore at least 1, which the loops stepping by
  // it rely on to finish.
  const auto lead = static_cast<unsigned char>(text[i]);
  length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (length == 1 || i + length > text.size()) {
    length = 1;
    return lead;
  }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. For
  // E7 94 A8 the value goes 7, 0x1D4, 0x7528, which is 用.
  char32_t cp = lead & (0x3F >> (length - 1));
  for (size_t k = 1; k < length; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

// East Asian wide and full-width characters: two columns on a terminal.
bool IsWide(char32_t cp) {
  // Curly quotes and "…" lie outside these ranges and so count as one column, though the lists of
  // marks below contain them.
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || cp >= 0x20000;
}

// Marks a line may not begin with, and marks it may not end with.
bool IsClosing(char32_t cp) {
  return std::u32string_view(U"，。、；：！？）》」』”’…,.;:!?)]").find(cp) != std::u32string_view::npos;
}
bool IsOpening(char32_t cp) {
  return std::u32string_view(U"（《「『“‘([").find(cp) != std::u32string_view::npos;
}

// Columns, not bytes: "用法：" takes 9 bytes but 6 columns. Padding computed from size() would
// misalign Chinese text.
size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length)
    width += IsWide(CodePoint(text, i, length)) ? 2 : 1;
  return width;
}

// The lines of `text` in at most `width` columns: broken at spaces and between Chinese
// characters, never inside a word, before a closing mark or after an opening one. A word
// longer than the width stands alone on its line.
std::vector<Text> Wrap(std::string_view text, size_t width) {
  // A stretch that must stay together on a line. A space is a piece of its own, so that it can be
  // dropped at a break.
  struct TPiece {
    Text Bytes;
    size_t Width = 0;
    bool Space = false;
  };
  std::vector<TPiece> pieces;
  char32_t previous = 0;
  for (size_t i = 0, length = 0; i < text.size(); i += length) {
    const char32_t cp = CodePoint(text, i, length);
    const bool space = cp == U' ';
    // Decides whether a break is allowed before this character. "选项，abc" becomes 选 / 项， / abc: the
    // comma sticks to the character before it, and the letters after "a" join it because neither
    // neighbour is wide.
    if (pieces.empty() || space || pieces.back().Space ||
        ((IsWide(previous) || IsWide(cp)) && !IsClosing(cp) && !IsOpening(previous))) {
      pieces.push_back({Text(), 0, space});
    }
    pieces.back().Bytes.append(text.substr(i, length));
    pieces.back().Width += IsWide(cp) ? 2 : 1;
    previous = cp;
  }
  // Starting with one line means an empty text still gives one empty line, which callers print as
  // a blank line.
  std::vector<Text> lines(1);
  size_t used = 0, spaces = 0;
  for (const TPiece& piece : pieces) {
    if (piece.Space) {
      // Spaces are only counted here and written once a further piece follows on the same line.
      // Leading and trailing spaces thus vanish, while runs between words are kept.
      spaces += used > 0 ? 1 : 0;
      continue;
    }
    // With width 10, 6 columns used, one space pending and a piece of 4, the sum is 11, so a new
    // line starts and the space is dropped. The test for used > 0 prevents an empty line before a
    // piece that is itself too wide.
    if (used > 0 && used + spaces + piece.Width > width) {
      lines.emplace_back();
      used = spaces = 0;
    }
    lines.back() += Text(spaces, ' ') + piece.Bytes;
    used += spaces + piece.Width;
    spaces = 0;
  }
  return lines;
}

// Left is composed text and owned; Right points into the program's table.
struct THelpEntry {
  Text Left;
  const char* Right;
};

// A section of terms, their texts in one column; a term too long for it puts its text on the
// next line.
void AppendSection(Text& out, const char* title, const std::vector<THelpEntry>& entries) {
  if (entries.empty()) return;
  constexpr size_t kWidest = 24;
  size_t widest = 0;
  for (const THelpEntry& entry : entries) {
    const size_t width = DisplayWidth(entry.Left);
    // Terms over 24 columns have no say in the column, so one long term does not squeeze the texts
    // of the others.
    if (width <= kWidest) widest = std::max(widest, width);
  }
  // Two columns of indent and two of gap: a widest term of 11 puts the texts at column 15. The
  // result is at most 28, so kHelpWidth - column below stays at 52 or more and cannot wrap around.
  const size_t column = 2 + widest + 2;
  out += "\n" + Text(title) + "\n";
  for (const THelpEntry& entry : entries) {
    out += "  " + entry.Left;
    const size_t width = 2 + DisplayWidth(entry.Left);
    // The widest counted term gives exactly width + 2 == column and stays on its line; only terms
    // left out of the count go over.
    if (width + 2 > column) {
      out += "\n" + Text(column, ' ');
    } else {
      out += Text(column - width, ' ');
    }
    // The padding for the first line is already written by either branch above, so only later
    // lines get the indent.
    bool first = true;
    for (const std::string_view paragraph : Lines(entry.Right)) {
      for (const Text& line : Wrap(paragraph, kHelpWidth - column)) {
        out += (first ? Text() : Text(column, ' ')) + line + "\n";
        first = false;
      }
    }
  }
}

Text OptionLeft(const TOptionDef& option) {
  Text left = option.Short ? "-" + Text(1, option.Short) + ", " : Text();
  left += option.Name;
  if (option.Value) left += Text(" ") + option.Value;
  return left;
}

std::vector<THelpEntry> TermEntries(std::span<const TTermDef> terms) {
  std::vector<THelpEntry> entries;
  for (const TTermDef& term : terms) entries.push_back({term.Term, term.Description});
  return entries;
}

// A given Term wins over the number, which lets one entry stand for a range of codes. The help and
// the man page both use it.
Text StatusTerm(const TExitStatusDef& status) {
  return status.Term ? Text(status.Term) : IntToStr(status.Code);
}

std::vector<THelpEntry> StatusEntries(std::span<const TExitStatusDef> statuses) {
  std::vector<THelpEntry> entries;
  for (const TExitStatusDef& status : statuses) entries.push_back({StatusTerm(status), status.Meaning});
  return entries;
}

// ---- the man page -----------------------------------------------------------------------------

// Text for a roff line: escapes, and the lines of a text joined as one paragraph (Chinese on
// both sides of a line break joins without a space).
// Whether the line break at `text[i]` joins its lines without a space: between Chinese
// characters, and on either side of a full-width mark.
bool JoinsWithoutSpace(std::string_view text, size_t i) {
  // A break at either end of the text has no neighbour to be kept apart from, so it vanishes. This
  // also guards the reads on both sides below.
  if (i == 0 || i + 1 >= text.size()) return true;
  // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the character before
  // the break, where CodePoint has to start.
  size_t start = i - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  size_t length = 0;
  const char32_t before = CodePoint(text, start, length);
  const char32_t after = CodePoint(text, i + 1, length);
  const auto mark = [](char32_t cp) { return IsWide(cp) && (IsClosing(cp) || IsOpening(cp)); };
  // A break between 中 and 文 vanishes, one between 中 and "abc" becomes a space, and one between ，
  // and "abc" vanishes. Curly quotes are not wide to IsWide and so do not count as marks here.
  return (IsWide(before) && IsWide(after)) || mark(before) || mark(after);
}

// The result is a single roff line, as line breaks are dropped or turned into spaces. That is why
// checking the first character for a control character at the end is enough.
Text Roff(std::string_view text) {
  Text out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A plain "-" may be set as a typographic hyphen, which would spoil options copied from the
      // page.
      out += "\\-";
    } else if (c == '\n') {
      if (!JoinsWithoutSpace(text, i)) out += ' ';
    } else if (c == '/' || c == '>') {
      // A place to break a long path or a PATTERN<TAB>PASSWORD line, should it not fit.
      out += c;
      out += "\\:";
    } else {
      out += c;
    }
  }
  // A line that begins with a control character would be a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// The text is escaped before the font changes go around it. Passing the result through Roff again
// would turn the font changes into visible backslashes.
Text Bold(std::string_view text) { return "\\fB" + Roff(text) + "\\fR"; }
Text Italic(std::string_view text) { return "\\fI" + Roff(text) + "\\fR"; }

// The characters that hold a synopsis word together. Brackets, "|", "=" and spaces are not among
// them and so separate words.
bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '/' || c == '.';
}

// A word of the synopsis: options and literal words bold, placeholders (capitals) italic,
// a trailing "..." roman.
Text SynopsisWord(std::string_view word) {
  Text dots;
  // "FILE..." becomes FILE in italics with three roman dots. Stopping at one character keeps
  // word[0] valid below; the word passed in must not be empty.
  while (word.size() > 1 && word.back() == '.') {
    word.remove_suffix(1);
    dots += '.';
  }
  const bool placeholder =
      word[0] != '-' && std::none_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return (placeholder ? Italic(word) : Bold(word)) + dots;
}

// "[--jobs=N]" comes out as a roman "[", bold "--jobs", roman "=", italic "N" and roman "]". Bytes
// outside words go through one at a time, which leaves UTF-8 sequences intact because Roff changes
// only ASCII characters.
Text SynopsisLine(std::string_view line) {
  Text out;
  for (size_t i = 0; i < line.size();) {
    if (!IsWordChar(line[i])) {
      out += Roff(line.substr(i, 1));
      ++i;
      continue;
    }
    size_t end = i;
    while (end < line.size() && IsWordChar(line[end])) ++end;
    out += SynopsisWord(line.substr(i, end - i));
    i = end;
  }
  return out;
}

void AppendRoffTerms(Text& out, const char* title, std::span<const TTermDef> terms, bool italic) {
  if (terms.empty()) return;
  out += Text(".SH ") + title + "\n";
  for (const TTermDef& term : terms) {
    // .TP takes the next input line as the tag and what follows as the indented text, so the term
    // and its description each need to be exactly one line, as Roff delivers them.
    out += ".TP\n" + (italic ? Italic(term.Term) : Bold(term.Term)) + "\n" + Roff(term.Description) + "\n";
  }
}

Text RoffOption(const TOptionDef& option) {
  Text left = option.Short ? Bold("-" + Text(1, option.Short)) + ", " : Text();
  left += Bold(option.Name);
  // The placeholder goes through the synopsis rules, so "N" is set in italics as it is in the
  // synopsis.
  if (option.Value) left += " " + SynopsisLine(option.Value);
  return left;
}

// ---- the bash completion ----------------------------------------------------------------------

Text ShellName(const char* program) {
  // Makes a name usable for a bash function: "my-tool.x" becomes "_my_tool_x". IsWordChar also
  // accepts '-', '/' and '.', hence their exclusion here.
  Text name = "_";
  for (const char* p = program; *p; ++p)
    name += IsWordChar(*p) && *p != '-' && *p != '/' && *p != '.' ? *p : '_';
  return name;
}

// The words a shell offers for options: those of `command` (every one for nullptr), or with
// `commonOnly` those that may stand before a command.
Text OptionWords(const TProgramDef& table, const char* command, bool commonOnly = false) {
  Text words;
  for (const TOptionDef* option : ShownOptions(table)) {
    if (commonOnly && !IsCommon(*option)) continue;
    // An option without a Commands list goes with all commands and passes this filter.
    if (command && option->Commands && !HasWord(option->Commands, command)) continue;
    if (option->Short) words += "-" + Text(1, option->Short) + " ";
    words += Text(option->Name) + " ";
  }
  if (!words.empty()) words.pop_back();
  return words;
}

// The shell code that fills COMPREPLY for a word of the given kind.
Text CompletionAction(const Text& function, TCompletion completion, const char* choices) {
  // `function` is the prefix of the paths helper that PathsFunction writes into the same script.
  // `choices` is read for Choice alone, so the other kinds may pass nullptr.
  switch (completion) {
    case TCompletion::File:
      return function + "_paths -f";
    case TCompletion::Folder:
      return function + "_paths -d";
    case TCompletion::Choice:
      return "COMPREPLY=($(compgen -W '" + Text(choices) + "' -- \"$cur\"))";
    case TCompletion::None:
      break;
  }
  return "COMPREPLY=()";
}

// Paths (-f files and folders, -d folders), one a line, so that names with blanks stay whole.
Text PathsFunction(const Text& function) {
  // With IFS set to a line break, the unquoted $(...) splits only between names. `cur` is not
  // passed in: bash lets a called function see the caller's local variables. The filenames option
  // makes bash quote blanks and mark folders; its error output is discarded.
  return function +
         "_paths()\n"
         "{\n"
         "    local IFS=$'\\n'\n"
         "    COMPREPLY=($(compgen \"$1\" -- \"$cur\"))\n"
         "    compopt -o filenames 2>/dev/null\n"
         "}\n";
}
}  // namespace

// ---- public operations ------------------------------------------------------------------------

TParsedCommandLine ParseCommandLine(const TProgramDef& table, std::span<const std::string_view> arguments) {
  return TParser(table, arguments).Parse();
}

TParsedCommandLine ParseCommandLine(const TProgramDef& table, int argc, char** argv) {
  // With argc 0 the min makes the range empty instead of starting behind its end. The vector is
  // gone on return, but the views in it point at the strings of argv, so the result stays usable.
  const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
  return ParseCommandLine(table, std::span<const std::string_view>(arguments));
}

TParsedCommandLine ParseCommandLine(const TProgramDef& table, const std::vector<Text>& arguments) {
  // This vector only carries the views. The result's values point at the bytes of the caller's
  // Texts and survive its destruction.
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  return ParseCommandLine(table, std::span<const std::string_view>(views));
}

Text UsageErrorText(const TProgramDef& table, const Text& what) {
  return Format(SCmdSeeHelp, what, Text(table.Name));
}

Text UsageErrorLine(const TProgramDef& table, const Text& what) {
  return Text(table.Name) + ": " + UsageErrorText(table, what) + "\n";
}

Text HelpText(const TProgramDef& table) {
  Text out;
  // Six columns, so that further forms line up under the first one.
  const Text indent(DisplayWidth("用法："), ' ');
  for (size_t k = 0; k < table.Synopsis.size(); ++k) {
    const std::vector<std::string_view> lines = Lines(table.Synopsis[k]);
    out += (k == 0 ? Text("用法：") : indent) + table.Name + " " + Text(lines[0]) + "\n";
    for (size_t i = 1; i < lines.size(); ++i) {
      // A continuation line starts below the text after the name: for a name of 4 columns that is
      // 6 + 4 + 1 = 11.
      out += indent + Text(DisplayWidth(table.Name) + 1, ' ') + Text(lines[i]) + "\n";
    }
  }
  out += "\n";
  for (const Text& line : Wrap(table.Summary, kHelpWidth)) out += line + "\n";
  AppendSection(out, "命令：", TermEntries(table.Commands));
  AppendSection(out, "参数：", TermEntries(table.Operands));
  std::vector<THelpEntry> options;
  for (const TOptionDef* option : ShownOptions(table)) options.push_back({OptionLeft(*option), option->Help});
  AppendSection(out, "选项：", options);
  AppendSection(out, "退出状态：", StatusEntries(table.ExitStatus));
  return out;
}

Text VersionLine(const TProgramDef& table) { return Text(table.Name) + " " + table.Version + "\n"; }

Text ManPage(const TProgramDef& table) {
  const Text name = table.Name;
  Text out = ".\\\" -*- coding: UTF-8 -*-\n";
  out += ".\\\" " + name + "(1), written at the build from the program's option table.\n";
  // groff breaks lines between Chinese characters with its Chinese macros.
  out += ".if \\n[.g] .mso zh.tmac\n";
  // The arguments of .TH are separated by blanks, so the name with the version needs the quotes to
  // count as one, and the date must contain no blank.
  out += ".TH " + UpperCaseAscii(name) + " 1 " + table.Date + " \"" + name + " " + table.Version +
         "\" 用户命令\n";
  out += ".ad l\n.nh\n";
  // Name, "\-" and summary on one line is the form from which the manual's index tools take their
  // entry.
  out += ".SH 名称\n" + Roff(name) + " \\- " + Roff(table.Summary) + "\n";
  // No-fill mode keeps the synopsis lines as written until .fi; otherwise roff would run them
  // together.
  out += ".SH 概要\n.nf\n";
  for (const char* form : table.Synopsis) {
    const std::vector<std::string_view> lines = Lines(form);
    out += Bold(name) + " " + SynopsisLine(lines[0]) + "\n";
    for (size_t i = 1; i < lines.size(); ++i) {
      out += Text(name.size() + 1, ' ') + SynopsisLine(lines[i]) + "\n";
    }
  }
  out += ".fi\n";
  out += ".SH 描述\n";
  std::string_view description = table.Description;
  // Splits at blank lines: for "A\n\nB" the first end is 1, "A" is written, three characters go
  // and "B" remains. The first paragraph needs no .PP because .SH already starts one. Single line
  // breaks are left to Roff.
  for (bool first = true; !description.empty(); first = false) {
    const size_t end = std::min(description.find("\n\n"), description.size());
    if (!first) out += ".PP\n";
    out += Roff(description.substr(0, end)) + "\n";
    description.remove_prefix(std::min(end + 2, description.size()));
  }
  AppendRoffTerms(out, "命令", table.Commands, false);
  AppendRoffTerms(out, "参数", table.Operands, true);
  out += ".SH 选项\n";
  for (const TOptionDef* option : ShownOptions(table)) {
    out += ".TP\n" + RoffOption(*option) + "\n" + Roff(option->Help) + "\n";
  }
  if (!table.ExitStatus.empty()) {
    out += ".SH 退出状态\n";
    for (const TExitStatusDef& status : table.ExitStatus) {
      out += ".TP\n" + Bold(StatusTerm(status)) + "\n" + Roff(status.Meaning) + "\n";
    }
  }
  AppendRoffTerms(out, "环境", table.Environment, false);
  AppendRoffTerms(out, "文件", table.Files, true);
  // SeeAlso is dereferenced, so it has to be a string; the empty default leaves the section out.
  if (*table.SeeAlso) {
    out += ".SH 参见\n";
    std::string_view references = table.SeeAlso;
    while (!references.empty()) {
      // In "tarvozip(1), kpj5samples(1)" the first end is 11; the name is set bold, "(1)" roman,
      // and a comma follows while references remain.
      const size_t end = std::min(references.find(", "), references.size());
      const std::string_view reference = references.substr(0, end);
      const size_t open = reference.find('(');
      // Without a '(' the whole reference is bold. The min turns npos into the size, since substr
      // raises for a start beyond the end.
      out += Bold(reference.substr(0, open)) + Roff(reference.substr(std::min(open, reference.size())));
      references.remove_prefix(std::min(end + 2, references.size()));
      out += references.empty() ? "\n" : ",\n";
    }
  }
  return out;
}

// The generated function tries its cases in order and returns at the first that fits: the value of
// an option, the command, an option name, and last an operand.
Text BashCompletion(const TProgramDef& table) {
  const Text name = table.Name;
  const Text function = ShellName(table.Name);
  Text out = "# bash completion for " + name + ", written at the build from the program's option table.\n";
  out += PathsFunction(function);
  out += "\n" + function + "()\n{\n";
  out += "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n";
  // For "--jobs=4" bash sees the words "--jobs", "=" and "4", so the option stands two words back.
  // With the cursor right after "=", cur is "=" itself and is emptied so that all values are
  // offered.
  out += "    local option=$prev joined=\n";
  out += "    # \"--name=value\": bash splits the words at \"=\" (COMP_WORDBREAKS)\n";
  out += "    if [[ $cur == = ]]; then\n";
  out += "        joined=1 cur=\n";
  out += "    elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then\n";
  out += "        joined=1 option=${COMP_WORDS[COMP_CWORD-2]}\n";
  out += "    fi\n";
  out += "    case $option in\n";
  for (const TOptionDef* option : ShownOptions(table)) {
    // Flags get no branch, because the word after a flag is not its value.
    if (!option->Value) continue;
    out += "        " + Text(option->Name) + (option->Short ? "|-" + Text(1, option->Short) : Text()) + ") " +
           CompletionAction(function, option->Completion, option->Choices) + "; return ;;\n";
  }
  out += "    esac\n";
  // Reached with `joined` set only when the option before "=" matched no branch above, so there is
  // nothing to offer.
  out += "    if [[ -n $joined ]]; then COMPREPLY=(); return; fi\n";
  if (!table.Commands.empty()) {
    Text commands;
    for (const TTermDef& command : table.Commands) commands += Text(command.Term) + " ";
    // Mirrors ReadCommand: the first word may be a command or one of the shared options, nothing
    // else.
    out += "    if [[ $COMP_CWORD -eq 1 ]]; then\n";
    out += "        COMPREPLY=($(compgen -W '" + commands + OptionWords(table, nullptr, true) +
           "' -- \"$cur\"))\n";
    out += "        return\n";
    out += "    fi\n";
    out += "    if [[ $cur == -* ]]; then\n";
    out += "        case ${COMP_WORDS[1]} in\n";
    // One branch per command, offering only the options that CheckCommand would accept after it,
    // without the hidden ones.
    for (const TTermDef& command : table.Commands) {
      out += "            " + Text(command.Term) + ") COMPREPLY=($(compgen -W '" +
             OptionWords(table, command.Term) + "' -- \"$cur\")) ;;\n";
    }
    out += "        esac\n";
    out += "        return\n";
    out += "    fi\n";
  } else {
    out += "    if [[ $cur == -* ]]; then\n";
    out += "        COMPREPLY=($(compgen -W '" + OptionWords(table, nullptr) + "' -- \"$cur\"))\n";
    out += "        return\n";
    out += "    fi\n";
  }
  // What is left is an operand. No word list is passed, so OperandCompletion may be None, File or
  // Folder but not Choice.
  out += "    " + CompletionAction(function, table.OperandCompletion, nullptr) + "\n";
  out += "}\n";
  out += "complete -F " + function + " " + name + "\n";
  return out;
}

Text ActionText(const TProgramDef& table, TProgramAction action) {
  switch (action) {
    case TProgramAction::Help:
      return HelpText(table);
    case TProgramAction::Version:
      return VersionLine(table);
    case TProgramAction::Run:
      break;
  }
  return Text();
}

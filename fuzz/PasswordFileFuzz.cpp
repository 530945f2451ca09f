// fuzz_passwords: arbitrary bytes parsed as a password file's content, and its passwords
// looked up for the patterns it holds and a few project paths. A file that parses has one
// entry per line that is not blank nor a comment; a pattern without wildcards finds its
// project, with the password of the first line naming it when no line before has wildcards;
// whatever is found is one of the file's passwords; the fingerprint is 64 hexadecimal digits.
#include <cstdint>
#include <vector>

#include "Tools/UpdateTest/Run/KPJ5PasswordFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct TLine {
  Text Pattern;
  Text Password;
};

// The file's lines as its format gives them: PATTERN TAB PASSWORD, blank lines and comments
// passed over, a CR before the line break dropped. False for a line that is none of these (a
// pattern holds no NUL byte).
bool Lines(std::string_view content, std::vector<TLine>& lines) {
  while (!content.empty()) {
    const size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos || tab == 0 || line.substr(0, tab).find('\0') != std::string_view::npos)
      return false;
    lines.push_back({Text(line.substr(0, tab)), Text(line.substr(tab + 1))});
  }
  return true;
}

bool HasWildcards(const Text& pattern) { return pattern.find_first_of("*?[\\") != Text::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;  // nothing of the input reaches the disk
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  std::vector<TLine> lines;
  const bool wellFormed = Lines(content, lines);
  TKPJ5PasswordFile file;
  bool parsed = false;
  Expecting([&] {
    file.Parse(content, "/p/passwords");
    parsed = true;
  });
  Check(parsed == wellFormed,
        "a file parses when every line is a pattern and a password, blank or a comment");
  if (!parsed) return 0;
  Check(file.Count() == static_cast<int>(lines.size()), "one entry per line of a pattern and a password");

  const auto isPassword = [&](const TSecretText& password) {
    for (const TLine& line : lines) {
      if (password.View() == line.Password) return true;
    }
    return false;
  };
  bool wildcardsBefore = false;
  for (const TLine& line : lines) {
    if (!HasWildcards(line.Pattern)) {
      TSecretText password;
      Check(file.Find(line.Pattern, password), "a pattern without wildcards finds its own project");
      if (!wildcardsBefore) {
        const TLine* first = &line;
        for (const TLine& earlier : lines) {
          if (earlier.Pattern == line.Pattern) {
            first = &earlier;
            break;
          }
        }
        Check(password.View() == first->Password, "the first line naming a project gives its password");
      }
      Check(isPassword(password), "what is found is one of the file's passwords");
    }
    wildcardsBefore = wildcardsBefore || HasWildcards(line.Pattern);
  }
  for (const char* path : {"a.KPJ5", "投标/单位工程.WNX2", "a/b/c.KPJ5", ".hidden", ""}) {
    TSecretText password;
    password.Assign("unchanged");
    if (file.Find(path, password)) {
      Check(isPassword(password), "what is found is one of the file's passwords");
    } else {
      Check(password.View() == "unchanged", "a path that is not found leaves the password");
    }
  }
  const Text print = file.Fingerprint("/p/");
  Check(print.size() == 64 && print.find_first_not_of("0123456789abcdef") == Text::npos,
        "a fingerprint is 64 hexadecimal digits");
  return 0;
}

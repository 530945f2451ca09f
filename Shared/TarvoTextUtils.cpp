// Text helpers.
#include "Shared/TarvoTextUtils.h"

#include <mutex>

// GCC 12 reports a false "may be used uninitialized" inside <regex>'s std::function members
// when optimising with the sanitizers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
#else
#include <regex>
#endif

namespace {
constexpr char SInvalidRegex[] = "Invalid regular expression \"%s\": %s";
}

ERegexError::~ERegexError() = default;

int IndexOfText(const Text& text, std::span<const Text> list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (SameText(text, list[i])) return static_cast<int>(i);
  }
  return -1;
}

int IndexOfText(const Text& text, std::initializer_list<Text> list) {
  return IndexOfText(text, std::span<const Text>(list.begin(), list.size()));
}

namespace {
// The last pattern compiled: the summary tests every report file's name against one pattern,
// and compiling it costs far more than matching.
struct TCompiledPattern {
  Text Pattern;
  std::regex Expression;
  bool Valid = false;
};
// Not thread-local: a library that holds one cannot be unloaded safely while threads live.
TCompiledPattern gLastPattern;
std::mutex gLastPatternMutex;
}  // namespace

bool RegexMatch(const Text& pattern, const Text& subject) {
  try {
    const std::lock_guard<std::mutex> lock(gLastPatternMutex);
    TCompiledPattern& compiled = gLastPattern;
    if (!compiled.Valid || compiled.Pattern != pattern) {
      compiled.Valid = false;
      // ECMAScript without the multiline flag: the anchors hold at the ends of the subject only.
      compiled.Expression = std::regex(pattern, std::regex::ECMAScript);
      compiled.Pattern = pattern;
      compiled.Valid = true;
    }
    return std::regex_search(subject, compiled.Expression);
  } catch (const std::regex_error& error) {
    throw ERegexError(Format(SInvalidRegex, pattern, Text(error.what())));
  }
}

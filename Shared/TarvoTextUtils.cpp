// Text helpers.
#include "Shared/TarvoTextUtils.h"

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
const char* const SInvalidRegex = "Invalid regular expression \"%s\": %s";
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

bool RegexMatch(const Text& pattern, const Text& subject) {
  try {
    // ECMAScript without the multiline flag: the anchors hold at the ends of the subject only.
    const std::regex expression(pattern, std::regex::ECMAScript);
    return std::regex_search(subject, expression);
  } catch (const std::regex_error& error) {
    throw ERegexError(Format(SInvalidRegex, pattern, Text(error.what())));
  }
}

// Text helpers.
#include "Shared/TarvoTextUtils.h"

#include <regex>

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

// Texts: byte strings in the system code page (UTF-8 here), never converted, and the
// handful of text operations the rest of the system builds on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

using Text = std::string;

namespace TextDetail {
Text FormatArgs(const char* format, ...) __attribute__((format(printf, 1, 2)));

template <class T>
decltype(auto) FormatArg(const T& value) {
  if constexpr (std::is_same_v<T, Text>) {
    return value.c_str();
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    static_assert(!sizeof(T), "pass a Text, not a string_view, to Format");
  } else {
    return value;
  }
}
}  // namespace TextDetail

// printf-style formatting that also takes Text arguments for %s. The format must be a
// literal of the system; values never become part of a format.
template <class... Args>
Text Format(const char* format, const Args&... args) {
  return TextDetail::FormatArgs(format, TextDetail::FormatArg(args)...);
}

// ASCII-only case mapping: bytes outside A-Z / a-z are left as they are.
char UpCaseAscii(char c);
Text UpperCaseAscii(std::string_view s);
Text LowerCaseAscii(std::string_view s);

// Equal ignoring the case of the ASCII letters only; every other byte must match.
bool SameText(std::string_view a, std::string_view b);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

// Leading and trailing bytes up to and including the blank (blanks and control characters).
Text Trim(std::string_view s);
Text TrimLeft(std::string_view s);
Text TrimRight(std::string_view s);

// Replaces every occurrence of `from` (exact, case-sensitive); an empty `from` changes nothing.
Text StringReplaceAll(std::string_view s, std::string_view from, std::string_view to);

// Decimal text of an integer.
Text IntToStr(std::int64_t value);

// Hexadecimal text with at least `digits` upper-case digits.
Text IntToHex(std::uint64_t value, int digits);

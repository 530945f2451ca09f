// Text operations on byte strings.
#include "Platform/Text.h"

#include <charconv>
#include <cstdarg>
#include <cstring>

#include "Platform/Exceptions.h"

namespace TextDetail {
Text FormatArgs(const char* format, ...) {
  // Most messages fit the stack buffer: one pass, and a second only for a longer result.
  char buffer[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up `args`, so the second pass needs a copy taken before it.
  va_copy(again, args);
  // The length is that of the whole result without its terminator, even when the buffer cut it
  // short: 511 bytes still fit, 512 take the second pass. A negative length, an encoding error,
  // gives an empty text.
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Text result;
  if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
    result.assign(buffer, static_cast<size_t>(length));
  } else if (length > 0) {
    result.resize(static_cast<size_t>(length));
    // The extra byte is the string's own terminator slot, where vsnprintf writes the same '\0'.
    std::vsnprintf(result.data(), result.size() + 1, format, again);
  }
  va_end(again);
  return result;
}

// Doesn't check its input: the format must have passed both CheckFormat and IsPlainFormat, or
// `args` would be read past its end or by the wrong member.
Text FormatPlain(const char* format, const TPlainArg* args) {
  const auto textOf = [](const TPlainArg& arg) { return arg.String ? arg.String : "(null)"; };
  // The result's length first, so that it is built in one allocation; the literal runs are
  // found by the library's search for '%', not byte by byte.
  size_t length = std::strlen(format);
  // A second pointer walks the arguments for the measuring pass, leaving `args` at the first one
  // for the building pass. The sum is an upper bound: "%s=%d" with "ab" and 7 reserves 5 + 2 + 11
  // = 18 bytes for the 4 of "ab=7".
  const TPlainArg* arg = args;
  // Stepping by 2 passes the whole directive, so that the second '%' of "%%" isn't taken for the
  // start of another.
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(p + 2, '%')) {
    if (p[1] == 's') {
      length += std::strlen(textOf(*arg++));
    } else if (p[1] == 'd') {
      length += 11;  // the longest int
      ++arg;
    }
  }
  Text result;
  result.reserve(length);
  const char* run = format;  // the literal text not yet copied
  for (const char* p = std::strchr(format, '%'); p; p = std::strchr(run, '%')) {
    result.append(run, static_cast<size_t>(p - run));
    if (p[1] == '%') {
      result += '%';
    } else if (p[1] == 's') {
      result += textOf(*args++);
    } else {
      char digits[16];
      // to_chars writes no terminator, so the returned end gives the length; 16 bytes hold any
      // int, sign included.
      const auto end = std::to_chars(digits, digits + sizeof digits, (args++)->Integer).ptr;
      result.append(digits, static_cast<size_t>(end - digits));
    }
    run = p + 2;
  }
  result.append(run);
  return result;
}

// Reached only by a format that fails its check, which at compile time is an error already.
void FormatDirectiveUnknown() { RaiseFormatFault(TFormatFault::UnknownDirective, ""); }
void FormatDirectiveDoesNotMatchItsArgument() { RaiseFormatFault(TFormatFault::WrongArgument, ""); }
void FormatHasTooFewArguments() { RaiseFormatFault(TFormatFault::TooFewArguments, ""); }
void FormatHasTooManyArguments() { RaiseFormatFault(TFormatFault::TooManyArguments, ""); }

// Throws for every value, None included, which leaves the reason blank.
void RaiseFormatFault(TFormatFault fault, const char* format) {
  const char* what = "";
  switch (fault) {
    case TFormatFault::None:
      break;
    case TFormatFault::UnknownDirective:
      what = "has a directive Format does not take";
      break;
    case TFormatFault::WrongArgument:
      what = "has a directive that does not match its argument";
      break;
    case TFormatFault::TooFewArguments:
      what = "has more directives than arguments";
      break;
    case TFormatFault::TooManyArguments:
      what = "has fewer directives than arguments";
      break;
  }
  // Joined by hand, so that the faulty format is only quoted and never interpreted.
  throw EAssertionFailed(Text("The format \"") + format + "\" " + what);
}
}  // namespace TextDetail

// Tests the range itself instead of calling toupper, so the locale has no say and the bytes of
// multi-byte UTF-8 characters pass unchanged.
char UpCaseAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

Text UpperCaseAscii(std::string_view s) {
  Text result(s);
  for (char& c : result) c = UpCaseAscii(c);
  return result;
}

Text LowerCaseAscii(std::string_view s) {
  Text result(s);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpCaseAscii(a[i]) != UpCaseAscii(b[i])) return false;
  }
  return true;
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(prefix, s.substr(0, prefix.size()));
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // The size test must come first: with a longer suffix the subtraction would wrap and substr
  // would throw. An empty suffix matches every text.
  return s.size() >= suffix.size() && SameText(suffix, s.substr(s.size() - suffix.size()));
}

namespace {
// Without the cast, bytes from 0x80 up would be negative where char is signed, and trimming would
// eat UTF-8 letters at the ends.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

Text TrimLeft(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size() && IsBlank(s[begin])) ++begin;
  return Text(s.substr(begin));
}

Text TrimRight(std::string_view s) {
  size_t end = s.size();
  while (end > 0 && IsBlank(s[end - 1])) --end;
  return Text(s.substr(0, end));
}

Text Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

Text StringReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty `from` is found at every position without moving `pos` on, so the loop would never
  // end.
  if (from.empty()) return Text(s);
  Text result;
  result.reserve(s.size());
  size_t pos = 0;
  for (;;) {
    const size_t hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    result.append(s.substr(pos, hit - pos));
    result.append(to);
    // The search goes on in the source after the match, so replacements aren't searched again and
    // matches don't overlap: "aaa" with "aa" replaced by "b" gives "ba".
    pos = hit + from.size();
  }
  result.append(s.substr(pos));
  return result;
}

Text IntToStr(std::int64_t value) { return std::to_string(value); }

bool TryDecimalToInt(const Text& text, int low, int high, int& number) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int, so the loop can't overflow.
  // Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return number >= low && number <= high;
}

Text IntToHex(std::uint64_t value, int digits) {
  // The `*` takes the width from `digits`, so 255 with 4 digits gives "00FF". The cast matters
  // because %llX accepts only the long long types, and std::uint64_t may be unsigned long.
  return Format("%0*llX", digits, static_cast<unsigned long long>(value));
}

bool PercentDecode(std::string_view text, Text& out) {
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%41" the escape at 1 needs index 3 of 4 bytes and
    // gives 4 * 16 + 1 = 65, 'A', while "a%4" fails.
    const bool complete = i + 2 < text.size();
    const int high = complete ? HexDigitValue(text[i + 1]) : -1;
    const int low = complete ? HexDigitValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
    // Together with the loop's own step this passes the whole escape, so a decoded '%' isn't
    // decoded again: "%2541" becomes "%41".
    i += 2;
  }
  return true;
}

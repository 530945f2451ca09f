// Texts: byte strings in the system code page (UTF-8 here), never converted, and the
// handful of text operations the rest of the system builds on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

using Text = std::string;

namespace TextDetail {
// What a printf directive reads from the argument list, after the default promotions.
enum class TFormatKind : unsigned char {
  Int,
  UInt,
  Long,
  ULong,
  LongLong,
  ULongLong,
  Double,
  LongDouble,
  String,
  Pointer
};

// Why a format does not fit its arguments; None when it does.
enum class TFormatFault : unsigned char {
  None,
  UnknownDirective,
  WrongArgument,
  TooFewArguments,
  TooManyArguments
};

template <class T>
consteval TFormatKind FormatKindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Text> || std::is_same_v<std::decay_t<U>, const char*> ||
                std::is_same_v<std::decay_t<U>, char*>) {
    return TFormatKind::String;
  } else if constexpr (std::is_same_v<U, std::string_view>) {
    static_assert(!sizeof(T), "pass a Text, not a string_view, to Format");
  } else if constexpr (std::is_enum_v<U>) {
    static_assert(!sizeof(T), "pass an enumeration to Format as the integer its directive reads");
  } else if constexpr (std::is_integral_v<U> && sizeof(U) < sizeof(int)) {
    return TFormatKind::Int;
  } else if constexpr (std::is_same_v<U, int>) {
    return TFormatKind::Int;
  } else if constexpr (std::is_same_v<U, unsigned>) {
    return TFormatKind::UInt;
  } else if constexpr (std::is_same_v<U, long>) {
    return TFormatKind::Long;
  } else if constexpr (std::is_same_v<U, unsigned long>) {
    return TFormatKind::ULong;
  } else if constexpr (std::is_same_v<U, long long>) {
    return TFormatKind::LongLong;
  } else if constexpr (std::is_same_v<U, unsigned long long>) {
    return TFormatKind::ULongLong;
  } else if constexpr (std::is_same_v<U, float> || std::is_same_v<U, double>) {
    return TFormatKind::Double;
  } else if constexpr (std::is_same_v<U, long double>) {
    return TFormatKind::LongDouble;
  } else if constexpr (std::is_pointer_v<std::decay_t<U>>) {
    return TFormatKind::Pointer;
  } else {
    static_assert(!sizeof(T), "Format takes numbers, Texts, C strings and pointers only");
  }
}

// Whether `kind` is the integer T, of either signedness.
template <class T>
constexpr bool IsIntegerOf(TFormatKind kind) {
  return kind == FormatKindOf<std::make_signed_t<T>>() || kind == FormatKindOf<std::make_unsigned_t<T>>();
}

// Whether an integer directive of the length modifier `length` reads an argument of `kind`:
// either signedness of the length's width, as the promotions leave it.
constexpr bool IntegerFits(std::string_view length, TFormatKind kind) {
  if (length.empty() || length == "h" || length == "hh") return IsIntegerOf<int>(kind);
  if (length == "l") return IsIntegerOf<long>(kind);
  if (length == "ll") return IsIntegerOf<long long>(kind);
  if (length == "z") return IsIntegerOf<std::size_t>(kind);
  if (length == "j") return IsIntegerOf<std::intmax_t>(kind);
  if (length == "t") return IsIntegerOf<std::ptrdiff_t>(kind);
  return false;
}

constexpr TFormatFault FitsIf(bool fits) { return fits ? TFormatFault::None : TFormatFault::WrongArgument; }

// Whether the conversion `conversion` with the length modifier `length` reads an argument of
// `kind`; UnknownDirective for a conversion this system does not use (%n, %ls, ...).
constexpr TFormatFault DirectiveFits(char conversion, std::string_view length, TFormatKind kind) {
  switch (conversion) {
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
      if (length == "L") return TFormatFault::UnknownDirective;
      return FitsIf(IntegerFits(length, kind));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (length.empty() || length == "l") return FitsIf(kind == TFormatKind::Double);
      if (length == "L") return FitsIf(kind == TFormatKind::LongDouble);
      return TFormatFault::UnknownDirective;
    case 'c':
      return length.empty() ? FitsIf(IsIntegerOf<int>(kind)) : TFormatFault::UnknownDirective;
    case 's':
      return length.empty() ? FitsIf(kind == TFormatKind::String) : TFormatFault::UnknownDirective;
    case 'p':
      return length.empty() ? FitsIf(kind == TFormatKind::Pointer || kind == TFormatKind::String)
                            : TFormatFault::UnknownDirective;
    default:
      return TFormatFault::UnknownDirective;
  }
}

// Checks a printf format against the kinds of its arguments, in order: every directive
// (flags, width and precision as digits or `*`, length, conversion) must read an argument of
// its kind, each `*` an int, and every argument must be read.
constexpr TFormatFault CheckFormat(const char* format, const TFormatKind* kinds, std::size_t count) {
  std::size_t next = 0;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // A width or a precision: digits, or `*` reading an int.
  const auto skipNumber = [&](const char*& p) {
    if (*p != '*') {
      while (isDigit(*p)) ++p;
      return TFormatFault::None;
    }
    ++p;
    if (next == count) return TFormatFault::TooFewArguments;
    return IsIntegerOf<int>(kinds[next++]) ? TFormatFault::None : TFormatFault::WrongArgument;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0' || *p == '\'') ++p;
    TFormatFault fault = skipNumber(p);
    if (fault == TFormatFault::None && *p == '.') fault = skipNumber(++p);
    if (fault != TFormatFault::None) return fault;
    const char* const length = p;
    while (*p == 'h' || *p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L') ++p;
    if (*p == '\0') return TFormatFault::UnknownDirective;
    if (next == count) return TFormatFault::TooFewArguments;
    fault = DirectiveFits(*p, std::string_view(length, static_cast<std::size_t>(p - length)), kinds[next++]);
    if (fault != TFormatFault::None) return fault;
  }
  return next == count ? TFormatFault::None : TFormatFault::TooManyArguments;
}

// Not constexpr: a format that fails the check at compile time stops there, naming its fault.
void FormatDirectiveUnknown();
void FormatDirectiveDoesNotMatchItsArgument();
void FormatHasTooFewArguments();
void FormatHasTooManyArguments();
// Raises the fault of a format given at run time (Exception).
[[noreturn]] void RaiseFormatFault(TFormatFault fault, const char* format);

Text FormatArgs(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether every directive of a (checked) format is a bare %s, %d or %%: then printf's result
// is the literal runs and the arguments' texts and decimal numbers, which FormatPlain builds
// without printf's machinery.
constexpr bool IsPlainFormat(const char* format) {
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p != 's' && *p != 'd' && *p != '%') return false;
  }
  return true;
}

// An argument of a plain format: a C string for %s (printf's "(null)" for none), else the int
// that %d reads.
struct TPlainArg {
  bool IsString = false;
  const char* String = nullptr;
  int Integer = 0;
};

template <class T>
TPlainArg PlainArg(const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Text>) {
    return {true, value.c_str(), 0};
  } else if constexpr (std::is_same_v<std::decay_t<U>, const char*> ||
                       std::is_same_v<std::decay_t<U>, char*>) {
    return {true, value, 0};
  } else if constexpr (std::is_integral_v<U>) {
    return {false, nullptr, static_cast<int>(value)};  // what %d reads of the promoted value
  } else {
    return {};  // no directive of a plain format reads it
  }
}

// printf's result for a plain format, each directive taking the next of `args`.
Text FormatPlain(const char* format, const TPlainArg* args);

template <class T>
decltype(auto) FormatArg(const T& value) {
  if constexpr (std::is_same_v<T, Text>) {
    return value.c_str();
  } else {
    return value;
  }
}

// A format whose directives were checked at compile time against the argument kinds.
template <TFormatKind... Kinds>
class TCheckedFormat {
 public:
  // Takes a literal or a constexpr char array; a format that does not fit does not compile.
  consteval TCheckedFormat(const char* format) : FFormat(format) {  // NOLINT(google-explicit-constructor)
    constexpr TFormatKind kinds[sizeof...(Kinds) + 1] = {Kinds..., TFormatKind::Int};
    switch (CheckFormat(format, kinds, sizeof...(Kinds))) {
      case TFormatFault::None:
        break;
      case TFormatFault::UnknownDirective:
        FormatDirectiveUnknown();
        break;
      case TFormatFault::WrongArgument:
        FormatDirectiveDoesNotMatchItsArgument();
        break;
      case TFormatFault::TooFewArguments:
        FormatHasTooFewArguments();
        break;
      case TFormatFault::TooManyArguments:
        FormatHasTooManyArguments();
        break;
    }
  }
  constexpr const char* Get() const { return FFormat; }
  constexpr bool Plain() const { return FPlain; }

 private:
  const char* FFormat;
  bool FPlain = IsPlainFormat(FFormat);
};

// A format chosen at run time, checked when it is used.
struct TRuntimeFormat {
  const char* Format;
};
}  // namespace TextDetail

// The checked format of arguments of the types Args (a Text, a C string or a number each);
// functions that hand a format on to Format take one of these, so that their callers' formats
// are checked where they are written.
template <class... Args>
using TFormatString = TextDetail::TCheckedFormat<TextDetail::FormatKindOf<Args>()...>;

// printf-style formatting that also takes Text arguments for %s. The format is a literal or a
// constexpr char array, checked at compile time against the arguments (directives, count, the
// width of each integer); values never become part of a format. One pass for results under
// 512 bytes; formats of bare %s and %d only are built without printf, to the same bytes.
template <class... Args>
Text Format(TFormatString<Args...> format, const Args&... args) {
  if (format.Plain()) {
    const TextDetail::TPlainArg plain[sizeof...(Args) + 1] = {TextDetail::PlainArg(args)..., {}};
    return TextDetail::FormatPlain(format.Get(), plain);
  }
  return TextDetail::FormatArgs(format.Get(), TextDetail::FormatArg(args)...);
}

// The escape from the compile-time check, for a format only known at run time (read from a
// file, built from parts): the compiler checks nothing, and Format checks the format against
// its arguments each time it runs, raising EAssertionFailed instead of formatting when it does
// not fit. Nothing in the system needs it today; its tests do.
constexpr TextDetail::TRuntimeFormat RuntimeFormat(const char* format) { return {format}; }

template <class... Args>
Text Format(TextDetail::TRuntimeFormat format, const Args&... args) {
  constexpr TextDetail::TFormatKind kinds[sizeof...(Args) + 1] = {TextDetail::FormatKindOf<Args>()...,
                                                                  TextDetail::TFormatKind::Int};
  const TextDetail::TFormatFault fault = TextDetail::CheckFormat(format.Format, kinds, sizeof...(Args));
  if (fault != TextDetail::TFormatFault::None) TextDetail::RaiseFormatFault(fault, format.Format);
  return TextDetail::FormatArgs(format.Format, TextDetail::FormatArg(args)...);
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
// A decimal number of at most nine digits from `low` to `high`, nothing else (no sign, no
// blanks); false, leaving `number` unspecified, for anything else.
bool TryDecimalToInt(const Text& text, int low, int high, int& number);

// Hexadecimal text with at least `digits` upper-case digits.
Text IntToHex(std::uint64_t value, int digits);
// The value of a hexadecimal digit (either case); -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
// The bytes of a percent-escaped text (every "%XX" one byte, the rest as it stands); false
// when an escape is incomplete, `out` then unspecified.
bool PercentDecode(std::string_view text, Text& out);

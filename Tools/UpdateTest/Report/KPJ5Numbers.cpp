// Rounding of totals and the general number format, both worked out on decimal digits so that
// what the report prints is what a person computing by hand would get.
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// A finite number as decimal digits: value = ±0.Digits × 10^Exponent.
struct TDecimal {
  bool Negative = false;
  std::string Digits;  // no leading or trailing zeros; empty for zero
  int Exponent = 0;    // for a non-zero value, the count of its integer digits

  bool IsZero() const { return Digits.empty(); }
  friend bool operator==(const TDecimal&, const TDecimal&) = default;
};

void StripTrailingZeros(TDecimal& d) {
  while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
}

// Parses the output of std::to_chars in scientific form ("2.675e+00", "5e-03").
TDecimal FromScientific(const char* begin, const char* end, bool negative) {
  TDecimal d;
  d.Negative = negative;
  const char* p = begin;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') d.Digits.push_back(*p);
  }
  int exponent = 0;
  if (p != end) {
    ++p;
    if (p != end && *p == '+') ++p;
    std::from_chars(p, end, exponent);
  }
  d.Exponent = exponent + 1;
  StripTrailingZeros(d);
  return d;
}

// The shortest decimal text that reads back as `value` (finite).
TDecimal ShortestDecimal(double value) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  return FromScientific(buffer, result.ptr, std::signbit(value));
}

// The first `count` significant digits of `value` (finite), cut off, not rounded.
TDecimal SignificantDecimal(double value, int count) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                    std::chars_format::scientific, count - 1);
  return FromScientific(buffer, result.ptr, std::signbit(value));
}

// Adds one unit in the last digit of `d`'s digits (to its magnitude); a carry out of the first
// digit prepends a "1" and raises the exponent.
void IncrementLastDigit(TDecimal& d) {
  std::size_t i = d.Digits.size();
  while (i > 0) {
    --i;
    if (d.Digits[i] != '9') {
      ++d.Digits[i];
      StripTrailingZeros(d);
      return;
    }
    d.Digits[i] = '0';
  }
  d.Digits.insert(d.Digits.begin(), '1');
  ++d.Exponent;
  StripTrailingZeros(d);
}

// Cuts `d` to `decimals` places toward zero; `next` receives the first digit cut off ('0'
// when none), `rest` whether any non-zero digit was cut off.
TDecimal TruncateTo(const TDecimal& d, int decimals, char& next, bool& rest) {
  next = '0';
  rest = false;
  TDecimal cut;
  cut.Negative = d.Negative;
  cut.Exponent = -decimals;  // where a zero cut keeps its place, so that the unit is 10^-decimals
  if (d.IsZero()) return cut;
  const int keep = d.Exponent + decimals;
  if (keep >= static_cast<int>(d.Digits.size())) return d;
  rest = true;
  if (keep < 0) return cut;
  next = d.Digits[static_cast<std::size_t>(keep)];
  cut.Digits = d.Digits.substr(0, static_cast<std::size_t>(keep));
  cut.Exponent = d.Exponent;
  StripTrailingZeros(cut);
  if (cut.IsZero()) cut.Exponent = -decimals;
  return cut;
}

// `cut` (a result of TruncateTo at `decimals` places) padded to its last place.
std::string PaddedDigits(const TDecimal& cut, int decimals) {
  std::string digits = cut.Digits;
  const int keep = cut.Exponent + decimals;
  if (keep > static_cast<int>(digits.size()))
    digits.append(static_cast<std::size_t>(keep) - digits.size(), '0');
  return digits;
}

// `cut` with one unit of its last place (10^-decimals) added to its magnitude.
TDecimal AddUnit(const TDecimal& cut, int decimals) {
  TDecimal d = cut;
  d.Digits = PaddedDigits(cut, decimals);
  IncrementLastDigit(d);
  return d;
}

// Rounds to `decimals` places, halves (judged on the digits) away from zero.
TDecimal RoundHalfAway(const TDecimal& d, int decimals) {
  char next;
  bool rest;
  const TDecimal cut = TruncateTo(d, decimals, next, rest);
  return next >= '5' ? AddUnit(cut, decimals) : cut;
}

// Rounds to at most `count` significant digits, halves up.
TDecimal RoundSignificant(const TDecimal& d, int count) {
  if (static_cast<int>(d.Digits.size()) <= count) return d;
  TDecimal r = d;
  const char next = d.Digits[static_cast<std::size_t>(count)];
  r.Digits.resize(static_cast<std::size_t>(count));
  if (next >= '5') {
    IncrementLastDigit(r);
  } else {
    StripTrailingZeros(r);
  }
  return r;
}

// The nearest double to the decimal.
double ToDouble(const TDecimal& d) {
  if (d.IsZero()) return 0.0;
  const std::string text = (d.Negative ? "-0." : "0.") + d.Digits + "e" + std::to_string(d.Exponent);
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The value with 512 added to its IEEE-754 bit pattern: its magnitude grows by 512 units in the
// last place, which carries a value stored just below a half (2.675 is held as
// 2.67499999999999982...) over it.
double LiftedBy512Ulps(double value) {
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) + 512u);
}

}  // namespace

double RoundTo(int digits, double value, double delta) {
  if (!std::isfinite(value)) return value;
  if (digits > 8) {
    const double result = ToDouble(RoundHalfAway(ShortestDecimal(value + delta), digits));
    return std::fabs(result) <= 1e-16 ? 0.0 : result;
  }
  // The value is judged on its shortest decimal text: that is the number the user entered or
  // the program printed, so a stored 2.675 is the half 2.675 and rounds away from zero.
  const TDecimal exact = ShortestDecimal(value);
  char next;
  bool rest;
  const TDecimal cut = TruncateTo(exact, digits, next, rest);
  bool away = next >= '5';
  if (!away && rest) {
    // A value a few units in the last place below a half (the residue of arithmetic, say
    // 2.6749999999999994) still counts as the half when the 512-unit lift carries it over the
    // half and it agrees with the half to 15 significant digits. The lift alone would grow
    // with the magnitude (at 1e12 it is 0.06) and move values that are nowhere near a half;
    // the 15-digit agreement is the tighter bound and keeps it to representation error.
    TDecimal half = cut;
    half.Digits = PaddedDigits(cut, digits) + "5";
    away =
        RoundSignificant(exact, 15) == half && std::fabs(LiftedBy512Ulps(value)) >= std::fabs(ToDouble(half));
  }
  const TDecimal result = away ? AddUnit(cut, digits) : cut;
  return ToDouble(result);
}

Text FloatToStr(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0.0) return "0";
  // 18 digits first, then 15 with halves up, as the general format has always done.
  const TDecimal d = RoundSignificant(SignificantDecimal(value, 18), 15);
  Text text = d.Negative ? "-" : "";
  const int integerDigits = d.Exponent;
  const int length = static_cast<int>(d.Digits.size());
  if (integerDigits > 15 || integerDigits < -4) {
    text += d.Digits[0];
    if (length > 1) text += "." + d.Digits.substr(1);
    text += "E" + std::to_string(integerDigits - 1);
  } else if (integerDigits <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-integerDigits), '0') + d.Digits;
  } else if (integerDigits >= length) {
    text += d.Digits + std::string(static_cast<std::size_t>(integerDigits - length), '0');
  } else {
    text += d.Digits.substr(0, static_cast<std::size_t>(integerDigits)) + "." +
            d.Digits.substr(static_cast<std::size_t>(integerDigits));
  }
  return text;
}

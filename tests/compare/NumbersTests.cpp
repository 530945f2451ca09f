// Rounding of totals, the tolerance rule and the general number format of the reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"
#include "support/TestSupport.h"

namespace {

// Tables of inputs and exact results pin down RoundTo, FloatToStr and IsWithinTolerance at their
// boundaries, and a last test compares the first two with Python's decimal module on generated
// values. Here Expected is the double nearest to the decimal result and is compared with ==, so a
// result one unit in the last place off already fails.
struct TRoundCase {
  double Value;
  double Expected;
};

// The row 2.67499999999995 limits how far the lift may reach: it lies 5e-14 below the half and
// must still go down to 2.67. Adding the 1e-12 delta straight to the value would carry it past
// 2.675 and give 2.68, so the delta cannot be applied that way.
TEST(RoundTo, TwoDecimalsHalvesAwayFromZero) {
  const TRoundCase cases[] = {
      // Values stored just below a half are lifted over it.
      {2.675, 2.68},
      {0.125, 0.13},
      {-2.675, -2.68},
      {0.004, 0},
      {1.005, 1.01},
      {0.005, 0.01},
      {-0.005, -0.01},
      {0.015, 0.02},
      {1.115, 1.12},
      {100.005, 100.01},
      {1000.005 - 900, 100.01},
      // A few units in the last place below a half still count as the half.
      {std::nextafter(2.675, 0.0), 2.68},
      {std::nextafter(std::nextafter(2.675, 0.0), 0.0), 2.68},
      // Plain rounding to the nearest.
      {0.0049, 0},
      {2.674, 2.67},
      {2.6749, 2.67},
      {2.67499999999995, 2.67},
      {2.676, 2.68},
      {-2.674, -2.67},
      {0.1 + 0.2, 0.3},
      {100.004, 100},
      {1e-5, 0},
      {0.00999, 0.01},
      {0.995, 1},
      {9.995, 10},
      {-9.995, -10},
      {99999.995, 100000},
      // Large values: no lift that grows with the magnitude.
      {1e12, 1e12},
      {100000000000.001, 100000000000},
      {100000000000.006, 100000000000.01},
      {123456789012.345, 123456789012.35},
      {999999999999999.0, 999999999999999.0},
      {1e15, 1e15},
      {123456789012345678.0, 123456789012345678.0},
      {1e300, 1e300},
      {0, 0},
      {-0.0, 0},
      {5e-324, 0},
  };
  for (const TRoundCase& c : cases) {
    // The %a form shows the exact bits. FloatToStr gives at most 15 significant digits, so 2.675
    // and its neighbours from nextafter would look alike in a failure message.
    SCOPED_TRACE(FloatToStr(c.Value) + " / " + Format("%a", c.Value));
    const double result = RoundTo(2, c.Value, 1e-12);
    EXPECT_EQ(result, c.Expected);
    // -0.0 == 0 holds, so the comparison above would accept a negative zero; only the sign bit
    // tells the two apart.
    EXPECT_FALSE(std::signbit(result) && result == 0) << "a zero result is +0";
  }
}

TEST(RoundTo, OtherDigitCounts) {
  EXPECT_EQ(RoundTo(0, 2.5, 1e-12), 3);
  EXPECT_EQ(RoundTo(0, -2.5, 1e-12), -3);
  EXPECT_EQ(RoundTo(0, 2.4999, 1e-12), 2);
  EXPECT_EQ(RoundTo(1, 0.05, 1e-12), 0.1);
  EXPECT_EQ(RoundTo(3, 1.0005, 1e-12), 1.001);
  // The ninth decimal is the half here: 1.234567895 goes up to 1.23456790, which is the same
  // double as 1.2345679.
  EXPECT_EQ(RoundTo(8, 1.234567895, 1e-12), 1.2345679);
  EXPECT_EQ(RoundTo(8, 0.000000005, 1e-12), 0.00000001);
  // Negative digit counts round to tens, hundreds, ...
  EXPECT_EQ(RoundTo(-1, 25, 0), 30);
  EXPECT_EQ(RoundTo(-1, 5, 0), 10);
  // The half of a ten is 5, so 4.9 falls to 0 while the 5 above rises to 10. Likewise -149.9 is
  // just short of the half at -150 and goes to -100.
  EXPECT_EQ(RoundTo(-1, 4.9, 0), 0);
  EXPECT_EQ(RoundTo(-2, -149.9, 0), -100);
  // More than 8 digits: the value plus delta, to at most that many decimals.
  EXPECT_EQ(RoundTo(9, 1.2345678905, 0), 1.234567891);
  // 0.1 + 0.2 is 0.30000000000000004 as a double; ten decimals remove that tail and leave exactly
  // the double 0.3.
  EXPECT_EQ(RoundTo(10, 0.1 + 0.2, 0), 0.3);
  EXPECT_EQ(RoundTo(12, 0.0000000000004, 0), 0);
  EXPECT_EQ(RoundTo(9, 1.0, 1e-12), 1.0);
  EXPECT_EQ(RoundTo(20, 1e-17, 0), 0) << "magnitudes up to 1e-16 become exactly 0";
  EXPECT_EQ(RoundTo(20, 2e-16, 0), 2e-16);
}

TEST(RoundTo, NonFiniteValuesPassThrough) {
  // NaN compares unequal to itself, so it needs isnan, while the infinities can be compared
  // directly.
  EXPECT_TRUE(std::isnan(RoundTo(2, std::numeric_limits<double>::quiet_NaN(), 1e-12)));
  EXPECT_EQ(RoundTo(2, std::numeric_limits<double>::infinity(), 1e-12),
            std::numeric_limits<double>::infinity());
  EXPECT_EQ(RoundTo(2, -std::numeric_limits<double>::infinity(), 1e-12),
            -std::numeric_limits<double>::infinity());
}

struct TFormatCase {
  double Value;
  const char* Expected;
};

// The notation depends on the value after rounding to 15 significant digits, not on the raw value.
// 999999999999999.4 stays plain, but 999999999999999.6 rounds up to 1E15 and takes the exponent
// form; 9.9999999999999995e-6 rounds up to 0.00001 and so leaves it.
TEST(FloatToStr, GeneralFormat) {
  const TFormatCase cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-1, "-1"},
      {1000.5, "1000.5"},
      {2.68, "2.68"},
      {-2.68, "-2.68"},
      {100.004, "100.004"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-2.0 / 3, "-0.666666666666667"},
      {1234567.891, "1234567.891"},
      {1e12, "1000000000000"},
      {100000000000.001, "100000000000.001"},
      {100000000000.01, "100000000000.01"},
      {123456789012.345678, "123456789012.346"},
      {999999999999999.0, "999999999999999"},
      {999999999999999.4, "999999999999999"},
      {999999999999999.6, "1E15"},
      {1e15, "1E15"},
      {-1e15, "-1E15"},
      {1234567890123456.0, "1.23456789012346E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {1e100, "1E100"},
      // The 0.00001 boundary.
      {1e-5, "0.00001"},
      {0.000012, "0.000012"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.0000099, "9.9E-6"},
      {-0.0000099, "-9.9E-6"},
      {9.9999999999999995e-6, "0.00001"},
      {std::nextafter(1e-5, 0.0), "0.00001"},
      {1e-6, "1E-6"},
      {1.5e-7, "1.5E-7"},
      {1.23456789012345678e-10, "1.23456789012346E-10"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(Format("%a", c.Value));
    EXPECT_EQ(FloatToStr(c.Value), c.Expected);
  }
}

// The difference must be below Old * 0.00001: for 100 the limit is 0.001, so 100.0009 passes, and
// for 100000 it is 1, so 100000.5 passes. With an old total of 0 the limit is 0 and with a
// negative one it is below zero, so no difference can be under it. Equal totals must therefore be
// accepted apart from that comparison.
TEST(IsWithinTolerance, RelativeToTheOldTotal) {
  struct TCase {
    double New, Old;
    bool Expected;
  };
  const TCase cases[] = {
      {100, 100, true},
      {100.0009, 100, true},
      {100.001, 100, false},  // 0.001 is not below 100 * 0.00001
      {100.004, 100, false},
      {99.9991, 100, true},
      {100000.5, 100000, true},
      {0.001, 0, false},
      {0, 0, true},
      {-100, -100, true},  // a negative old total: only an exact match
      {-100.0001, -100, false},
      {-99.9999, -100, false},
      {1e15 + 1, 1e15, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(FloatToStr(c.New) + " / " + FloatToStr(c.Old));
    EXPECT_EQ(TKPJ5BaseFileComparer::IsWithinTolerance(c.New, c.Old), c.Expected);
  }
}

// The number format and two-decimal rounding checked against Python's decimal arithmetic on
// several thousand values of every kind: cents, halves, neighbours of halves, huge and tiny
// magnitudes, random bit patterns.
TEST(Numbers, AgreeWithDecimalArithmetic) {
  if (RunCommand("python3 -c 'import decimal'") != 0) SKIP_FOR_MISSING_PEER("python3 is not available");
  // The fixed seed lets a failure be repeated with the same values on the same standard library.
  std::mt19937_64 random(20240611);
  std::vector<double> values;
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  for (int i = 0; i < 600; ++i) {
    const double cents = std::floor(uniform(0, 1e9)) / 100;
    // A whole number plus 0.5, divided by 100, lands on a half cent: 267 gives 2.675. The
    // neighbours pushed below sit one representable step to either side of it.
    const double half = (std::floor(uniform(0, 1e8)) + 0.5) / 100;
    values.push_back(cents);
    values.push_back(-half);
    values.push_back(half);
    values.push_back(std::nextafter(half, 0.0));
    values.push_back(std::nextafter(half, 1e300));
    values.push_back(std::floor(uniform(0, 1e6)) / 1000);
    values.push_back(uniform(-1e4, 1e4));
    values.push_back(std::pow(10.0, uniform(-12, 20)) * (i % 2 ? 1 : -1));
    double bits;
    // Random bits reach exponents that the ranges above leave out. They can also form a NaN or an
    // infinity, which the isfinite check drops, so the list ends up with 4800 to 5400 values.
    const std::uint64_t pattern = random();
    std::memcpy(&bits, &pattern, sizeof bits);
    if (std::isfinite(bits)) values.push_back(bits);
  }
  TScratchFolder scratch("numbers");
  Text input;
  // Hexadecimal floats carry the double over without loss, so Python works on the very value
  // tested here.
  for (double v : values) input += Format("%a\n", v);
  WriteFileBytes(scratch / "values.txt", input);
  const Text script = SourceDir() + "tests/compare/decimal_reference.py";
  Text output;
  ASSERT_EQ(RunCommand("python3 " + ShellQuote(script) + " < " + ShellQuote(scratch / "values.txt"), &output),
            0)
      << output;
  std::size_t position = 0;
  int mismatches = 0;
  // Answers are matched to values by position alone, one line for one value in the same order. A
  // missing line therefore ends the test instead of shifting the rest.
  for (double v : values) {
    const std::size_t end = output.find('\n', position);
    ASSERT_NE(end, Text::npos);
    const Text line = output.substr(position, end - position);
    position = end + 1;
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, Text::npos) << line;
    const Text expectedText = line.substr(0, blank);
    // The text up to the first blank is the expected FloatToStr result, and what follows is the
    // rounded value, read back as a double.
    const double expectedRounded = std::strtod(line.substr(blank + 1).c_str(), nullptr);
    if (FloatToStr(v) != expectedText || RoundTo(2, v, 1e-12) != expectedRounded) {
      // Ten mismatches are printed in full; later ones are just counted and show up in the total
      // checked after the loop.
      if (++mismatches <= 10) {
        ADD_FAILURE() << Format("%a", v) << ": " << FloatToStr(v) << " / "
                      << Format("%a", RoundTo(2, v, 1e-12)) << ", expected " << line;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

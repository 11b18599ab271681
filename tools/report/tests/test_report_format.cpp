// Numbers on the page: fixed decimals without a trailing point, changes in
// words by their sign, coefficients with four significant digits.
#include <gtest/gtest.h>

#include <cmath>

#include "Format.h"

namespace {

// The argument is already a percentage, so nothing is scaled. -0.04 at one decimal rounds to zero
// and must lose its minus sign, and NAN yields the bare word without a unit.
TEST(Format, PercentagesHaveFixedDecimals) {
  struct Case {
    double percent;
    int decimals;
    const char* text;
  } cases[] = {
      {-533.2, 1, "-533.2 %"}, {213.0, 1, "213.0 %"}, {2.54098, 2, "2.54 %"},
      {-0.04, 1, "0.0 %"},     {0.0, 2, "0.00 %"},    {NAN, 1, "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(REPORT::percentText(c.percent, c.decimals), c.text) << c.percent;
}

// The argument is a share whose positive sign means a fall: 0.498874 becomes 49.9 %, and -5.33 a
// rise of 533.0 %. A change of 0.0004 is 0.04 %, which rounds to 0.0, so it gets words instead of
// a direction.
TEST(Format, ChangesAreWordedByTheirSign) {
  struct Case {
    double fall;
    const char* text;
  } cases[] = {
      {0.498874, "falls 49.9 %"}, {-0.76, "rises 76.0 %"}, {-5.33, "rises 533.0 %"},
      {0.0004, "no change"},      {-0.0004, "no change"},  {NAN, "nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(REPORT::changeText(c.fall), c.text) << c.fall;
}

// Large values keep all their integer digits (123457) until the exponent form takes over. A phase
// is a fraction of the year: 0.0534758 of 365 days is 19.5 days, which falls on the 20th day.
// 0.99999 prints as 1.000 yet must stay on 31 Dec.
TEST(Format, CoefficientsAndPhases) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0346736, "0.03467"}, {47.9087, "47.91"},   {-0.00213187, "-0.002132"}, {7.84486e-07, "7.845e-07"},
      {123456.7, "123457"},   {2.5e6, "2.500e+06"}, {0, "0"},                   {NAN, "nan"},
      {-INFINITY, "-inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(REPORT::coefficientText(c.v), c.text) << c.v;
  EXPECT_EQ(REPORT::phaseText(0.0534758), "0.053 y (about 20 Jan)");
  EXPECT_EQ(REPORT::phaseText(0.504), "0.504 y (about 3 Jul)");
  EXPECT_EQ(REPORT::phaseText(0.99999), "1.000 y (about 31 Dec)");
}

// A share's error to two digits, its interval to the error's first digit;
// a change worded once when the interval keeps its sign, twice across no change.
TEST(Format, ErrorsAndIntervalsOfShares) {
  // For a rise the bounds swap: -0.2150 to -0.2010 reads 20.1 to 21.5. An error of 0.0000222 is
  // 0.0022 %, whose first digit is the third decimal, hence 3.405 to 3.414.
  struct Case {
    double lower, upper, error;
    bool change;
    const char* interval;
    const char* error_text;
  } cases[] = {
      {0.4928, 0.5049, 0.0031, true, "falls 49.3 to 50.5 %", "0.31 %"},
      {-0.2150, -0.2010, 0.0036, true, "rises 20.1 to 21.5 %", "0.36 %"},
      {-0.01, 0.02, 0.0077, true, "rises 1.0 % to falls 2.0 %", "0.77 %"},
      {0.2412, 0.2588, 0.0045, false, "24.1 to 25.9 %", "0.45 %"},
      {0.034051, 0.034138, 0.0000222, true, "falls 3.405 to 3.414 %", "0.0022 %"},
      {NAN, NAN, NAN, true, "nan to nan", "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(REPORT::shareIntervalText(c.lower, c.upper, c.error, c.change), c.interval) << c.lower;
    EXPECT_EQ(REPORT::shareErrorText(c.error), c.error_text) << c.error;
  }
  EXPECT_EQ(REPORT::yearsErrorText(0.0026982), "0.0027 y");
  // Years keep at least three decimals: an error of 0.04 alone would allow only 0.41, but 0.410 is
  // expected.
  EXPECT_EQ(REPORT::yearsIntervalText(0.0481593, 0.0587921, 0.0026982), "0.048 to 0.059 y");
  EXPECT_EQ(REPORT::yearsErrorText(0.04), "0.040 y");
  EXPECT_EQ(REPORT::yearsIntervalText(0.41, 0.57, 0.04), "0.410 to 0.570 y");
}

}  // namespace

// Numbers on the page: fixed decimals without a trailing point, changes in
// words by their sign, coefficients with four significant digits.
#include <gtest/gtest.h>

#include <cmath>

#include "Format.h"

namespace {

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

}  // namespace

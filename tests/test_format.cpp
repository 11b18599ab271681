// The fixed-width number fields of result files and the statistics table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/Text.h"

namespace {

struct E14Case {
  double value;
  const char* field;
};

std::string e14(double v) {
  std::string s;
  TEXT::appendE14(s, v);
  return s;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

const E14Case kE14Cases[] = {
    {12.5, "  0.125000E+02"},
    {-0.0003, " -0.300000E-03"},
    {1.0, "  0.100000E+01"},
    {0.1, "  0.100000E+00"},
    {static_cast<double>(0.1f), "  0.100000E+00"},  // a series value, widened
    {-0.05, " -0.500000E-01"},
    {1234.5678, "  0.123457E+04"},
    {123456.4, "  0.123456E+06"},
    // Zero, with either sign, is one field.
    {0.0, "  0.000000E+00"},
    {-0.0, "  0.000000E+00"},
    // Rounding at the sixth digit, with the carry into a new exponent.
    {9.9999996, "  0.100000E+02"},
    {-9.9999996, " -0.100000E+02"},
    {9.9999949, "  0.999999E+01"},
    {0.99999951, "  0.100000E+01"},
    // Two exponent digits up to +-99, then the E gives way to a third digit.
    {9.9e98, "  0.990000E+99"},
    {1.234567e99, "  0.123457+100"},
    {9.9999996e98, "  0.100000+100"},
    {1e-100, "  0.100000E-99"},
    {1e-101, "  0.100000-100"},
    {1e-102, "  0.100000-101"},
    {-1e-102, " -0.100000-101"},
    // The ends of the double range.
    {std::numeric_limits<double>::max(), "  0.179769+309"},
    {-std::numeric_limits<double>::max(), " -0.179769+309"},
    {std::numeric_limits<double>::min(), "  0.222507-307"},
    {std::numeric_limits<double>::denorm_min(), "  0.494066-323"},
    // Values that are not finite.
    {std::numeric_limits<double>::quiet_NaN(), "           NaN"},
    {-std::numeric_limits<double>::quiet_NaN(), "           NaN"},
    {kInf, "      Infinity"},
    {-kInf, "     -Infinity"},
};

TEST(E14Field, WritesEachValueInFourteenCharacters) {
  for (const auto& c : kE14Cases) {
    const std::string f = e14(c.value);
    EXPECT_EQ(f, c.field) << "value " << c.value;
    EXPECT_EQ(f.size(), 14u) << "value " << c.value;
  }
}

TEST(E14Field, AppendsToWhatIsThere) {
  std::string s = "north.dat,";
  TEXT::appendE14(s, 12.5);
  s += ',';
  TEXT::appendE14(s, -0.0003);
  EXPECT_EQ(s, "north.dat,  0.125000E+02, -0.300000E-03");
}

struct IntCase {
  long long value;
  int width;
  const char* field;
};

const IntCase kIntCases[] = {
    {1995, 5, " 1995"},   {3, 5, "    3"},      {0, 5, "    0"},      {-1, 5, "   -1"},
    {99999, 5, "99999"},  {-9999, 5, "-9999"},  {100000, 5, "*****"}, {-10000, 5, "*****"},
    {2147483647LL, 5, "*****"},
    // Line numbers of the reader's messages are four wide.
    {12, 4, "  12"},      {9999, 4, "9999"},    {10000, 4, "****"},
};

TEST(IntegerField, RightAlignsOrFillsWithAsterisks) {
  for (const auto& c : kIntCases) {
    std::string s;
    TEXT::appendInt(s, c.value, c.width);
    EXPECT_EQ(s, c.field) << "value " << c.value << " width " << c.width;
  }
}

}  // namespace

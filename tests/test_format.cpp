// The fixed-width number fields of result files and the statistics table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

std::string e14ByLibrary(double v) {
  char field[14];
  return std::string(field, TEXT::writeE14ByLibrary(field, v));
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

TEST(E14Field, WritesInPlaceAsItAppends) {
  for (const auto& c : kE14Cases) {
    char at[14];
    const char* end = TEXT::writeE14(at, c.value);
    EXPECT_EQ(std::string(at, static_cast<std::size_t>(end - at)), c.field) << "value " << c.value;
  }
}

TEST(E14Field, AppendsToWhatIsThere) {
  std::string s = "north.dat,";
  TEXT::appendE14(s, 12.5);
  s += ',';
  TEXT::appendE14(s, -0.0003);
  EXPECT_EQ(s, "north.dat,  0.125000E+02, -0.300000E-03");
}

// The field as printf's correctly rounded "%.5e" gives it, shifted to 0.dddddd
// and the exponent plus one: the form the field has always had.
std::string printfE14(double v) {
  char sci[48];
  std::snprintf(sci, sizeof sci, "%.5e", v);
  const char* p = sci;
  std::string field;
  if (*p == '-') field += '-', ++p;
  field += "0.";
  field += p[0];
  field.append(p + 2, 5);
  const int e = static_cast<int>(std::strtol(p + 8, nullptr, 10)) + 1;
  if (e >= -99 && e <= 99) field += 'E';
  field += e < 0 ? '-' : '+';
  const int a = std::abs(e);
  if (a >= 100) field += char('0' + a / 100);
  field += char('0' + a / 10 % 10);
  field += char('0' + a % 10);
  return std::string(14 - field.size(), ' ') + field;
}

// Values where a six-digit rounding is easy to get wrong: exact and nearly
// exact ties at the seventh digit, the carry into a new exponent, the ends of
// a decade, every binade of the double range, and widened series values.
std::vector<double> e14Sweep() {
  std::mt19937_64 rng(20261225);
  std::vector<double> values;
  auto withNeighbours = [&](double v) {
    double lo = v, hi = v;
    values.push_back(v);
    for (int i = 0; i < 3; ++i) {
      lo = std::nextafter(lo, -kInf), hi = std::nextafter(hi, kInf);
      values.push_back(lo), values.push_back(hi);
    }
  };
  std::uniform_int_distribution<int> exp10(-30, 30), sixDigits(100000, 999999);
  char text[48];
  for (int i = 0; i < 20000; ++i) {
    // d.dddddd5 and d.dddddd at a random decade, and their neighbours.
    const int n = sixDigits(rng), e = exp10(rng);
    std::snprintf(text, sizeof text, "%d.%05d5e%d", n / 100000, n % 100000, e);
    withNeighbours(std::strtod(text, nullptr));
    std::snprintf(text, sizeof text, "%d.%05de%d", n / 100000, n % 100000, e);
    withNeighbours(std::strtod(text, nullptr));
  }
  for (int e = -330; e <= 310; ++e) {
    for (const char* mantissa : {"1", "9.999995", "9.9999949999", "9.99999500001", "1.000005", "5"}) {
      std::snprintf(text, sizeof text, "%se%d", mantissa, e);
      withNeighbours(std::strtod(text, nullptr));
    }
  }
  for (int n = 1; n <= 100000; ++n) values.push_back(n), values.push_back(n + 0.5), values.push_back(n * 0.001);
  // Any finite double, by its bits.
  for (int i = 0; i < 200000; ++i) {
    double v = 0;
    const std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v) && v != 0) values.push_back(v);
  }
  std::uniform_real_distribution<float> series(-1000.0f, 1000.0f);
  for (int i = 0; i < 100000; ++i) values.push_back(static_cast<double>(series(rng)));
  return values;
}

TEST(E14Field, GivesPrintfDigitsForEveryValue) {
  int wrong = 0;
  for (const double v : e14Sweep()) {
    if (v == 0 || !std::isfinite(v)) continue;  // these are single fields, in the table above
    for (const double signed_v : {v, -v}) {
      const std::string expected = printfE14(signed_v);
      const std::string got = e14(signed_v), byLibrary = e14ByLibrary(signed_v);
      if ((got != expected || byLibrary != expected) && ++wrong <= 10)
        ADD_FAILURE() << "value " << signed_v << ": " << got << ", " << byLibrary << " != " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The inline field against the library's alone: every six digits, and their
// ties, at both ends of the scaling's reach and in between; every power of
// two past those ends, with its neighbours.
TEST(E14Field, InlineFieldAgreesWithTheLibrary) {
  std::vector<double> values;
  for (int d = 99999; d <= 1000001; ++d)
    for (const double scale : {1.0, 1e-21, 1e-11, 1e21, 1e-3})
      values.push_back(d * scale), values.push_back((d + 0.5) * scale);
  for (int e = -70; e <= 100; ++e) {
    double lo = std::ldexp(1.0, e), hi = lo;
    values.push_back(lo);
    for (int i = 0; i < 3; ++i) {
      lo = std::nextafter(lo, 0.0), hi = std::nextafter(hi, kInf);
      values.push_back(lo), values.push_back(hi);
    }
  }
  for (const double v : {1e-16, 1e27, 9.999995e26, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308})
    values.push_back(v);
  // A column tries the last value's scale first: the values in their order,
  // where neighbours share a decade, and shuffled, where they mostly do not,
  // with the fields that are not numbers among them.
  std::vector<double> shuffled = values;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(14));
  for (const double v : {0.0, kInf, std::numeric_limits<double>::quiet_NaN()})
    for (std::size_t at = 0; at < shuffled.size(); at += 1000) shuffled[at] = v;
  TEXT::E14Column ordered, mixed;
  int wrong = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    for (const double sign : {1.0, -1.0}) {
      const double v = sign * values[i], u = sign * shuffled[i];
      const std::string got = e14(v), expected = e14ByLibrary(v);
      char field[14];
      const std::string inOrder(field, ordered.write(field, v));
      const std::string inMix(field, mixed.write(field, u));
      if ((got != expected || inOrder != expected || inMix != e14ByLibrary(u)) && ++wrong <= 10)
        ADD_FAILURE() << "value " << v << ": " << got << ", " << inOrder << " != " << expected << "; value " << u
                      << ": " << inMix << " != " << e14ByLibrary(u);
    }
  EXPECT_EQ(wrong, 0);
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
    char at[8];
    const char* end = TEXT::writeInt(at, c.value, c.width);
    EXPECT_EQ(std::string(at, static_cast<std::size_t>(end - at)), c.field)
        << "value " << c.value << " width " << c.width;
  }
}

// The inline field of dates writes what the field of any value writes.
TEST(IntegerField, DateFieldsAsAnyField) {
  int wrong = 0;
  for (long long v = -12000; v <= 12000; ++v)
    for (int width = 0; width <= 8; ++width) {
      char quick[8], general[8];
      const char* quickEnd = TEXT::writeInt(quick, v, width);
      const char* generalEnd = TEXT::writeIntField(general, v, width);
      const std::string a(static_cast<const char*>(quick), quickEnd), b(static_cast<const char*>(general), generalEnd);
      if (a != b && ++wrong <= 10)
        ADD_FAILURE() << "value " << v << " width " << width << ": '" << a << "' != '" << b << "'";
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

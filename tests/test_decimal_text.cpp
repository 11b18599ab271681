// 17 significant digits and the shortest text by integer arithmetic against
// the library's conversions: the same text for ties of the seventeenth
// digit, the edges of each decimal power and of the fixed and scientific
// forms, powers of two, and a spread of values of every magnitude and sign.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/DecimalText.h"

namespace {

std::string library(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17).ptr);
}

std::string fast(double v) {
  char buf[64];
  return std::string(buf, decimal::writeGeneral17(buf, v));
}

std::string shortestByLibrary(double v) {
  char buf[64];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

std::string shortest(double v) {
  char buf[64];
  return std::string(buf, decimal::writeShortest(buf, v));
}

TEST(DecimalText, EdgesAreTheLibrarysText) {
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                0.1,
                                1.0 + std::ldexp(1.0, -17),  // 18 digits ending in 5: a tie
                                1.0 + 3 * std::ldexp(1.0, -17),
                                std::ldexp(1.0, 60),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(),
                                9007199254740993.0,
                                99999999999999999.0,
                                1e17,
                                123456789012345678.0};
  for (int p = -30; p <= 40; ++p) {
    const double ten = std::pow(10.0, p);
    for (const double v : {ten, std::nextafter(ten, 0.0), std::nextafter(ten, 1e300), 5 * ten, 0.5 * ten})
      values.push_back(v);
  }
  // Multiples of 2^-j with as many digits as 17 and a 5 after them: ties.
  for (int j = 10; j <= 30; ++j)
    for (std::int64_t q = 1; q < 40; q += 3) values.push_back(double((std::int64_t(1) << j) + q) / double(1 << 10));
  // Powers of two and their neighbours: the lower neighbour is nearer.
  for (int p = -40; p <= 60; ++p) {
    const double two = std::ldexp(1.0, p);
    for (const double v : {two, std::nextafter(two, 0.0), std::nextafter(two, 1e300), 3 * two}) values.push_back(v);
  }
  // Round numbers of few digits, which the shortest text must find again.
  for (int p = -8; p <= 18; ++p)
    for (const int digits : {1, 12, 125, 5, 99, 1001, 123456789}) values.push_back(digits * std::pow(10.0, p));
  for (const double v : values) {
    EXPECT_EQ(fast(v), library(v)) << std::hexfloat << v;
    EXPECT_EQ(fast(-v), library(-v)) << std::hexfloat << -v;
    EXPECT_EQ(shortest(v), shortestByLibrary(v)) << std::hexfloat << v;
    EXPECT_EQ(shortest(-v), shortestByLibrary(-v)) << std::hexfloat << -v;
  }
}

TEST(DecimalText, SpreadOfValuesIsTheLibrarysText) {
  std::mt19937_64 random(25);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_real_distribution<double> exponent(-9, 40), unit(0, 1);
  std::uniform_int_distribution<std::uint64_t> nearOne(1023 - 24, 1023 + 60);  // biased exponents
  for (int q = 0; q < 300000; ++q) {
    double v = 0;
    if (q % 3 == 0)
      v = std::bit_cast<double>(bits(random));
    else if (q % 3 == 1)
      v = std::pow(10.0, exponent(random)) * (unit(random) < 0.5 ? -1 : 1);
    else
      v = std::bit_cast<double>((bits(random) & ((std::uint64_t(1) << 52) - 1)) | nearOne(random) << 52);
    if (std::isnan(v)) continue;
    ASSERT_EQ(fast(v), library(v)) << std::hexfloat << v;
    ASSERT_EQ(shortest(v), shortestByLibrary(v)) << std::hexfloat << v;
  }
}

}  // namespace

// The refined fit does not depend on the scale of the values: a series
// multiplied by 10^k gives amplitudes and standard errors 10^k times as
// large, and the same exponent coefficients, statistics and r2, over the
// whole range of doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"
#include "refine/PowerOfTwo.h"
#include "refine/Refine.h"
#include "refine/RefinedFit.h"

namespace {

using testkit::WorkDir;

// The values as decimal mantissas with the exponent shifted by k, so that
// every scale reads the same digits.
std::string scaledStation(int k) {
  std::string s;
  char line[96];
  for (int y = 1991; y <= 2010; ++y)
    for (int m = 1; m <= 12; ++m) {
      const double t = (y - 1991) + m / 12.0;
      const double v = 50 * std::exp(-0.05 * t) * (1 + 0.1 * std::cos(6.283185307 * t)) + 0.3 * std::sin(7 * t);
      char number[32];
      std::snprintf(number, sizeof number, "%.9e", v);
      const char* e = std::strchr(number, 'e');
      std::snprintf(line, sizeof line, "%d %d %.*se%+d\n", y, m, int(e - number), number, std::atoi(e + 1) + k);
      s += line;
    }
  return s;
}

double number(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Within tolerance of `size`, by default of the value itself.
void expectRelative(double got, double want, double tolerance, const std::string& what, double size = 0) {
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what;
    return;
  }
  EXPECT_LE(std::fabs(got - want), tolerance * std::max(std::fabs(want), size))
      << what << ": " << got << " against " << want;
}

bool isLinear(const std::string& coefficient) {
  return coefficient == "amplitude" || coefficient.rfind("cos_", 0) == 0 || coefficient.rfind("sin_", 0) == 0;
}

struct Outputs {
  std::vector<std::string> coefficients, fit, statistics, protocol;
};

Outputs refinedRun(int k) {
  WorkDir w;
  w.write("data/s.dat", scaledStation(k));
  w.write("config.dat", "data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.15\n1\n1.0\n2\n");
  w.write("files.dat", "s.dat\n");
  w.mkdir("out");
  const auto r = w.runProgram({"--refine", "-q"});
  EXPECT_EQ(r.status, 0) << r.errors;
  return {w.lines("out/Coefficients.csv"), w.lines("out/Fit.csv"), w.lines("out/Statistics.csv"),
          w.lines("Protocol.txt")};
}

TEST(RefineScale, ResultsScaleWithTheValues) {
  const Outputs base = refinedRun(0);
  ASSERT_GT(base.coefficients.size(), 3u);
  ASSERT_EQ(base.fit.size(), 2u);
  // The linear unknowns are as accurate as the exponent coefficients make
  // them: a small harmonic to 1e-9 of the largest unknown, not of itself.
  double linearSize = 0;
  for (std::size_t r = 1; r < base.coefficients.size(); ++r) {
    const auto f = testkit::csvFields(base.coefficients[r]);
    if (isLinear(f[2])) linearSize = std::max(linearSize, std::fabs(number(f[3])));
  }
  for (const int k : {-300, -200, -100, -10, 0, 10, 100, 200, 300}) {
    SCOPED_TRACE("10^" + std::to_string(k));
    const Outputs o = refinedRun(k);
    EXPECT_EQ(o.protocol, base.protocol);
    ASSERT_EQ(o.coefficients.size(), base.coefficients.size());
    for (std::size_t r = 1; r < base.coefficients.size(); ++r) {
      const auto got = testkit::csvFields(o.coefficients[r]), want = testkit::csvFields(base.coefficients[r]);
      ASSERT_EQ(got.size(), 7u);
      ASSERT_EQ(got[2], want[2]);
      // Exponent coefficients and half-lives keep their values; the linear
      // unknowns scale.
      const bool linear = isLinear(want[2]);
      const double scale = linear ? std::pow(10.0, k) : 1.0;
      for (std::size_t c = 3; c < 7; ++c)
        expectRelative(number(got[c]), number(want[c]) * scale, 1e-9, want[2] + " column " + std::to_string(c),
                       linear && c != 4 ? linearSize * scale : 0);
    }
    const auto fit = testkit::csvFields(o.fit[1]), fitBase = testkit::csvFields(base.fit[1]);
    EXPECT_EQ(fit[1], fitBase[1]);  // points
    EXPECT_EQ(fit[2], fitBase[2]);  // parameters
    expectRelative(number(fit[6]), number(fitBase[6]), 1e-9, "r2");
    // The statistics are ratios of the model's values, printed to six digits.
    ASSERT_EQ(o.statistics.size(), base.statistics.size());
    const auto stats = testkit::csvFields(o.statistics.back()), statsBase = testkit::csvFields(base.statistics.back());
    ASSERT_EQ(stats.size(), statsBase.size());
    for (std::size_t c = 1; c < stats.size(); ++c)
      expectRelative(number(stats[c]), number(statsBase[c]), 2e-6, "statistics column " + std::to_string(c));
  }
}

// The covariances are put back in the values' units by powers of two: to
// the last bit what ldexp gives, tiny, subnormal and huge entries alike.
TEST(RefineScale, UnscaledCovariancesAreExactPowersOfTwoApart) {
  const double entries[] = {0.0, -0.0, 1.5, -3.25e-7, 4.9e-324, 2.2e-308, -1.1e-310, 1.7e308, 6.02e23};
  for (const int exponent : {-1000, -500, -300, -37, -1, 1, 12, 300, 500, 1000}) {
    SCOPED_TRACE("2^" + std::to_string(exponent));
    refine::RefineResult res;
    res.coefs = {0.1};
    res.consts = {2.0, 3.0};
    for (int r = 0; r < 9; ++r) res.covariance.push_back(entries[r]);
    refine::unscaleResult(res, exponent);
    for (std::size_t a = 0; a < 3; ++a)
      for (std::size_t b = 0; b < 3; ++b) {
        const double want = std::ldexp(entries[a * 3 + b], (int(a >= 1) + int(b >= 1)) * exponent);
        const double got = res.covariance[a * 3 + b];
        EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << a << ", " << b << ": " << got << " against " << want;
      }
  }
}

// The shortcuts past ldexp, one value at a time and a whole array by one
// multiplication each, give its bits wherever they are taken, and ldexp's own
// wherever rounding, overflow or a special value is at stake: at the edges of
// the normal range, for subnormals, zeros, infinities and nan.
void expectLdexpBits(const std::vector<double>& values, int e) {
  std::vector<double> scaled = values;
  refine::scaleByPowerOfTwo(scaled.data(), scaled.size(), e);
  for (std::size_t q = 0; q < values.size(); ++q) {
    const double want = std::ldexp(values[q], e), one = refine::scaledByPowerOfTwo(values[q], e);
    EXPECT_EQ(std::memcmp(&want, &one, sizeof want), 0)
        << values[q] << " * 2^" << e << ": " << one << " against " << want;
    EXPECT_EQ(std::memcmp(&want, &scaled[q], sizeof want), 0)
        << "in an array: " << values[q] << " * 2^" << e << ": " << scaled[q] << " against " << want;
  }
}

TEST(RefineScale, PowerOfTwoScalingMatchesLdexpBitForBit) {
  using limits = std::numeric_limits<double>;
  const double tiny = limits::min(), huge = limits::max(), sub = limits::denorm_min();
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.5,
                                      0.1,
                                      3.0e-5,
                                      -7.25e12,
                                      tiny,
                                      -tiny,
                                      tiny * 3.5,
                                      sub,
                                      -sub,
                                      sub * 777,
                                      huge,
                                      -huge,
                                      huge / 3.0,
                                      2.0e-300,
                                      1.0e300,
                                      -4.4e-308,
                                      limits::infinity(),
                                      -limits::infinity(),
                                      limits::quiet_NaN()};
  for (const int e : {0,
                      1,
                      -1,
                      2,
                      -2,
                      52,
                      -52,
                      53,
                      -53,
                      1021,
                      -1021,
                      1022,
                      -1022,
                      1023,
                      -1023,
                      1024,
                      -1024,
                      1074,
                      -1074,
                      1075,
                      -1075,
                      2045,
                      -2045,
                      2046,
                      -2046,
                      2047,
                      -2047,
                      4000,
                      -4000,
                      limits::digits,
                      std::numeric_limits<int>::max(),
                      std::numeric_limits<int>::min()})
    expectLdexpBits(values, e);
  // Every exponent a value's scaling can meet, next to the edges where the
  // result turns subnormal or overflows.
  for (int e = -2100; e <= 2100; ++e) expectLdexpBits({tiny, sub * 3, 1.0, 1.9999999999999998, huge}, e);
}

// A kept model put back in the values' units: every amplitude and the sum to
// the last bit what ldexp gives, there and back.
TEST(RefineScale, UnscaledModelIsLdexpOfEveryEntry) {
  MODEL::KeptModel m;
  const double entries[] = {0.0, -0.0, 0.75, -1.0e-3, 4.9e-324, 1.0e-310, 3.0e307};
  for (std::size_t q = 0; q < m.CBEST.count; ++q) m.CBEST.data()[q] = entries[q % 7] * double(q + 1);
  m.SSQBEST = 0.125;
  for (const int exponent : {-1030, -60, -1, 0, 1, 60, 1030}) {
    SCOPED_TRACE("2^" + std::to_string(exponent));
    const MODEL::KeptModel u = refine::unscaledModel(m, exponent);
    for (std::size_t q = 0; q < m.CBEST.count; ++q) {
      const double want = std::ldexp(m.CBEST.data()[q], exponent), got = u.CBEST.data()[q];
      ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0) << q;
    }
    const double want = std::ldexp(m.SSQBEST, 2 * exponent);
    EXPECT_EQ(std::memcmp(&want, &u.SSQBEST, sizeof want), 0);
  }
}

}  // namespace

// The exponent search: the grid of each pass, the keep rule, the narrowing,
// the pass condition, and what the batch does with a series for which no
// candidate is kept.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "CaseName.h"
#include "ModelKit.h"
#include "TestKit.h"
#include "run/InOut.h"
#include "search/Procs.h"

namespace {

using modelkit::Res;

// Coefficient (i, p): its search range and the true value of the series.
struct Coef {
  int i, p;
  double lo, hi, truth;
  double tolerance = 0;  // absolute: the grid step this coefficient ends with
};

// Sets the shape and the search ranges and loads a noise-free series of
// `years` years at resolution `res` with these true coefficients, positive
// amplitudes and harmonic coefficients of 0.7.
void setSearchCase(testkit::State& R, const modelkit::Shape& shape, Res res, int years, const std::vector<Coef>& coefs) {
  modelkit::setShape(R, shape);
  INPOUTP::ExpCoefs ec;
  ec.fill(0.0);
  INPOUTP::ConstArray<double> c;
  c.fill(0.0);
  for (const auto& k : coefs) {
    modelkit::setRange(R.config, k.i, k.p, k.lo, k.hi);
    ec(k.i, k.p) = k.truth;
  }
  for (int i = 1; i <= R.config.NEXP; ++i) {
    c(i, 0, 1, 1) = 10.0 / i;
    for (int j = 1; j <= R.config.NHC; ++j)
      for (int k = 1; k <= R.config.NHARM; ++k) c(i, j, 1, k) = c(i, j, 2, k) = 0.7;
  }
  modelkit::setModelSeries(R, modelkit::seriesTimes(res, years), ec, c);
}

bool allZero(const INPOUTP::ExpCoefs& ec, const INPOUTP::ConstArray<double>& c) {
  for (std::size_t n = 0; n < ec.count; ++n)
    if (ec.data()[n] != 0) return false;
  for (std::size_t n = 0; n < c.count; ++n)
    if (c.data()[n] != 0) return false;
  return true;
}

struct TruthCase {
  const char* what;
  modelkit::Shape shape;
  Res res;
  int years;
  std::vector<Coef> coefs;
};

class SearchFinds : public ::testing::TestWithParam<TruthCase> {};

TEST_P(SearchFinds, TheTrueCoefficientsToGridPrecision) {
  testkit::State R;
  const auto& c = GetParam();
  setSearchCase(R, c.shape, c.res, c.years, c.coefs);
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  for (const auto& k : c.coefs) {
    EXPECT_NEAR(found.ECBEST(k.i, k.p), k.truth, k.tolerance)
        << c.what << ": coefficient (" << k.i << "," << k.p << ")";
    EXPECT_GE(found.ECBEST(k.i, k.p), k.lo) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFinds,
    ::testing::Values(
        TruthCase{"inside the range", {1, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, 0.0, 1.0, 0.1234567, 1e-9}}},
        TruthCase{"at the low end", {1, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, 0.2, 0.6, 0.2}}},
        TruthCase{"with harmonics", {1, 0, 1, 1, {1.0}}, Res::Monthly, 8, {{1, 0, -0.1, 0.4, 0.0707, 1e-9}}},
        TruthCase{"polynomial exponent",
                  {1, 1, 0, 0, {}},
                  Res::Annual,
                  30,
                  {{1, 0, 0.0, 0.5, 0.0813, 1e-8}, {1, 1, -0.01, 0.03, 0.00217, 1e-9}}},
        // The low end shrinks its interval tenfold a pass and ends the search
        // while the other coefficient's step has only shrunk fivefold.
        TruthCase{"two components, one at its low end",
                  {2, 0, 0, 0, {}},
                  Res::Annual,
                  30,
                  {{1, 0, 0.03, 0.2, 0.03}, {2, 0, 0.3, 1.2, 0.6543, 2e-7}}}),
    testkit::ByWhat());

// Truths the grid cannot reach: below the range the low end is kept exactly;
// above the middle the search gets no further than 0.5625 of the range.
TEST(Search, NeverGoesBelowTheLowEnd) {
  testkit::State R;
  setSearchCase(R, {1, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, 0.2, 0.6, 0.1}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  EXPECT_EQ(found.ECBEST(1, 0), 0.2);
}

TEST(Search, ReachesLittleBeyondTheMiddleOfTheRange) {
  testkit::State R;
  setSearchCase(R, {1, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, 0.0, 1.0, 0.8}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  EXPECT_GE(found.ECBEST(1, 0), 0.5);
  EXPECT_LE(found.ECBEST(1, 0), 0.5625);
}

// A range of 20 steps of 3e-10 gets exactly one pass: the next step is at most
// 6e-11. The true value on grid point d is then kept exactly; beyond the
// middle of the range the middle is kept, the last candidate of the pass.
class FirstPass : public ::testing::TestWithParam<int> {};

TEST_P(FirstPass, TriesTheLowEndToTheMiddleOfTheRange) {
  testkit::State R;
  const int d = GetParam();
  const double lo = 1e-9, hi = 7e-9, step = (hi - lo) / 20;
  const double truth = d <= 10 ? d * step + lo : lo + 0.75 * (hi - lo);
  setSearchCase(R, {1, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, lo, hi, truth}});
  for (int n = 1; n <= R.series.NDATA; ++n) R.series.YDATA(n) *= 100;
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  EXPECT_EQ(found.ECBEST(1, 0), std::min(d, 10) * step + lo);
  EXPECT_EQ(R.series.ECOEF(1, 0), 10 * step + lo);  // the last candidate evaluated
}

INSTANTIATE_TEST_SUITE_P(GridPoints, FirstPass, ::testing::Range(0, 12),
                         [](const auto& info) { return "point_" + std::to_string(info.param); });

TEST(Search, KeepsTheEarliestOfEqualSums) {
  testkit::State R;
  // A series of zeros fits every candidate with the sum 0: the first
  // candidate of every pass, all digits 0, is the one kept.
  setSearchCase(R, {1, 1, 0, 0, {}}, Res::Annual, 10, {{1, 0, 0.1, 0.5, 0}, {1, 1, -0.02, 0.02, 0}});
  for (int n = 1; n <= R.series.NDATA; ++n) R.series.YDATA(n) = 0;
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  EXPECT_EQ(found.SSQBEST, 0.0);
  EXPECT_EQ(found.ECBEST(1, 0), 0.1);
  EXPECT_EQ(found.ECBEST(1, 1), -0.02);
}

TEST(Search, KeepsTheEarliestOfTwoMirroredCandidates) {
  testkit::State R;
  // Two components over the same range: candidates (a, b) and (b, a) fit the
  // series equally to the last bit. The digit of the first coefficient varies
  // fastest, so (0.1, 0.05), candidate 2 + 11 * 1, comes before (0.05, 0.1).
  setSearchCase(R, {2, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, 0.0, 1.0, 0.1}, {2, 0, 0.0, 1.0, 0.05}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  EXPECT_NEAR(found.ECBEST(1, 0), 0.1, 1e-8);
  EXPECT_NEAR(found.ECBEST(2, 0), 0.05, 1e-8);
}

TEST(Search, NarrowsToTheLastStepAtTheHighEndOfAnInterval) {
  testkit::State R;
  // Beyond the first pass's reach the best value is the interval's high end:
  // the next interval is [high end - step, high end], so the search settles
  // near 1.375. Narrowing around it instead would creep on to 1.40625.
  setSearchCase(R, {1, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, 0.0, 2.5, 2.4}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  EXPECT_GE(found.ECBEST(1, 0), 1.375 - 1e-12);
  EXPECT_LT(found.ECBEST(1, 0), 1.38);
}

TEST(Search, FitsASeriesWithValuesInTheThousands) {
  testkit::State R;
  // First a small series, then one whose best sum is far above 1e6: it gets
  // its own model, not the one left by the series before.
  setSearchCase(R, {1, 0, 0, 0, {}}, Res::Annual, 30, {{1, 0, 0.0, 0.2, 0.05}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  for (int n = 1; n <= R.series.NDATA; ++n) R.series.YDATA(n) = n % 2 ? 5300 : 4700;
  found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  EXPECT_GT(found.SSQBEST, 1e6);
  EXPECT_NEAR(found.CBEST(1, 0, 1, 1), 5000, 100);
}

// Ranges that give no pass at all, after a search that did keep a candidate:
// the kept model of the earlier search does not survive.
struct NoPassCase {
  const char* what;
  double lo, hi;
  bool passes;
};

class PassCondition : public ::testing::TestWithParam<NoPassCase> {};

TEST_P(PassCondition, RunsAPassOnlyWhileTheFinestStepExceedsTheThreshold) {
  testkit::State R;
  const auto& c = GetParam();
  setSearchCase(R, {1, 0, 0, 0, {}}, Res::Annual, 20, {{1, 0, 0.0, 0.5, 0.1}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  modelkit::setRange(R.config, 1, 0, c.lo, c.hi);
  found = PROCS::OPTIMIZE(R.config, R.series);
  EXPECT_EQ(found.IFOUND, c.passes ? 1 : 0) << c.what;
  if (!c.passes) {
    EXPECT_TRUE(allZero(found.ECBEST, found.CBEST)) << c.what;
    EXPECT_EQ(found.SSQBEST, std::numeric_limits<double>::infinity()) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, PassCondition,
    ::testing::Values(NoPassCase{"empty", 0.5, 0.5, false}, NoPassCase{"reversed", 0.5, 0.1, false},
                      NoPassCase{"2e-9 wide", 0.1, 0.1 + 2e-9, false},
                      // steps between 1e-10 and its single-precision value 1.00000001335e-10
                      NoPassCase{"step under float 1e-10", 0.0, 2.00000001e-9, false},
                      NoPassCase{"step over float 1e-10", 0.0, 2.0000001e-9, true}),
    testkit::ByWhat());

TEST(Search, OneEmptyRangeAmongSeveralStopsTheSearch) {
  testkit::State R;
  setSearchCase(R, {1, 1, 0, 0, {}}, Res::Annual, 20, {{1, 0, 0.0, 0.5, 0.1}, {1, 1, 0.01, 0.01, 0.01}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  EXPECT_EQ(found.IFOUND, 0);
}

TEST(Search, EndsAfterAFirstPassWhereEveryEnvelopeOverflows) {
  testkit::State R;
  setSearchCase(R, {1, 0, 0, 0, {}}, Res::Annual, 20, {{1, 0, 0.0, 0.5, 0.1}});
  auto found = PROCS::OPTIMIZE(R.config, R.series);
  ASSERT_EQ(found.IFOUND, 1);
  // exp(1500 * t) overflows from the first year on: every sum is not a number.
  modelkit::setRange(R.config, 1, 0, -2000, -1000);
  found = PROCS::OPTIMIZE(R.config, R.series);
  EXPECT_EQ(found.IFOUND, 0);
  EXPECT_TRUE(allZero(found.ECBEST, found.CBEST));
  EXPECT_EQ(R.series.ECOEF(1, 0), -1500.0);  // the last candidate of the first pass
}

// Steps overflow to infinity for the widest ranges the reader accepts; the
// search must still come to an end. It runs in a child process that an alarm
// ends, so that a search that never ends fails here instead of hanging.
struct WideCase {
  const char* what;
  int npow;
  double lo1, hi1;
};

class SearchEnds : public ::testing::TestWithParam<WideCase> {};

TEST_P(SearchEnds, ForTheWidestRanges) {
  testkit::State R;
  const auto& c = GetParam();
  std::vector<Coef> coefs = {{1, 0, -1.7e308, 1.7e308, 0.1}};
  if (c.npow == 1) coefs.push_back({1, 1, c.lo1, c.hi1, 0});
  setSearchCase(R, {1, c.npow, 0, 0, {}}, Res::Annual, 10, coefs);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        alarm(30);
        PROCS::OPTIMIZE(R.config, R.series);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "")
      << c.what;
}

INSTANTIATE_TEST_SUITE_P(WidestRanges, SearchEnds,
                         ::testing::Values(WideCase{"one coefficient", 0, 0, 0},
                                           WideCase{"two, both widest", 1, -1.7e308, 1.7e308},
                                           WideCase{"two, one of them narrow", 1, -0.01, 0.01}),
                         testkit::ByWhat());

// ---- The batch with series for which no candidate is kept ----------------

std::string annualConfig(const std::string& range) {
  return "in/\nout/\n1990 2019\nannual\n1\n0\n" + range + "\n";
}

std::string annualSeries(int years, double (*value)(int n)) {
  std::string s;
  for (int n = 1; n <= years; ++n) s += std::to_string(1989 + n) + " " + std::to_string(value(n)) + "\n";
  return s;
}

double decaying(int n) { return 20 * std::exp(-0.1 * n) + 3; }

using testkit::contains;

class NoValidFit : public ::testing::TestWithParam<const char*> {};

TEST_P(NoValidFit, SkipsTheSeriesWithItsMessages) {
  testkit::WorkDir w;
  w.write("config.dat", annualConfig(GetParam()));
  w.write("files.dat", "a.dat\n");
  w.write("in/a.dat", annualSeries(30, decaying));
  w.mkdir("out");
  const auto r = w.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, " Processing a.dat\n No valid fit for a.dat. Skipping\n");
  const auto protocol = w.lines("Protocol.txt");
  EXPECT_TRUE(contains(protocol, "No valid fit for: a.dat. Skipping"));
  EXPECT_FALSE(contains(protocol, "File a.dat successfully processed"));
  EXPECT_EQ(protocol.back(), "Done");
  EXPECT_FALSE(w.exists("out/Res_a.dat"));
  EXPECT_EQ(w.lines("out/Statistics.csv").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ranges, NoValidFit,
                         ::testing::Values("0.5 0.5", "0.5 0.1", "0.1 0.100000002", "-2000 -1000"),
                         [](const auto& info) {
                           const std::string range = info.param;
                           return range == "0.5 0.5"       ? "empty"
                                  : range == "0.5 0.1"     ? "reversed"
                                  : range == "-2000 -1000" ? "every_envelope_overflows"
                                                           : "narrower_than_one_pass";
                         });

TEST(NoValidFit, OnlyTheSeriesWhoseEnvelopesOverflowIsSkipped) {
  // Exponent coefficients from -35 to about -29: over 10 years the envelopes
  // stay finite, over 30 years every candidate overflows.
  testkit::WorkDir w;
  w.write("config.dat", annualConfig("-35 -24.5"));
  w.write("files.dat", "a.dat\nlong.dat\nb.dat\n");
  w.write("in/a.dat", annualSeries(10, decaying));
  w.write("in/long.dat", annualSeries(30, decaying));
  w.write("in/b.dat", annualSeries(10, decaying));
  w.mkdir("out");
  const auto r = w.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console,
            " Processing a.dat\n Processing long.dat\n No valid fit for long.dat. Skipping\n Processing b.dat\n");
  const auto protocol = w.lines("Protocol.txt");
  EXPECT_TRUE(contains(protocol, "File a.dat successfully processed"));
  EXPECT_TRUE(contains(protocol, "No valid fit for: long.dat. Skipping"));
  EXPECT_FALSE(contains(protocol, "File long.dat successfully processed"));
  EXPECT_TRUE(contains(protocol, "File b.dat successfully processed"));
  EXPECT_FALSE(w.exists("out/Res_long.dat"));
  const auto stats = w.lines("out/Statistics.csv");
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_EQ(stats[1].rfind("a.dat,", 0), 0u);
  EXPECT_EQ(stats[2].rfind("b.dat,", 0), 0u);
}

TEST(Batch, FitsASeriesWithValuesInTheThousandsWithItsOwnModel) {
  testkit::WorkDir w;
  w.write("config.dat", annualConfig("0.0 0.4"));
  w.write("files.dat", "a.dat\nthousands.dat\n");
  w.write("in/a.dat", annualSeries(30, decaying));
  w.write("in/thousands.dat", annualSeries(30, [](int n) { return n % 2 ? 5300.0 : 4700.0; }));
  w.mkdir("out");
  const auto r = w.run();
  EXPECT_EQ(r.console, " Processing a.dat\n Processing thousands.dat\n");
  EXPECT_TRUE(contains(w.lines("Protocol.txt"), "File thousands.dat successfully processed"));
  EXPECT_EQ(w.lines("out/Statistics.csv").size(), 3u);
  // Coefficient line: exponent coefficient, then the amplitude near 5000.
  const auto res = w.lines("out/Res_thousands.dat");
  ASSERT_GE(res.size(), 2u);
  const auto comma = res[1].find(',');
  ASSERT_NE(comma, std::string::npos) << res[1];
  EXPECT_NEAR(std::stod(res[1].substr(comma + 1)), 5000, 100) << res[1];
}

}  // namespace

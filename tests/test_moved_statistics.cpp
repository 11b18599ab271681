// The statistics of a moved walk from the steps they can depend on, against
// componentStatistics of the whole moved walk: the same bits and the same
// peaks and troughs for every parameter and every size of move, or no answer
// where the bounds cannot vouch for the steps left out; never a wrong one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ModelKit.h"
#include "output/MovedStatistics.h"
#include "output/Statistics.h"
#include "output/StatisticsUncertainty.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct MovedCase {
  const char* name;
  modelkit::WalkShape shape;
  double seasonalScale;  // of the harmonic constants: 0 for ratios all alike
  bool steep = false;    // envelopes that underflow: moved exponents walked whole
  int onlyHarmonic = 0;  // where not 0, the others' constants 0: twin peaks a year for the second
  double mainScale = 1;  // of the amplitudes: below 0 for a main component below 0
};
void PrintTo(const MovedCase& c, std::ostream* os) { *os << c.name; }

class MovedStatisticsOf : public ::testing::TestWithParam<MovedCase> {
 protected:
  void SetUp() override {
    const MovedCase& c = GetParam();
    modelkit::setWalkShape(state, c.shape);
    for (int i = 1; i <= c.shape.nexp; ++i) {
      for (int p = 0; p <= c.shape.npow; ++p)
        model.ECBEST(i, p) = c.steep || p == 0 ? 0.07 * i - 0.013 * p + 0.001 : 0.002 / (i * p);
      model.CBEST(i, 0, 1, 1) = c.mainScale * 3.1 / i;
      for (int j = 1; j <= c.shape.nhc; ++j)
        for (int k = 1; k <= c.shape.nharm; ++k) {
          const double scale = c.onlyHarmonic == 0 || c.onlyHarmonic == k ? c.seasonalScale : 0.0;
          model.CBEST(i, j, 1, k) = scale * (0.21 / (i * k) + 0.01 * j);
          model.CBEST(i, j, 2, k) = scale * (-0.17 / (i + k) + 0.02 * j);
        }
    }
  }

  testkit::State state;
  MODEL::KeptModel model;
};

void expectSame(const INPOUTP::StatisticsValues& a, const INPOUTP::StatisticsValues& b, const std::string& what) {
  EXPECT_TRUE(sameBits(a.TOTRED, b.TOTRED)) << what;
  EXPECT_TRUE(sameBits(a.AVGRED, b.AVGRED)) << what;
  EXPECT_TRUE(sameBits(a.REDFIRST, b.REDFIRST)) << what;
  EXPECT_TRUE(sameBits(a.REDLAST, b.REDLAST)) << what;
  EXPECT_TRUE(sameBits(a.SEASVAR, b.SEASVAR)) << what << ": " << a.SEASVAR << " against " << b.SEASVAR;
  EXPECT_TRUE(sameBits(a.PHSHIFT, b.PHSHIFT)) << what << ": " << a.PHSHIFT << " against " << b.PHSHIFT;
}

// Every parameter moved by steps of a delta method's size and far beyond,
// either way: where an answer comes, it is the whole walk's; the small
// moves always get one (a large move of an exponent coefficient of a long
// series may not).
TEST_P(MovedStatisticsOf, AreThoseOfTheWholeMovedWalk) {
  const INPOUTP::Config& cfg = state.config;
  const uncertainty::StepComponents steps(cfg, state.series, model);
  const uncertainty::MovedStatistics moved(cfg, state.series, steps);
  const std::vector<double> theta = uncertainty::parametersOf(cfg, model);
  const std::size_t ncoef = std::size_t(cfg.NEXP) * std::size_t(cfg.NPOW + 1);
  const int powers = cfg.NPOW + 1;
  std::vector<double> main, seasonal;
  int answered = 0;
  for (std::size_t q = 0; q < theta.size(); ++q)
    for (const double share : {1e-9, -1e-7, 1e-5, -1e-4, 3e-4, -1e-3, 3e-2, -0.3, 2.0, 40.0}) {
      const double delta = share * std::max(std::fabs(theta[q]), 0.05);
      const std::string what = "parameter " + std::to_string(q) + " moved by " + std::to_string(delta);
      // Stale entries, more and fewer than the years, all written over.
      INPOUTP::SeasonalExtremes screenedExtremes{std::vector<int>(70, 9), {9}}, wholeExtremes;
      std::optional<INPOUTP::StatisticsValues> screened;
      INPOUTP::WalkComponents walk;
      if (q >= ncoef) {
        const int m = int(q - ncoef) + 1;
        screened = moved.withUnknown(m, delta, screenedExtremes);
        walk = steps.withUnknown(m, delta, main, seasonal);
      } else {
        const int i = int(q) / powers + 1, p = int(q) % powers;
        screened = moved.withExponent(i, p, theta[q] + delta, screenedExtremes);
        walk = steps.withExponent(i, p, theta[q] + delta, main, seasonal);
      }
      const INPOUTP::StatisticsValues whole = INPOUTP::componentStatistics(cfg, state.series, walk, &wholeExtremes);
      if (std::fabs(share) <= 1e-5 && !GetParam().steep) {
        ASSERT_TRUE(screened.has_value()) << what;
      }
      if (!screened) continue;
      ++answered;
      expectSame(*screened, whole, what);
      EXPECT_EQ(screenedExtremes, wholeExtremes) << what;
    }
  EXPECT_GT(answered, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, MovedStatisticsOf,
    ::testing::Values(
        MovedCase{"monthly_one_component", {"monthly", 1, 0, 1, 2, 2000, 2010}, 1.0},
        MovedCase{"daily_one_component", {"daily", 1, 0, 1, 2, 2005, 2008}, 1.0},
        MovedCase{"monthly_three_components_quadratic", {"monthly", 3, 2, 2, 3, 1990, 2012}, 1.0},
        MovedCase{"daily_two_components_linear", {"daily", 2, 1, 1, 2, 2003, 2006}, 1.0},
        MovedCase{"annual_without_harmonics", {"annual", 2, 1, 0, 0, 1950, 2010}, 1.0},
        MovedCase{"monthly_one_year", {"monthly", 2, 0, 1, 1, 2001, 2001}, 1.0},
        MovedCase{"monthly_seasonal_zero", {"monthly", 1, 0, 1, 2, 2000, 2004}, 0.0},
        MovedCase{"daily_seasonal_faint", {"daily", 2, 0, 2, 2, 2004, 2006}, 1e-12},
        MovedCase{"monthly_envelopes_underflowing", {"monthly", 3, 2, 2, 3, 1990, 2012}, 1.0, true},
        MovedCase{"daily_twin_peaks", {"daily", 1, 0, 1, 2, 2003, 2007}, 1.0, false, 2},
        MovedCase{"monthly_twin_peaks", {"monthly", 2, 1, 1, 3, 2000, 2009}, 1.0, false, 2},
        MovedCase{"daily_main_below_zero", {"daily", 2, 1, 1, 2, 2003, 2006}, 1.0, false, 0, -1.0},
        MovedCase{"monthly_main_below_zero_twin_peaks", {"monthly", 1, 0, 1, 3, 2000, 2009}, 0.4, false, 2, -2.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

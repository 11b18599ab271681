// The components the delta method walks with one parameter moved, against
// the result walk of the moved model: to the bit at the estimate and for a
// moved exponent coefficient, to rounding for a shifted linear unknown; the
// walk from the step table against the model evaluated step by step; and
// the statistics of the components alone against those of the whole walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "ModelKit.h"
#include "model/Calendar.h"
#include "output/ResultWalk.h"
#include "output/Statistics.h"
#include "output/StatisticsUncertainty.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ShapeCase {
  const char* name;
  modelkit::WalkShape shape;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class StepComponentsOf : public ::testing::TestWithParam<ShapeCase> {
 protected:
  void SetUp() override {
    const modelkit::WalkShape& c = GetParam().shape;
    modelkit::setWalkShape(state, c);
    // Coefficients of every kind, none a round number.
    for (int i = 1; i <= c.nexp; ++i) {
      for (int p = 0; p <= c.npow; ++p) model.ECBEST(i, p) = 0.07 * i - 0.013 * p + 0.001;
      model.CBEST(i, 0, 1, 1) = 3.1 / i;
      for (int j = 1; j <= c.nhc; ++j)
        for (int k = 1; k <= c.nharm; ++k) {
          model.CBEST(i, j, 1, k) = 0.21 / (i * k) + 0.01 * j;
          model.CBEST(i, j, 2, k) = -0.17 / (i + k) + 0.02 * j;
        }
    }
  }

  std::unique_ptr<INPOUTP::ResultWalk> walkOf(const MODEL::KeptModel& m) const {
    return std::make_unique<INPOUTP::ResultWalk>(INPOUTP::resultWalk(state.config, state.series, m));
  }

  testkit::State state;
  MODEL::KeptModel model;
};

void expectSameComponents(const INPOUTP::ResultWalk& walk, const INPOUTP::WalkComponents& c, const std::string& what) {
  ASSERT_EQ(c.NSTEPS, walk.NSTEPS) << what;
  EXPECT_TRUE(sameBits(c.DT, walk.DT)) << what;
  for (int k = 1; k <= walk.NSTEPS; ++k) {
    ASSERT_TRUE(sameBits(c.MAINC(k), walk.MAINC(k))) << what << ", main component at step " << k;
    ASSERT_TRUE(sameBits(c.SEASC(k), walk.SEASC(k))) << what << ", seasonal component at step " << k;
  }
}

TEST_P(StepComponentsOf, AreTheResultWalksOfTheMovedModel) {
  const INPOUTP::Config& cfg = state.config;
  const uncertainty::StepComponents steps(cfg, state.series, model);
  const auto estimate = walkOf(model);
  expectSameComponents(*estimate, steps.walk(), "estimate");

  std::vector<double> main, seasonal;
  for (int i = 1; i <= cfg.NEXP; ++i)
    for (int p = 0; p <= cfg.NPOW; ++p) {
      MODEL::KeptModel moved = model;
      moved.ECBEST(i, p) += 1e-3;
      expectSameComponents(*walkOf(moved), steps.withExponent(i, p, moved.ECBEST(i, p), main, seasonal),
                           "exponent coefficient " + std::to_string(i) + "," + std::to_string(p));
    }

  // A linear unknown moves its component by the step times its basis
  // function: the walk of the moved model, but for the order of rounding.
  const std::vector<double> theta = uncertainty::parametersOf(cfg, model);
  const std::size_t ncoef = std::size_t(cfg.NEXP) * std::size_t(cfg.NPOW + 1);
  for (std::size_t q = ncoef; q < theta.size(); ++q) {
    std::vector<double> at = theta;
    at[q] += 0.05;
    const auto walk = walkOf(uncertainty::modelWith(cfg, model, at));
    const INPOUTP::WalkComponents c = steps.withUnknown(int(q - ncoef) + 1, 0.05, main, seasonal);
    for (int k = 1; k <= walk->NSTEPS; ++k) {
      ASSERT_NEAR(c.MAINC(k), walk->MAINC(k), 1e-13 * std::fabs(walk->MAINC(k)) + 1e-15) << "unknown " << q;
      ASSERT_NEAR(c.SEASC(k), walk->SEASC(k), 1e-13 * std::fabs(walk->MAINC(k)) + 1e-15) << "unknown " << q;
    }
  }
}

// The walk takes its envelopes and harmonics from the series' step table and
// sums them over a list of terms: to the bit the model evaluated at each
// step's time on its own, at the estimate and with a moved exponent.
TEST_P(StepComponentsOf, WalkIsTheModelEvaluatedAtEachStep) {
  const INPOUTP::Config& cfg = state.config;
  MODEL::KeptModel moved = model;
  moved.ECBEST(cfg.NEXP, 0) += 1e-3;
  // Constants of -0: each sum starts from 0, and 0 + -0 is +0.
  MODEL::KeptModel zeros = model;
  for (int j = 0; j <= cfg.NHC; ++j)
    for (int c = 1; c <= 2; ++c)
      for (int k = 1; k <= std::max(1, cfg.NHARM); ++k) zeros.CBEST(1, j, c, k) = -0.0;
  for (const MODEL::KeptModel* m : {&model, &moved, &zeros}) {
    const auto walk = walkOf(*m);
    INPOUTP::DateWalk date(cfg.resolution(), state.series.FIRSTYR);
    for (int k = 1; k <= walk->NSTEPS; ++k, date.next()) {
      double mainc = 0, seasc = 0;
      INPOUTP::evaluateModel(cfg, *m, date.time(state.series.FIRSTYR), mainc, seasc);
      ASSERT_TRUE(sameBits(walk->MAINC(k), mainc)) << "main component at step " << k;
      ASSERT_TRUE(sameBits(walk->SEASC(k), seasc)) << "seasonal component at step " << k;
    }
  }
}

// Given the series' table, the components are those that build their own.
TEST_P(StepComponentsOf, AreTheSameWithAGivenTable) {
  const INPOUTP::Config& cfg = state.config;
  const INPOUTP::StepTable table = INPOUTP::stepTable(cfg, state.series, model.ECBEST);
  const uncertainty::StepComponents own(cfg, state.series, model), given(cfg, model, table);
  std::vector<double> main1, seasonal1, main2, seasonal2;
  const auto expectSame = [](const INPOUTP::WalkComponents& a, const INPOUTP::WalkComponents& b, int what) {
    ASSERT_EQ(a.NSTEPS, b.NSTEPS);
    for (int k = 1; k <= a.NSTEPS; ++k) {
      ASSERT_TRUE(sameBits(a.MAINC(k), b.MAINC(k))) << what << ", step " << k;
      ASSERT_TRUE(sameBits(a.SEASC(k), b.SEASC(k))) << what << ", step " << k;
    }
  };
  expectSame(own.walk(), given.walk(), 0);
  for (int i = 1; i <= cfg.NEXP; ++i)
    expectSame(own.withExponent(i, 0, model.ECBEST(i, 0) * 1.01, main1, seasonal1),
               given.withExponent(i, 0, model.ECBEST(i, 0) * 1.01, main2, seasonal2), i);
  const int unknowns = MODEL::unknownLayout(cfg).count();
  for (int m = 1; m <= unknowns; ++m)
    expectSame(own.withUnknown(m, 0.03, main1, seasonal1), given.withUnknown(m, 0.03, main2, seasonal2), 100 + m);
}

TEST_P(StepComponentsOf, HaveTheStatisticsOfTheWholeWalk) {
  const auto walk = walkOf(model);
  const INPOUTP::StatisticsValues whole = INPOUTP::statisticsValues(state.config, state.series, *walk);
  const uncertainty::StepComponents steps(state.config, state.series, model);
  const INPOUTP::StatisticsValues alone = INPOUTP::componentStatistics(state.config, state.series, steps.walk());
  EXPECT_TRUE(sameBits(alone.TOTRED, whole.TOTRED));
  EXPECT_TRUE(sameBits(alone.AVGRED, whole.AVGRED));
  EXPECT_TRUE(sameBits(alone.REDFIRST, whole.REDFIRST));
  EXPECT_TRUE(sameBits(alone.REDLAST, whole.REDLAST));
  EXPECT_TRUE(sameBits(alone.SEASVAR, whole.SEASVAR));
  EXPECT_TRUE(sameBits(alone.PHSHIFT, whole.PHSHIFT));
  EXPECT_EQ(alone.RESCOMP, 0.0);
}

// Each year's peak and trough, found by the statistics on their way, are
// those of a scan of the year's ratios: the first largest and first smallest.
TEST_P(StepComponentsOf, FindEachYearsPeakAndTroughAsAScanDoes) {
  const INPOUTP::Config& cfg = state.config;
  const uncertainty::StepComponents steps(cfg, state.series, model);
  std::vector<double> main, seasonal;
  INPOUTP::SeasonalExtremes found{{7}, {7}};  // what was in it goes
  for (const double coefficient : {model.ECBEST(1, 0), 0.9, -0.4}) {
    const INPOUTP::WalkComponents w = steps.withExponent(1, 0, coefficient, main, seasonal);
    INPOUTP::componentStatistics(cfg, state.series, w, &found);
    INPOUTP::SeasonalExtremes scanned;
    if (cfg.NHC > 0 && cfg.resolution() != INPOUTP::Resolution::Annual) {
      int offset = 0;
      for (long long year = state.series.FIRSTYR; year <= state.series.LASTYR; ++year) {
        const int len = cfg.resolution() == INPOUTP::Resolution::Monthly ? 12 : INPOUTP::isLeap(year) ? 366 : 365;
        std::vector<double> ratio;
        for (int q = 1; q <= len; ++q) ratio.push_back(w.SEASC(offset + q) / w.MAINC(offset + q));
        scanned.peak.push_back(int(std::max_element(ratio.begin(), ratio.end()) - ratio.begin()) + 1);
        scanned.trough.push_back(int(std::min_element(ratio.begin(), ratio.end()) - ratio.begin()) + 1);
        offset += len;
      }
    }
    EXPECT_EQ(found.peak, scanned.peak) << "exponent coefficient " << coefficient;
    EXPECT_EQ(found.trough, scanned.trough) << "exponent coefficient " << coefficient;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, StepComponentsOf,
                         ::testing::Values(ShapeCase{"monthly_one_component", {"monthly", 1, 0, 1, 2, 2000, 2010}},
                                           ShapeCase{"monthly_three_components_quadratic",
                                                     {"monthly", 3, 2, 2, 3, 1990, 2012}},
                                           ShapeCase{"daily_two_components_linear", {"daily", 2, 1, 1, 2, 2003, 2006}},
                                           ShapeCase{"annual_without_harmonics", {"annual", 2, 1, 0, 0, 1950, 2010}},
                                           ShapeCase{"monthly_one_year", {"monthly", 2, 0, 1, 1, 2001, 2001}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

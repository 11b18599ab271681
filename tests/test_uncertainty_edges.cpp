// The delta method where a statistic has no derivative or no value at the
// estimate, on a model set up by hand: a seasonal peak between two steps, on
// a step, and a main component of 0; and the bootstrap's portable draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "ModelKit.h"
#include "model/Calendar.h"
#include "output/Bootstrap.h"
#include "output/StatisticsUncertainty.h"
#include "refine/CoefficientTable.h"

namespace {

using formats::NoInterval;

// A monthly walk of ten years with a constant main component `amplitude`
// and one harmonic of a year peaking at time `peak`, every parameter with a
// standard error of 0.01.
struct HandModel {
  testkit::State state;
  MODEL::KeptModel model;
  std::vector<double> covariance;

  HandModel(double amplitude, double peak) {
    modelkit::Shape shape;
    shape.nhc = 1;
    shape.nharm = 1;
    shape.periods[0] = 1.0;
    modelkit::setShape(state, shape);
    state.config.RESOL.assign("monthly");
    state.series.FIRSTYR = 2000;
    state.series.LASTYR = 2009;
    const double omega = state.config.OMEGA(1);
    model.ECBEST(1, 0) = 0.0;
    model.CBEST(1, 0, 1, 1) = amplitude;
    model.CBEST(1, 1, 1, 1) = 0.1 * std::cos(omega * peak);
    model.CBEST(1, 1, 2, 1) = 0.1 * std::sin(omega * peak);
    const std::size_t np = 4;
    covariance.assign(np * np, 0.0);
    for (std::size_t q = 0; q < np; ++q) covariance[q * np + q] = 1e-4;
  }

  // The time of step k of the walk (from 1).
  static double stepTime(int k) {
    INPOUTP::DateWalk date(formats::Resolution::Monthly, 2000);
    for (int q = 1; q < k; ++q) date.next();
    return date.time(2000);
  }

  std::vector<uncertainty::StatisticInterval> delta() const {
    return uncertainty::deltaIntervals(state.config, state.series, model, covariance, 0, coeftable::tQuantile975(100));
  }
};

const uncertainty::StatisticInterval& row(const std::vector<uncertainty::StatisticInterval>& rows,
                                          std::string_view statistic) {
  return *std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.statistic == statistic; });
}

TEST(UncertaintyEdges, WhereTheStatisticHasNoDerivativeOrNoValue) {
  struct Case {
    const char* what;
    double amplitude, peak;
    std::optional<NoInterval> seasonal, phase, total;
  };
  const double between = 0.5 * (HandModel::stepTime(3) + HandModel::stepTime(4));
  const std::vector<Case> cases = {
      {"peak on a step", 1.0, HandModel::stepTime(3), std::nullopt, std::nullopt, std::nullopt},
      {"peak between two steps", 1.0, between, NoInterval::PeakOnEdge, NoInterval::PeakOnEdge, std::nullopt},
      // No finite ratio in any year; the reductions of a main component of 0 are 0 by definition, and
      // beside it the component is constant: their derivative is 0.
      {"main component of 0", 0.0, HandModel::stepTime(3), NoInterval::NotFinite, NoInterval::NotFinite, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HandModel m(c.amplitude, c.peak);
    const auto rows = m.delta();
    ASSERT_EQ(rows.size(), 7u);
    for (const auto& [statistic, why] :
         {std::pair{formats::SEASONAL_VARIATIONS, c.seasonal}, std::pair{formats::PHASE_SHIFT, c.phase},
          std::pair{formats::TOTAL_REDUCTION, c.total}}) {
      SCOPED_TRACE(statistic);
      const auto& r = row(rows, statistic);
      EXPECT_EQ(r.why, why);
      EXPECT_EQ(r.method, why ? uncertainty::Method::None : uncertainty::Method::Delta);
      EXPECT_EQ(std::isnan(r.se), why.has_value());
    }
    EXPECT_EQ(row(rows, formats::RESIDUAL_COMPONENT).why, NoInterval::Noise);
  }
}

// The seasonal variation of a constant main component is half the swing of
// the harmonic sampled at the steps: about its amplitude, whose error is that
// of the cosine and sine coefficients.
TEST(UncertaintyEdges, SeasonalErrorOfAHarmonicIsThatOfItsAmplitude) {
  const HandModel m(1.0, HandModel::stepTime(3));
  const auto rows = m.delta();
  const auto& r = row(rows, formats::SEASONAL_VARIATIONS);
  ASSERT_EQ(r.method, uncertainty::Method::Delta);
  EXPECT_NEAR(r.se, 0.01, 0.001);
}

// Without a covariance (the grid result kept) or without degrees of freedom
// no statistic has an interval.
TEST(UncertaintyEdges, NoIntervalWithoutCovarianceOrDegreesOfFreedom) {
  HandModel m(1.0, HandModel::stepTime(3));
  const auto withDof = [&](int dof) {
    return uncertainty::deltaIntervals(m.state.config, m.state.series, m.model, m.covariance, 0,
                                       coeftable::tQuantile975(dof));
  };
  EXPECT_EQ(row(withDof(0), formats::TOTAL_REDUCTION).why, NoInterval::NoDegrees);
  std::fill(m.covariance.begin(), m.covariance.end(), std::nan(""));
  EXPECT_EQ(row(withDof(100), formats::AVERAGE_REDUCTION).why, NoInterval::NoCovariance);
  m.covariance.clear();
  EXPECT_EQ(row(withDof(100), formats::PHASE_SHIFT).why, NoInterval::NoCovariance);
}

// The run hands the intervals the step table its walk was made from; with a
// scaled model (the same exponent coefficients) as without one, the
// intervals are those found with a table of their own, to the bit.
TEST(UncertaintyEdges, AGivenStepTableGivesTheSameIntervals) {
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const double peak : {HandModel::stepTime(3), 0.5 * (HandModel::stepTime(3) + HandModel::stepTime(4))})
    for (const int valueExponent : {0, 5}) {
      SCOPED_TRACE(testing::Message() << "peak " << peak << ", value exponent " << valueExponent);
      HandModel m(1.0, peak);
      m.model.ECBEST(1, 0) = 0.03;
      const INPOUTP::StepTable table = INPOUTP::stepTable(m.state.config, m.state.series, m.model.ECBEST);
      const double t = coeftable::tQuantile975(100);
      const auto own =
          uncertainty::deltaIntervals(m.state.config, m.state.series, m.model, m.covariance, valueExponent, t);
      const auto given = uncertainty::deltaIntervals(m.state.config, m.state.series, m.model, m.covariance,
                                                     valueExponent, t, nullptr, &table);
      ASSERT_EQ(own.size(), given.size());
      for (std::size_t k = 0; k < own.size(); ++k) {
        SCOPED_TRACE(own[k].statistic);
        EXPECT_EQ(own[k].why, given[k].why);
        EXPECT_EQ(own[k].method, given[k].method);
        EXPECT_TRUE(same(own[k].value, given[k].value) && same(own[k].se, given[k].se) &&
                    same(own[k].lower, given[k].lower) && same(own[k].upper, given[k].upper));
      }
    }
}

// The draws are those of the standard's 64-bit Mersenne twister, mapped to
// integers without the library's distributions: the first words of the
// default seed are fixed on every machine, and blocks are whole runs of
// consecutive points, going on from the first past the last.
TEST(UncertaintyEdges, BootstrapDrawsArePortableBlocks) {
  std::mt19937_64 g(uncertainty::replicateSeed(uncertainty::DEFAULT_SEED, 1, 0));
  std::mt19937_64 again(uncertainty::replicateSeed(uncertainty::DEFAULT_SEED, 1, 0));
  std::mt19937_64 other(uncertainty::replicateSeed(uncertainty::DEFAULT_SEED, 2, 0));
  EXPECT_EQ(g(), again());
  EXPECT_NE(again(), other());
  std::mt19937_64 reference(5489u);  // the standard fixes its 10000th word
  reference.discard(9999);
  EXPECT_EQ(reference(), 9981545732273789042ULL);

  std::set<std::uint64_t> seen;
  for (int k = 0; k < 2000; ++k) {
    const std::uint64_t x = uncertainty::uniformBelow(g, 7);
    ASSERT_LT(x, 7u);
    seen.insert(x);
  }
  EXPECT_EQ(seen.size(), 7u);

  for (const auto& [n, block] : {std::pair{30, 12}, std::pair{5, 12}, std::pair{13, 1}, std::pair{24, 12}}) {
    SCOPED_TRACE(std::to_string(n) + " points in blocks of " + std::to_string(block));
    const std::vector<int> order = uncertainty::blockOrder(n, block, g);
    ASSERT_EQ(order.size(), std::size_t(n));
    const int length = std::min(n, block);
    for (std::size_t q = 0; q < order.size(); ++q) {
      ASSERT_GE(order[q], 0);
      ASSERT_LT(order[q], n);
      if (q % std::size_t(length) != 0) {
        EXPECT_EQ(order[q], (order[q - 1] + 1) % n);
      }
    }
  }
}

}  // namespace

// The series' table of cosines and sines, made once and read by the search,
// the refinement and the step table: each reader given the table gives the
// bits it gives with its own, and a table left from another series (other
// times, other frequencies) is never taken for this one's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ModelKit.h"
#include "RefineKit.h"
#include "output/StepTable.h"
#include "search/Procs.h"

namespace {

// Compares representations, not values: 0.0 and -0.0 differ here though == calls them equal, and a
// NaN matches a NaN of the same bits. A change in rounding of one last bit therefore fails the
// tests.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Sets the table up for all the times with reset, then computes it point by point, k counting from
// 0. Both vectors are passed as bare pointers; only the times' length goes along, so omega must
// hold the nhc frequencies.
void fillTable(MODEL::PointTrig& table, int nhc, int nharm, const std::vector<double>& omega,
               const std::vector<double>& t) {
  table.reset(nhc, nharm, omega.data(), t.data(), t.size());
  for (std::size_t k = 0; k < t.size(); ++k) table.computeAt(k);
}

// ---- Step table --------------------------------------------------------------

struct StepCase {
  const char* name;
  // Goes into the configuration's RESOL as it stands.
  const char* resol;
  int nhc, nharm;
  int every;             // a point at every `every`-th step: the others have none
  bool offStep;          // one point a rounding off its step's time
  bool backwards;        // two points out of order
  std::size_t from = 0;  // the first step with a point
  bool before = false;   // and a point before the walk's first step
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

// Each case compares the step table made before the test assigns s.trig with those made after it,
// once with the matching table and twice with tables that must not be used.
class StepTableWithSeriesTrig : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepTableWithSeriesTrig, GivesTheBitsOfItsOwnHarmonics) {
  const StepCase& c = GetParam();
  auto state = std::make_unique<testkit::State>();
  modelkit::Shape shape;
  shape.nhc = c.nhc;
  shape.nharm = c.nharm;
  // Periods 1, 0.513 and about 0.359 for j = 0, 1, 2: the small addition keeps the later
  // components from being exact harmonics of the first.
  for (int j = 0; j < c.nhc; ++j) shape.periods[j] = 1.0 / (j + 1) + 0.013 * j;
  modelkit::setShape(*state, shape);
  INPOUTP::Config& cfg = state->config;
  INPOUTP::Series& s = state->series;
  cfg.RESOL.assign(c.resol);
  s.FIRSTYR = 1996;
  s.LASTYR = 1999;
  MODEL::ExpCoefs ec{};
  ec(1, 0) = 0.03;

  // The reference, made before the test sets any points or assigns s.trig. Its step times also
  // supply the points below.
  const INPOUTP::StepTable own = INPOUTP::stepTable(cfg, s, ec);
  ASSERT_GT(own.steps, 10u);
  std::vector<double> t;
  // One time unit ahead of the first step, so the points and the steps no longer start together.
  if (c.before) t.push_back(own.times[0] - 1.0);
  // The times are copied from the steps, so point and step agree to the bit. With every = 3 the
  // points fall on steps 0, 3, 6 and so on; with from = 7 and every = 1 they start at step 7.
  for (std::size_t k = c.from; k < own.steps; k += std::size_t(c.every)) t.push_back(own.times[k]);
  // The next double upwards, the smallest possible miss: a reader matching times by closeness
  // instead of equality would take the wrong entry here.
  if (c.offStep) t[t.size() / 2] = std::nextafter(t[t.size() / 2], 1e9);
  // Needs at least five points. The times are no longer ascending, so a reader that only moves
  // forward through them meets a step back.
  if (c.backwards) std::swap(t[3], t[4]);
  s.NDATA = int(t.size());
  // TDATA counts from 1, the vector from 0.
  for (std::size_t n = 0; n < t.size(); ++n) s.TDATA(int(n) + 1) = t[n];
  std::vector<double> omega;
  // Taken back from the configuration rather than worked out again from the periods, so that the
  // first table has exactly the frequencies the step table is given.
  for (int j = 1; j <= c.nhc; ++j) omega.push_back(cfg.OMEGA(j));

  // The series' own table, then tables of other times and other frequencies.
  std::vector<std::pair<std::string, MODEL::PointTrig>> tables(3);
  tables[0].first = "the series' table";
  fillTable(tables[0].second, c.nhc, c.nharm, omega, t);
  tables[1].first = "a table of other times";
  // Same number of points and same frequencies; only the times tell this table from the right one.
  std::vector<double> shifted = t;
  for (double& v : shifted) v += 0.25;
  fillTable(tables[1].second, c.nhc, c.nharm, omega, shifted);
  tables[2].first = "a table of other frequencies";
  std::vector<double> otherOmega = omega;
  // Without harmonic components there is nothing to scale, so in the NoHarmonics case this table
  // is built from the same input as the first.
  for (double& w : otherOmega) w *= 1.5;
  fillTable(tables[2].second, c.nhc, c.nharm, otherOmega, t);

  for (auto& [what, table] : tables) {
    s.trig = table;
    const INPOUTP::StepTable shared = INPOUTP::stepTable(cfg, s, ec);
    ASSERT_EQ(shared.steps, own.steps) << what;
    // Stops at the first differing entry, since one wrong table would otherwise report a failure
    // for nearly every step.
    for (std::size_t e = 0; e < own.bases * own.steps; ++e)
      ASSERT_TRUE(sameBits(shared.trig[e], own.trig[e])) << what << ": entry " << e;
  }
}

// The trailing values are positional: "0, true" keeps the first step at 0 and adds the point
// before it, while a lone 7 sets only the first step.
INSTANTIATE_TEST_SUITE_P(
    Cases, StepTableWithSeriesTrig,
    ::testing::Values(StepCase{"MonthlyEveryStep", "monthly", 1, 2, 1, false, false},
                      StepCase{"MonthlyWithGapsAndOffStep", "monthly", 2, 3, 3, true, false},
                      StepCase{"DailyWithGaps", "daily", 1, 1, 2, false, false},
                      StepCase{"DailyOutOfOrderAndOffStep", "daily", 3, 2, 1, true, true},
                      StepCase{"NoHarmonics", "daily", 0, 0, 1, false, false},
                      StepCase{"DailyEveryStepAfterAPointBefore", "daily", 2, 2, 1, false, false, 0, true},
                      StepCase{"MonthlyEveryStepFromMidWalk", "monthly", 1, 2, 1, false, false, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Refinement ----------------------------------------------------------------

class RefineWithSeriesTrig : public ::testing::TestWithParam<refinekit::Truth> {};

TEST_P(RefineWithSeriesTrig, GivesTheBitsOfItsOwnHarmonics) {
  // A fixed seed, so each run draws the same problem.
  std::mt19937_64 rng(7);
  refine::RefineProblem pr = refinekit::draw(GetParam(), rng, 0.05);
  // The reference fit and its model values are taken before pr.trig is pointed at either table.
  const refine::RefineResult own = refine::refineFit(pr);
  const std::vector<double> ownValues = refine::modelValues(pr, own.coefs, own.consts);

  // The problem keeps only a pointer to the table it is given, so both must outlive every fit
  // below.
  MODEL::PointTrig table, stale;
  fillTable(table, pr.nhc, pr.nharm, pr.omega, pr.t);
  std::vector<double> later = pr.t;
  for (double& v : later) v += 1;
  fillTable(stale, pr.nhc, pr.nharm, pr.omega, later);
  for (const auto* given : {&table, &stale}) {
    const std::string what = given == &table ? "the problem's table" : "a table of other times";
    pr.trig = given;
    const refine::RefineResult shared = refine::refineFit(pr);
    // The sizes are settled first, because the loops below index both results by the length of the
    // reference.
    ASSERT_EQ(shared.coefs.size(), own.coefs.size()) << what;
    ASSERT_EQ(shared.consts.size(), own.consts.size()) << what;
    ASSERT_EQ(shared.covariance.size(), own.covariance.size()) << what;
    EXPECT_TRUE(sameBits(shared.ssq, own.ssq)) << what;
    for (std::size_t m = 0; m < own.coefs.size(); ++m) {
      EXPECT_TRUE(sameBits(shared.coefs[m], own.coefs[m])) << what << ": coefficient " << m;
      EXPECT_TRUE(sameBits(shared.coefErr[m], own.coefErr[m])) << what << ": its error " << m;
    }
    for (std::size_t m = 0; m < own.consts.size(); ++m) {
      EXPECT_TRUE(sameBits(shared.consts[m], own.consts[m])) << what << ": constant " << m;
      EXPECT_TRUE(sameBits(shared.constErr[m], own.constErr[m])) << what << ": its error " << m;
    }
    for (std::size_t e = 0; e < own.covariance.size(); ++e)
      EXPECT_TRUE(sameBits(shared.covariance[e], own.covariance[e])) << what << ": covariance " << e;
    // Evaluated with the reference's coefficients and constants, so that a difference comes from
    // the table and not from the fit.
    const std::vector<double> values = refine::modelValues(pr, own.coefs, own.consts);
    for (std::size_t n = 0; n < values.size(); ++n)
      EXPECT_TRUE(sameBits(values[n], ownValues[n])) << what << ": value " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefineWithSeriesTrig,
                         ::testing::Values(refinekit::seasonalTrend(), refinekit::cubicExponent(),
                                           refinekit::twoDecays()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Search --------------------------------------------------------------------

// A monthly series of two harmonic components; `phase` moves its times.
void monthlySeries(testkit::State& R, double phase) {
  modelkit::Shape shape;
  shape.nhc = 2;
  shape.nharm = 2;
  shape.periods[0] = 1;
  shape.periods[1] = 0.5;
  modelkit::setShape(R, shape);
  modelkit::setRange(R.config, 1, 0, -0.1, 0.2);
  const std::vector<double> t = modelkit::seriesTimes(modelkit::Res::Monthly, 8);
  R.series.NDATA = int(t.size());
  for (std::size_t n = 0; n < t.size(); ++n) {
    // The phase moves the time in the trend and the cosine too, but the last term below follows
    // the point's index, so two phases give different values as well as different times.
    const double tn = t[n] + phase;
    R.series.TDATA(int(n) + 1) = tn;
    R.series.YDATA(int(n) + 1) = 5 * std::exp(-0.05 * tn) + std::cos(6.283185 * tn) + 0.3 * std::sin(2 * n);
  }
}

TEST(SearchWithSeriesTrig, AnotherSeriesBeforeItChangesNoBit) {
  auto fresh = std::make_unique<testkit::State>();
  monthlySeries(*fresh, 0.01);
  // The reference: a search on an object that has searched nothing before.
  const PROCS::SearchResult alone = PROCS::OPTIMIZE(fresh->config, fresh->series, {PROCS::SearchPath::Fast, 1});

  // The same object searched first with other times, the same number of points.
  auto reused = std::make_unique<testkit::State>();
  monthlySeries(*reused, 0.3);
  // The result is dropped; the call is made for what it leaves behind in the series object.
  PROCS::OPTIMIZE(reused->config, reused->series, {PROCS::SearchPath::Fast, 1});
  // Overwritten in place: the addresses, the number of points and the frequencies stay as they
  // were, so only comparing the times themselves can show that the old table does not fit.
  for (int n = 1; n <= fresh->series.NDATA; ++n) {
    reused->series.TDATA(n) = fresh->series.TDATA(n);
    reused->series.YDATA(n) = fresh->series.YDATA(n);
  }
  // Guards the test's own premise: if the leftover table already matched the new times, the search
  // below would prove nothing.
  ASSERT_FALSE(reused->series.trig.holds(2, 2, &reused->config.OMEGA(1), &reused->series.TDATA(1),
                                         std::size_t(reused->series.NDATA)));
  const PROCS::SearchResult after = PROCS::OPTIMIZE(reused->config, reused->series, {PROCS::SearchPath::Fast, 1});
  // The outcome, the sum, every constant and one exponent coefficient must match the fresh
  // object's search, the real numbers to the bit.
  EXPECT_EQ(after.IFOUND, alone.IFOUND);
  EXPECT_TRUE(sameBits(after.SSQBEST, alone.SSQBEST));
  for (std::size_t q = 0; q < alone.CBEST.count; ++q)
    EXPECT_TRUE(sameBits(after.CBEST.data()[q], alone.CBEST.data()[q])) << "constant " << q;
  EXPECT_TRUE(sameBits(after.ECBEST(1, 0), alone.ECBEST(1, 0)));
}

}  // namespace

// The refined fit: the NIST reference problems against their certified
// values, standard errors against the spread over noise draws, the bounds and
// the amplitude rule, and the bad cases that keep the grid result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "RefineKit.h"
#include "refine/Refine.h"
#include "refine/RefineWork.h"

namespace {

using refine::RefineProblem;
using refine::RefineResult;
using refinekit::annualTimes;
using refinekit::digits;
using refinekit::draw;
using refinekit::monthlyTimes;
using refinekit::seasonalTrend;
using refinekit::Truth;
using refinekit::twoDecays;

bool hasNote(const RefineResult& r, const std::string& part) {
  return std::any_of(r.notes.begin(), r.notes.end(),
                     [&](const std::string& n) { return n.find(part) != std::string::npos; });
}

std::string allNotes(const RefineResult& r) {
  std::string s;
  for (const auto& n : r.notes) s += "[" + n + "] ";
  return s;
}

// ---- NIST reference problems -------------------------------------------------

struct LanczosCase {
  const char* file;
  double valueDigits;  // required agreement of every certified value
  double errorDigits;  // and of every certified standard deviation
  friend void PrintTo(const LanczosCase& c, std::ostream* os) { *os << c.file; }
};

class Lanczos : public ::testing::TestWithParam<LanczosCase> {};

// Lanczos1's residuals are the rounding of its 13-digit data (ssq 1.4e-25),
// so its standard errors carry only the few digits that double precision
// leaves of those residuals; the values themselves are sharp.
TEST_P(Lanczos, MatchesCertifiedValuesAndErrors) {
  const auto c = GetParam();
  const auto set = refinekit::readNist(c.file);
  if (!set.found) GTEST_SKIP() << "NIST data set " << c.file << " not found in " << refinekit::NIST_DIR;
  // Off the optimum by more than the grid search leaves it.
  const RefineProblem pr = refinekit::lanczosProblem(set, {0.03, 0.17, 0.22});
  const RefineResult r = refine::refineFit(pr);
  ASSERT_TRUE(r.refined) << allNotes(r);
  EXPECT_TRUE(r.notes.empty()) << allNotes(r);
  EXPECT_EQ(r.points, 24);
  EXPECT_EQ(r.parameters, 6);
  for (int i = 0; i < 3; ++i) {
    // b exp(-b' x) = A exp(-a t) with a = b'/20, A = b exp(a).
    const double a = r.coefs[i], A = r.consts[i];
    const double b = A * std::exp(-a), bp = 20 * a;
    EXPECT_GE(digits(b, set.b[2 * i]), c.valueDigits) << "b" << 2 * i + 1 << " = " << b;
    EXPECT_GE(digits(bp, set.b[2 * i + 1]), c.valueDigits) << "b" << 2 * i + 2 << " = " << bp;
    const int np = 6;
    const double va = r.covariance[i * np + i], vA = r.covariance[(3 + i) * np + 3 + i];
    const double cov = r.covariance[i * np + 3 + i];
    EXPECT_DOUBLE_EQ(r.coefErr[i], std::sqrt(va));
    const double sdb = std::exp(-a) * std::sqrt(vA - 2 * A * cov + A * A * va);
    EXPECT_GE(digits(sdb, set.sd[2 * i]), c.errorDigits) << "sd of b" << 2 * i + 1 << " = " << sdb;
    EXPECT_GE(digits(20 * r.coefErr[i], set.sd[2 * i + 1]), c.errorDigits) << "sd of b" << 2 * i + 2;
  }
}

INSTANTIATE_TEST_SUITE_P(Nist, Lanczos,
                         ::testing::Values(LanczosCase{"Lanczos1.dat", 9, 2}, LanczosCase{"Lanczos2.dat", 6, 6},
                                           LanczosCase{"Lanczos3.dat", 6, 6}),
                         [](const auto& info) {
                           std::string s = info.param.file;
                           return s.substr(0, s.find('.'));
                         });

// The flat component's free optimum lies below 0, so a0 ends on its lower
// bound and the model is the certified one with the periods b4 and b7 fixed.
TEST(NistEnso, MatchesTheCertifiedValuesWithTheRateAtItsBound) {
  const auto set = refinekit::readNist("ENSO.dat");
  if (!set.found) GTEST_SKIP() << "NIST data set ENSO.dat not found in " << refinekit::NIST_DIR;
  RefineProblem pr = refinekit::ensoProblem(set);
  // Start inside the range, as a grid pass would, with its linear fit.
  pr.start = {0.004};
  pr.startConsts = refine::linearFit(pr, pr.start);
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  const RefineResult r = refine::refineFit(pr);
  ASSERT_TRUE(r.refined) << allNotes(r);
  EXPECT_EQ(r.coefs[0], 0.0);
  EXPECT_TRUE(hasNote(r, "a0 of component 1 fixed at its range bound 0")) << allNotes(r);
  EXPECT_TRUE(std::isnan(r.coefErr[0]));
  EXPECT_EQ(r.points, 168);
  EXPECT_EQ(r.parameters, 7);
  const int certified[] = {0, 1, 2, 4, 5, 7, 8};  // b1, b2, b3, b5, b6, b8, b9
  for (int q = 0; q < 7; ++q) {
    EXPECT_GE(digits(r.consts[q], set.b[certified[q]]), 7) << "b" << certified[q] + 1 << " = " << r.consts[q];
    EXPECT_GT(r.constErr[q], 0);
  }
  EXPECT_GE(digits(r.ssq, 7.8853978668E+02), 9);
}

// ---- Synthetic series ----------------------------------------------------------

class NoiseSpread : public ::testing::TestWithParam<Truth> {};

// Over 200 draws, the spread of each estimate and the mean of its standard
// error agree to within 20 % (the sampling error of a spread from 200 draws
// is about 5 %).
TEST_P(NoiseSpread, ErrorsMatchTheSpreadOfEstimates) {
  const Truth tr = GetParam();
  std::mt19937_64 rng(20261223);
  const int draws = 200;
  const std::size_t ne = tr.coefs.size(), np = ne + tr.consts.size();
  std::vector<double> sum(np, 0.0), sum2(np, 0.0), seSum(np, 0.0);
  for (int d = 0; d < draws; ++d) {
    const RefineProblem pr = draw(tr, rng, 0.04);
    const RefineResult r = refine::refineFit(pr);
    ASSERT_TRUE(r.refined) << "draw " << d << ": " << allNotes(r);
    ASSERT_LE(r.ssq, pr.gridSsq);
    for (std::size_t m = 0; m < np; ++m) {
      const double v = m < ne ? r.coefs[m] : r.consts[m - ne];
      const double se = m < ne ? r.coefErr[m] : r.constErr[m - ne];
      ASSERT_TRUE(std::isfinite(se)) << "draw " << d << " parameter " << m;
      sum[m] += v;
      sum2[m] += v * v;
      seSum[m] += se;
    }
  }
  for (std::size_t m = 0; m < np; ++m) {
    const double mean = sum[m] / draws;
    const double spread = std::sqrt((sum2[m] - draws * mean * mean) / (draws - 1));
    const double se = seSum[m] / draws;
    EXPECT_NEAR(se / spread, 1.0, 0.2) << "parameter " << m << ": mean " << mean << ", spread " << spread
                                       << ", standard error " << se;
    const double truth = m < ne ? tr.coefs[m] : tr.consts[m - ne];
    EXPECT_NEAR(mean, truth, 4 * spread / std::sqrt(double(draws))) << "parameter " << m;
  }
}

INSTANTIATE_TEST_SUITE_P(Synthetic, NoiseSpread, ::testing::Values(seasonalTrend(), twoDecays()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two decays of rates close enough that their columns are all but the same
// (the normal equations of their basis far too badly conditioned to use).
RefineProblem closeDecays() {
  RefineProblem pr;
  pr.nexp = 2;
  pr.t = annualTimes(30);
  for (double t : pr.t) pr.y.push_back(5 * std::exp(-0.1 * t) + 3 * std::exp(-0.1005 * t));
  pr.lo = {0.09, 0.1003};
  pr.hi = {0.1003, 0.11};
  pr.start = {0.0995, 0.101};
  pr.startConsts = refine::linearFit(pr, pr.start);
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  return pr;
}

// Whichever way the iterations solved for the linear unknowns (the normal
// equations of a well conditioned basis, the QR of a badly conditioned
// one), those kept are the best linear fit at the kept exponents, and no
// other exponents near them fit better.
TEST(RefineProjection, KeepsTheBestLinearFitAtTheKeptExponents) {
  std::mt19937_64 rng(7);
  std::vector<std::pair<std::string, RefineProblem>> cases = {
      {"seasonal trend", draw(seasonalTrend(), rng, 0.04)},
      {"two decays", draw(twoDecays(), rng, 0.04)},
      {"cubic exponent", draw(refinekit::cubicExponent(), rng, 0.04)},
      {"close decays", closeDecays()},
  };
  if (const auto set = refinekit::readNist("Lanczos3.dat"); set.found)
    cases.emplace_back("Lanczos3", refinekit::lanczosProblem(set, {0.03, 0.17, 0.22}));
  for (const auto& [name, pr] : cases) {
    SCOPED_TRACE(name);
    const RefineResult r = refine::refineFit(pr);
    ASSERT_TRUE(r.refined) << allNotes(r);
    const std::vector<double> best = refine::linearFit(pr, r.coefs);
    ASSERT_EQ(best.size(), r.consts.size());
    for (std::size_t l = 0; l < best.size(); ++l)
      EXPECT_NEAR(r.consts[l], best[l], 1e-9 * (std::fabs(best[l]) + 1e-12)) << "linear unknown " << l;
    // Sums in the rounding of the values (the close decays have no noise) are all alike.
    double squares = 0;
    for (double v : pr.y) squares += v * v;
    const auto noWorse = [&](double other) { return r.ssq <= other * (1 + 1e-12) + 1e-20 * squares; };
    EXPECT_TRUE(noWorse(refine::modelSsq(pr, r.coefs, best))) << r.ssq;
    for (std::size_t m = 0; m < r.coefs.size(); ++m)
      for (const double side : {-1.0, 1.0}) {
        std::vector<double> moved = r.coefs;
        moved[m] += side * 1e-4 * (pr.hi[m] - pr.lo[m]);
        if (moved[m] < pr.lo[m] || moved[m] > pr.hi[m]) continue;
        EXPECT_TRUE(noWorse(refine::modelSsq(pr, moved, refine::linearFit(pr, moved))))
            << "exponent coefficient " << m << " moved " << side;
      }
  }
}

// ---- Bounds and the amplitude rule ---------------------------------------------

// Two decays where the second enters with a negative amplitude: the grid
// kept it at a small positive one.
RefineProblem negativeSecond(int npow) {
  RefineProblem pr;
  pr.nexp = 2;
  pr.npow = npow;
  pr.t = annualTimes(30);
  for (double t : pr.t) pr.y.push_back(5 * std::exp(-0.1 * t) - 0.8 * std::exp(-0.5 * t));
  if (npow == 0) {
    pr.lo = {0.05, 0.3};
    pr.hi = {0.15, 0.8};
    pr.start = {0.11, 0.6};
  } else {
    pr.lo = {0.05, -0.001, 0.3, -0.01};
    pr.hi = {0.15, 0.001, 0.8, 0.01};
    pr.start = {0.11, 0.0, 0.6, 0.0};
  }
  pr.startConsts = {5, 0.01};
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  return pr;
}

TEST(RefineBounds, ConstantExponentsHoldAnAmplitudeThatWouldGoNegativeAtZero) {
  const RefineProblem pr = negativeSecond(0);
  const RefineResult r = refine::refineFit(pr);
  ASSERT_TRUE(r.refined) << allNotes(r);
  EXPECT_EQ(r.consts[1], 0.0);
  EXPECT_LE(r.ssq, pr.gridSsq);
  EXPECT_TRUE(hasNote(r, "amplitude of component 2 held at its bound 0")) << allNotes(r);
  EXPECT_TRUE(hasNote(r, "component 2 is zero: its exponent coefficients fixed")) << allNotes(r);
  // One decay left: a0 and the amplitude of component 1.
  EXPECT_EQ(r.parameters, 2);
  EXPECT_TRUE(std::isnan(r.constErr[1]));
  EXPECT_TRUE(std::isnan(r.coefErr[1]));
  EXPECT_TRUE(std::isfinite(r.coefErr[0]));
}

TEST(RefineBounds, PolynomialExponentsKeepANegativeAmplitude) {
  const RefineProblem pr = negativeSecond(1);
  const RefineResult r = refine::refineFit(pr);
  ASSERT_TRUE(r.refined) << allNotes(r);
  EXPECT_LT(r.consts[1], -0.1);
  EXPECT_LT(r.ssq, 1e-12);
}

TEST(RefineBounds, ADroppedComponentStaysOutOfTheModel) {
  RefineProblem pr = negativeSecond(0);
  pr.startConsts = {5, 0};
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  const RefineResult r = refine::refineFit(pr);
  ASSERT_TRUE(r.refined) << allNotes(r);
  EXPECT_TRUE(hasNote(r, "component 2 dropped by the amplitude rule: fixed at 0")) << allNotes(r);
  EXPECT_EQ(r.consts[1], 0.0);
  EXPECT_EQ(r.coefs[1], pr.start[1]);
  EXPECT_EQ(r.parameters, 2);
  EXPECT_LT(r.ssq, pr.gridSsq);
}

// From inside the range, from the far end (where the sum falls inward) and
// from the near end (where it falls outward and the coefficient is held).
// The grid dropped the only component: nothing is left to refine.
TEST(RefineBounds, AModelWithEveryComponentDroppedStaysEmpty) {
  RefineProblem pr = negativeSecond(0);
  pr.nexp = 1;
  pr.nhc = 1;
  pr.nharm = 1;
  pr.omega = {0.7};
  pr.lo = {0.05};
  pr.hi = {0.15};
  pr.start = {0.1};
  pr.startConsts = {0, 0, 0};
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  const RefineResult r = refine::refineFit(pr);
  EXPECT_TRUE(hasNote(r, "component 1 dropped by the amplitude rule: fixed at 0")) << allNotes(r);
  EXPECT_EQ(r.consts, pr.startConsts);
  EXPECT_EQ(r.coefs, pr.start);
  EXPECT_EQ(r.parameters, 0);
  EXPECT_EQ(r.ssq, pr.gridSsq);
}

TEST(RefineBounds, ACoefficientWhoseOptimumLiesOutsideItsRangeEndsOnTheBound) {
  for (double start : {0.15, 0.1, 0.2}) {
    SCOPED_TRACE(start);
    RefineProblem pr;
    pr.t = annualTimes(20);
    for (double t : pr.t) pr.y.push_back(3 * std::exp(-0.3 * t) + 0.01 * std::sin(t));
    pr.lo = {0.1};
    pr.hi = {0.2};
    pr.start = {start};
    pr.startConsts = refine::linearFit(pr, pr.start);
    pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
    const RefineResult r = refine::refineFit(pr);
    EXPECT_EQ(r.coefs[0], 0.2);
    EXPECT_LE(r.ssq, pr.gridSsq);
    EXPECT_TRUE(hasNote(r, "a0 of component 1 fixed at its range bound 0.2")) << allNotes(r);
    EXPECT_EQ(r.parameters, 1);
    EXPECT_TRUE(std::isnan(r.coefErr[0]));
    EXPECT_TRUE(std::isfinite(r.constErr[0]));
  }
}

// Two harmonic components of the same period give equal columns.
TEST(RefineBounds, ARankDeficientModelGivesNanErrorsWithANote) {
  RefineProblem pr;
  pr.nhc = 2;
  pr.nharm = 1;
  pr.omega = {2 * std::numbers::pi, 2 * std::numbers::pi};
  pr.t = monthlyTimes(6);
  for (double t : pr.t) pr.y.push_back(std::exp(-0.05 * t) * (4 + std::cos(2 * std::numbers::pi * t)) + 0.01 * std::sin(7 * t));
  pr.lo = {0.0};
  pr.hi = {0.1};
  pr.start = {0.04};
  pr.startConsts = refine::linearFit(pr, pr.start);
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  const RefineResult r = refine::refineFit(pr);
  EXPECT_TRUE(r.refined) << allNotes(r);
  EXPECT_NEAR(r.coefs[0], 0.05, 1e-3);
  EXPECT_TRUE(hasNote(r, "singular Jacobian")) << allNotes(r);
  for (double e : r.coefErr) EXPECT_TRUE(std::isnan(e));
  for (double e : r.constErr) EXPECT_TRUE(std::isnan(e));
}

// ---- Bad cases: a note, and the grid result as it was ----------------------------

struct BadCaseRow {
  const char* name;
  void (*spoil)(RefineProblem&);
  const char* note;
  friend void PrintTo(const BadCaseRow& c, std::ostream* os) { *os << c.name; }
};

RefineProblem goodProblem() {
  RefineProblem pr;
  pr.t = annualTimes(12);
  for (double t : pr.t) pr.y.push_back(2 * std::exp(-0.2 * t) + 0.01 * std::cos(t));
  pr.lo = {0.0};
  pr.hi = {0.5};
  pr.start = {0.21};
  pr.startConsts = {2.1};
  pr.gridSsq = 0.5;
  return pr;
}

class BadCase : public ::testing::TestWithParam<BadCaseRow> {};

TEST_P(BadCase, KeepsGridResult) {
  const auto c = GetParam();
  RefineProblem pr = goodProblem();
  c.spoil(pr);
  const RefineResult r = refine::refineFit(pr);
  EXPECT_FALSE(r.refined);
  EXPECT_TRUE(hasNote(r, c.note)) << allNotes(r);
  EXPECT_TRUE(hasNote(r, "grid result kept")) << allNotes(r);
  EXPECT_EQ(r.coefs, pr.start);
  EXPECT_EQ(r.consts, pr.startConsts);
  EXPECT_EQ(r.ssq, pr.gridSsq);
  for (double e : r.coefErr) EXPECT_TRUE(std::isnan(e));
  for (double e : r.constErr) EXPECT_TRUE(std::isnan(e));
}

INSTANTIATE_TEST_SUITE_P(
    Refine, BadCase,
    ::testing::Values(
        BadCaseRow{"NoPoints", [](RefineProblem& p) { p.t.clear(), p.y.clear(); }, "no points"},
        BadCaseRow{"FlatData", [](RefineProblem& p) { p.y.assign(p.y.size(), 1.5); }, "flat data"},
        BadCaseRow{"ZeroWidthRange", [](RefineProblem& p) { p.lo = p.hi = {0.21}; }, "range of a0 of component 1 has no width"},
        BadCaseRow{"ReversedRange", [](RefineProblem& p) { p.lo = {0.5}, p.hi = {0.0}; }, "has no width"},
        BadCaseRow{"StartOutsideRange", [](RefineProblem& p) { p.start = {0.7}; }, "start of a0 of component 1 outside its range"},
        BadCaseRow{"NanValue", [](RefineProblem& p) { p.y[3] = std::numeric_limits<double>::quiet_NaN(); }, "NaN or overflow in the data"},
        BadCaseRow{"InfiniteTime", [](RefineProblem& p) { p.t[0] = std::numeric_limits<double>::infinity(); }, "NaN or overflow in the data"},
        BadCaseRow{"OverflowAtStart",
                [](RefineProblem& p) { p.lo = {-1000}, p.hi = {-900}, p.start = {-950}; },
                "NaN or overflow in the model at the start"},
        BadCaseRow{"FewerPoints",
                [](RefineProblem& p) {
                  p.nhc = 1, p.nharm = 5, p.omega = {1.0};
                  p.t.pop_back(), p.y.pop_back();
                  p.startConsts.assign(11, 0.1);
                },
                "fewer points than free parameters"},
        BadCaseRow{"BadShape", [](RefineProblem& p) { p.startConsts.push_back(1); }, "do not match"}),
    [](const auto& info) { return std::string(info.param.name); });

// Overflow on the way: from a finite start the solver meets exp overflow in
// the range and must stay on the finite side or keep the grid result.
TEST(RefineOverflow, InsideTheRangeEndsCleanly) {
  RefineProblem pr = goodProblem();
  pr.lo = {-800};
  pr.hi = {0.5};
  pr.start = {-0.1};
  pr.startConsts = refine::linearFit(pr, pr.start);
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  const RefineResult r = refine::refineFit(pr);
  EXPECT_LE(r.ssq, pr.gridSsq);
  EXPECT_TRUE(std::isfinite(r.coefs[0]));
  if (r.refined) {
    EXPECT_NEAR(r.coefs[0], 0.2, 0.01);
  }
}

// A rise of the sum by rounding and one by a refinement gone astray are told
// apart at a relative 1e-6.
TEST(RefineRise, RoundingAndDivergenceHaveTheirOwnNotes) {
  struct {
    double startSsq, ssq;
    const char* note;
  } cases[] = {
      {1.0, 1.0 + 2.220446049250313e-16,
       "refinement would raise the ssq by 2.220446049250313e-16 of it: grid result kept"},
      {1.0, 1.0 + 0x1p-20, "refinement would raise the ssq by 9.5367431640625e-07 of it: grid result kept"},
      {1.0, 1.0 + 0x1p-19,
       "refinement diverged (it would raise the ssq by 1.9073486328125e-06 of it): grid result kept"},
      {0.5, 400000000.5, "refinement diverged (it would raise the ssq by 8e+08 of it): grid result kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(refine::riseNote(c.startSsq, c.ssq), c.note) << c.ssq;
}

// ---- Work areas passed on ------------------------------------------------------

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// One thread's work areas serve series after series, of other shapes and
// sizes in between and of the same again: every result is to the last bit
// that of a refinement with areas of its own.
TEST(RefineWork, PassedOnAreasGiveTheFreshResult) {
  std::mt19937_64 rng(20251225);
  const std::vector<std::pair<std::string, RefineProblem>> series = {
      {"seasonal trend", draw(seasonalTrend(), rng, 0.04)},
      {"seasonal trend, other noise", draw(seasonalTrend(), rng, -0.03)},
      {"two decays", draw(twoDecays(), rng, 0.04)},
      {"cubic exponent", draw(refinekit::cubicExponent(), rng, 0.04)},
      {"seasonal trend again", draw(seasonalTrend(), rng, 0.02)},
      {"two decays again", draw(twoDecays(), rng, -0.02)}};
  refine::RefineWork work;
  for (int round = 0; round < 2; ++round)
    for (const auto& [name, pr] : series) {
      SCOPED_TRACE(name + (round ? ", second round" : ""));
      const RefineResult fresh = refine::refineFit(pr), passed = refine::refineFit(pr, &work);
      ASSERT_TRUE(fresh.refined) << allNotes(fresh);
      EXPECT_EQ(passed.refined, fresh.refined);
      EXPECT_TRUE(sameBits(passed.coefs, fresh.coefs));
      EXPECT_TRUE(sameBits(passed.consts, fresh.consts));
      EXPECT_TRUE(sameBits({passed.ssq, passed.sigma, passed.r2, passed.aic, passed.bic},
                           {fresh.ssq, fresh.sigma, fresh.r2, fresh.aic, fresh.bic}));
      EXPECT_TRUE(sameBits(passed.coefErr, fresh.coefErr));
      EXPECT_TRUE(sameBits(passed.constErr, fresh.constErr));
      EXPECT_TRUE(sameBits(passed.covariance, fresh.covariance));
      EXPECT_EQ(passed.notes, fresh.notes);
    }
}

}  // namespace

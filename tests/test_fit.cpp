// The component fit for fixed exponent coefficients: recovery of known
// constants, the non-negative amplitude rule, rank-deficient designs, the
// arithmetic of the basis functions, and an outside reference data set.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>

#include "CaseName.h"
#include "ModelKit.h"
#include "TestKit.h"
#include "run/InOut.h"
#include "search/Gauss.h"
#include "search/Procs.h"

namespace {

using modelkit::Res;

const char* resName(Res r) { return r == Res::Annual ? "annual" : r == Res::Monthly ? "monthly" : "daily"; }

struct FitCase {
  Res res;
  int nexp, npow;
  bool harmonics;
};

// Exponent coefficients and constants of a well separated model over a span
// of `years`: rates that differ by factors, gentle polynomial terms, positive
// amplitudes.
void trueModel(const INPOUTP::Config& R, double years, INPOUTP::ExpCoefs& ec, INPOUTP::ConstArray<double>& c) {
  const double decays[] = {0.8, 20, 6, 48, 2.4};  // rate times span
  const double amp[] = {10, 6, 4, 3, 2};
  ec.fill(0.0);
  c.fill(0.0);
  for (int i = 1; i <= R.NEXP; ++i) {
    ec(i, 0) = decays[i - 1] / years;
    if (R.NPOW >= 1) ec(i, 1) = 0.16 * i / (years * years);
    if (R.NPOW >= 2) ec(i, 2) = -0.48 * i / (years * years * years);
    c(i, 0, 1, 1) = amp[i - 1];
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k) {
        c(i, j, 1, k) = 1.0 / (i + j + k);
        c(i, j, 2, k) = -0.5 / (i + j * k);
      }
  }
}

class FitRecovers : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitRecovers, KnownConstantsOfANoiseFreeSeries) {
  testkit::State R;
  const auto c = GetParam();
  modelkit::Shape shape{c.nexp, c.npow, 0, 0, {}};
  if (c.harmonics && c.nexp <= 2) shape = {c.nexp, c.npow, 2, 2, {1.0, 0.7}};
  if (c.harmonics && c.nexp > 2) shape = {c.nexp, c.npow, 1, 1, {1.0}};
  modelkit::setShape(R, shape);
  const int years = c.res == Res::Annual ? 40 : c.res == Res::Monthly ? 12 : 4;
  INPOUTP::ExpCoefs ec;
  INPOUTP::ConstArray<double> truth;
  trueModel(R.config, years, ec, truth);
  modelkit::setModelSeries(R, modelkit::seriesTimes(c.res, years), ec, truth);
  R.series.ECOEF = ec;

  double ssq = -1;
  PROCS::CALCCONST(R.config, R.series, ssq);

  double sumsq = 0;
  for (int n = 1; n <= R.series.NDATA; ++n) sumsq += R.series.YDATA(n) * R.series.YDATA(n);
  EXPECT_EQ(R.series.SYS->NRANK, R.config.NUNK);
  EXPECT_LE(ssq, 1e-16 * sumsq);
  for (int i = 1; i <= R.config.NEXP; ++i)
    for (int j = 0; j <= R.config.NHC; ++j)
      for (int cs = 1; cs <= 2; ++cs)
        for (int k = 1; k <= (j == 0 ? 1 : R.config.NHARM); ++k) {
          if (j == 0 && cs == 2) continue;
          const double want = truth(i, j, cs, k), got = R.series.CONSTS(i, j, cs, k);
          EXPECT_NEAR(got, want, 1e-6 * std::fabs(want)) << "constant (" << i << "," << j << "," << cs << "," << k << ")";
        }
  // Entries outside the shape are never written.
  if (R.config.NEXP < 5) {
    EXPECT_EQ(R.series.CONSTS(5, 0, 1, 1), 0.0);
  }
  EXPECT_EQ(R.series.CONSTS(1, 0, 2, 1), 0.0);
}

std::vector<FitCase> allShapes() {
  const std::pair<int, int> shapes[] = {{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {3, 0}, {4, 0}, {5, 0}};
  std::vector<FitCase> v;
  for (auto [nexp, npow] : shapes) {
    v.push_back({Res::Annual, nexp, npow, false});
    for (Res r : {Res::Monthly, Res::Daily})
      for (bool h : {false, true}) v.push_back({r, nexp, npow, h});
  }
  return v;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FitRecovers, ::testing::ValuesIn(allShapes()), [](const auto& info) {
  const auto& c = info.param;
  return std::string(resName(c.res)) + "_nexp" + std::to_string(c.nexp) + "_npow" + std::to_string(c.npow) +
         (c.harmonics ? "_harmonics" : "");
});

// Two components with the same harmonics; the second one's amplitude comes
// out negative in the joint solution.
struct NegativeCase {
  int npow;
  bool dropped;
};

class NegativeAmplitude : public ::testing::TestWithParam<NegativeCase> {};

TEST_P(NegativeAmplitude, DropsTheComponentWithItsHarmonicsOnlyForConstantExponents) {
  testkit::State R;
  const auto c = GetParam();
  modelkit::setShape(R, {2, c.npow, 1, 2, {1.0}});
  INPOUTP::ExpCoefs ec;
  ec.fill(0.0);
  ec(1, 0) = 0.05;
  ec(2, 0) = 0.6;
  INPOUTP::ConstArray<double> truth;
  truth.fill(0.0);
  truth(1, 0, 1, 1) = 5;
  truth(2, 0, 1, 1) = -2;
  for (int i = 1; i <= 2; ++i)
    for (int k = 1; k <= 2; ++k) {
      truth(i, 1, 1, k) = 0.5 * i + 0.1 * k;
      truth(i, 1, 2, k) = -0.3 * k;
    }
  const auto t = modelkit::seriesTimes(Res::Monthly, 10);
  modelkit::setModelSeries(R, t, ec, truth);
  R.series.ECOEF = ec;

  double ssq = -1;
  PROCS::CALCCONST(R.config, R.series, ssq);

  auto second = truth;  // the model of the second component alone
  second(1, 0, 1, 1) = 0;
  for (int k = 1; k <= 2; ++k) second(1, 1, 1, k) = second(1, 1, 2, k) = 0;
  double secondSq = 0;
  for (double tn : t) secondSq += std::pow(modelkit::modelValue(R.config, ec, second, tn), 2);

  for (int j = 0; j <= 1; ++j)
    for (int cs = 1; cs <= 2; ++cs)
      for (int k = 1; k <= 2; ++k) {
        if (j == 0 && (cs == 2 || k == 2)) continue;
        // The first component keeps its values from the joint solution.
        EXPECT_NEAR(R.series.CONSTS(1, j, cs, k), truth(1, j, cs, k), 1e-9);
        const double want = c.dropped ? 0.0 : truth(2, j, cs, k);
        EXPECT_NEAR(R.series.CONSTS(2, j, cs, k), want, c.dropped ? 0.0 : 1e-9) << j << "," << cs << "," << k;
      }
  // The sum is the plain sum over the points of what the dropped part leaves.
  if (c.dropped) {
    EXPECT_NEAR(ssq, secondSq, 1e-9 * secondSq);
  } else {
    EXPECT_LT(ssq, 1e-18);
  }
  double fitted = 0;
  for (int n = 1; n <= R.series.NDATA; ++n) fitted += std::pow(R.series.YDATA(n) - R.series.WORK->FIT(n), 2);
  EXPECT_EQ(fitted, ssq);
}

INSTANTIATE_TEST_SUITE_P(Powers, NegativeAmplitude,
                         ::testing::Values(NegativeCase{0, true}, NegativeCase{1, false}, NegativeCase{2, false}),
                         [](const auto& info) { return "npow" + std::to_string(info.param.npow); });

TEST(RankDeficient, TwoIdenticalComponentsLeaveTheSecondAtZero) {
  testkit::State R;
  modelkit::setShape(R, {2, 0, 0, 0, {}});
  INPOUTP::ExpCoefs ec;
  ec.fill(0.0);
  ec(1, 0) = ec(2, 0) = 0.1;
  INPOUTP::ConstArray<double> truth;
  truth.fill(0.0);
  truth(1, 0, 1, 1) = 4;
  modelkit::setModelSeries(R, modelkit::seriesTimes(Res::Annual, 30), ec, truth);
  R.series.ECOEF = ec;
  double ssq = -1;
  PROCS::CALCCONST(R.config, R.series, ssq);
  EXPECT_EQ(R.series.SYS->NRANK, 1);
  EXPECT_NEAR(R.series.CONSTS(1, 0, 1, 1), 4.0, 1e-12);
  EXPECT_EQ(R.series.CONSTS(2, 0, 1, 1), 0.0);
  EXPECT_LT(ssq, 1e-20);
}

// Designs whose normal equations are singular: the fit still gives finite
// constants and reproduces the series, whatever rounding leaves of the rank.
struct DeficientCase {
  const char* what;
  modelkit::Shape shape;
  Res res;
  int points;
};

class RankDeficientDesign : public ::testing::TestWithParam<DeficientCase> {};

TEST_P(RankDeficientDesign, IsFittedWithoutFailing) {
  testkit::State R;
  const auto& c = GetParam();
  modelkit::setShape(R, c.shape);
  INPOUTP::ExpCoefs ec;
  ec.fill(0.0);
  for (int i = 1; i <= R.config.NEXP; ++i) ec(i, 0) = 0.1;  // identical envelopes
  INPOUTP::ConstArray<double> truth;
  truth.fill(0.0);
  truth(1, 0, 1, 1) = 4;
  for (int j = 1; j <= R.config.NHC; ++j)
    for (int k = 1; k <= R.config.NHARM; ++k) truth(1, j, 1, k) = 0.5;
  auto t = modelkit::seriesTimes(c.res, 2);
  t.resize(c.points);
  modelkit::setModelSeries(R, t, ec, truth);
  R.series.ECOEF = ec;
  double ssq = -1;
  PROCS::CALCCONST(R.config, R.series, ssq);
  EXPECT_TRUE(std::isfinite(ssq)) << c.what;
  for (int i = 1; i <= R.config.NEXP; ++i) EXPECT_TRUE(std::isfinite(R.series.CONSTS(i, 0, 1, 1))) << c.what;
  double sumsq = 0;
  for (int n = 1; n <= R.series.NDATA; ++n) sumsq += R.series.YDATA(n) * R.series.YDATA(n);
  // The design can still reproduce every point.
  EXPECT_LE(ssq, 1e-12 * sumsq) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Designs, RankDeficientDesign,
    ::testing::Values(DeficientCase{"identical components with harmonics", {2, 0, 1, 2, {1.0}}, Res::Monthly, 24},
                      DeficientCase{"more unknowns than points", {1, 0, 2, 2, {1.0, 0.7}}, Res::Monthly, 7},
                      DeficientCase{"more components than points", {5, 0, 0, 0, {}}, Res::Annual, 2}),
    testkit::ByWhat());

// The basis functions are computed as the model brackets them: the exponent
// polynomial for each power, exp(-(lambda * t)), cos((k * omega) * t) times
// the envelope. A fast fit has to reproduce these bit for bit.
TEST(Basis, FollowsTheModelsOperationOrder) {
  testkit::State R;
  for (int npow = 0; npow <= 2; ++npow) {
    modelkit::setShape(R, {1, npow, 2, 3, {1.0, 0.37}});
    const auto t = modelkit::seriesTimes(Res::Daily, 2);
    modelkit::setSeries(R.series, t, std::vector<double>(t.size(), 1.0));
    R.series.ECOEF(1, 0) = 0.3137;
    R.series.ECOEF(1, 1) = -0.0711;
    R.series.ECOEF(1, 2) = 0.0093;
    double ssq;
    PROCS::CALCCONST(R.config, R.series, ssq);
    const auto& ec = R.series.ECOEF;
    int mismatches = 0;
    for (int n = 1; n <= R.series.NDATA; ++n) {
      const double tn = R.series.TDATA(n);
      double lambda = ec(1, 0);
      if (npow == 1) lambda = ec(1, 1) * tn + ec(1, 0);
      if (npow == 2) lambda = (ec(1, 1) * tn + ec(1, 0)) + ec(1, 2) * tn * tn;
      const double e = std::exp(-(lambda * tn));
      mismatches += R.series.WORK->BASIS(1, 0, 1, 1, n) != e;
      for (int j = 1; j <= 2; ++j)
        for (int k = 1; k <= 3; ++k) {
          const double w = k * R.config.OMEGA(j);
          mismatches += R.series.WORK->BASIS(1, j, 1, k, n) != std::cos(w * tn) * e;
          mismatches += R.series.WORK->BASIS(1, j, 2, k, n) != std::sin(w * tn) * e;
        }
    }
    EXPECT_EQ(mismatches, 0) << "npow " << npow;
  }
}

TEST(NormalEquations, SumThePointsInAscendingOrderFromZero) {
  testkit::State R;
  // Envelope 1 at every point: the right-hand side is the sum of the values,
  // in which 1 + 1e16 loses the 1 before -1e16 cancels the rest.
  modelkit::setShape(R, {1, 0, 0, 0, {}});
  modelkit::setSeries(R.series, {1, 2, 3}, {1, 1e16, -1e16});
  R.series.ECOEF(1, 0) = 0;
  double ssq;
  PROCS::CALCCONST(R.config, R.series, ssq);
  EXPECT_EQ(R.series.CONSTS(1, 0, 1, 1), 0.0);
  EXPECT_EQ(ssq, 2e32);
}

// The ENSO data set of the NIST statistical reference data: monthly pressure
// differences fitted by a constant and three cycles of 12, b4 and b7 months,
// with certified values of every coefficient.
struct Enso {
  std::vector<double> y;
  double b[10] = {};
};

Enso readEnso() {
  Enso d;
  std::ifstream in(std::string(REDUVAV_SOURCE_DIR) + "/tests/data/ENSO.dat");
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string word;
    s >> word;
    if (data) {
      double y, x;
      std::istringstream v(line);
      if (v >> y >> x) d.y.push_back(y);
    } else if (word == "Data:" && line.find(" y ") != std::string::npos) {
      data = true;
    } else if (word.size() == 2 && word[0] == 'b' && word[1] >= '1' && word[1] <= '9') {
      std::string eq;
      double start1, start2, certified;
      if (s >> eq >> start1 >> start2 >> certified) d.b[word[1] - '0'] = certified;
    }
  }
  return d;
}

// Searches the data set as the program sees it (values of single precision,
// the single-precision 2 pi in every angular frequency) or with the inputs at
// full double precision.
PROCS::SearchResult fitEnso(testkit::State& R, const Enso& d, bool fullPrecision) {
  // One component whose envelope stays 1 to nine digits, three harmonic
  // components of one harmonic each.
  modelkit::setShape(R, {1, 0, 3, 1, {1.0, d.b[4] / 12, d.b[7] / 12}});
  modelkit::setRange(R.config, 1, 0, 0.0, 3e-9);
  std::vector<double> t, y;
  for (int x = 1; x <= 168; ++x) {
    t.push_back((x - 1) / 12 + ((x - 1) % 12 + 1) / 12.0);  // monthly from January
    y.push_back(fullPrecision ? d.y[x - 1] : static_cast<float>(d.y[x - 1]));
  }
  modelkit::setSeries(R.series, t, y);
  if (fullPrecision)
    for (int j = 1; j <= 3; ++j) R.config.OMEGA(j) = 2 * std::numbers::pi / (j == 1 ? 1.0 : d.b[j == 2 ? 4 : 7] / 12);
  return PROCS::OPTIMIZE(R.config, R.series);
}

struct EnsoCoefficient {
  int b, j, c;  // certified b<b> is CBEST(1, j, c, 1)
};

const EnsoCoefficient ENSO_MAP[] = {{1, 0, 1}, {2, 1, 1}, {3, 1, 2}, {5, 2, 1}, {6, 2, 2}, {8, 3, 1}, {9, 3, 2}};

// One unit in the fifth significant digit of v: two values agree to five
// significant digits when they differ by less than this.
double fifthDigitUnit(double v) { return std::pow(10.0, std::floor(std::log10(std::fabs(v))) - 4); }

class EnsoReference : public ::testing::Test {
 protected:
  void SetUp() override {
    d = readEnso();
    ASSERT_EQ(d.y.size(), 168u);
    for (int k = 1; k <= 9; ++k) ASSERT_NE(d.b[k], 0.0) << "b" << k;
  }
  Enso d;
};

TEST_F(EnsoReference, CertifiedCoefficientsWithTheProgramsConstants) {
  testkit::State R;
  const auto found = fitEnso(R, d, false);
  ASSERT_EQ(found.IFOUND, 1);
  // The program's 6.283185 drifts the phase of the annual cycle by about 2e-6
  // over the 14 years, which moves the small sine coefficient b3 by 7e-6:
  // within the fifth digit, though not within 1e-5 of its value.
  for (const auto& m : ENSO_MAP) {
    const double want = d.b[m.b];
    EXPECT_NEAR(found.CBEST(1, m.j, m.c, 1), want, fifthDigitUnit(want)) << "b" << m.b;
  }
  // Certified residual sum of squares 788.53978668.
  EXPECT_NEAR(found.SSQBEST, 788.53978668, 1e-6 * 788.54);
}

TEST_F(EnsoReference, CertifiedCoefficientsToNineDigitsWithFullPrecisionInputs) {
  testkit::State R;
  const auto found = fitEnso(R, d, true);
  ASSERT_EQ(found.IFOUND, 1);
  for (const auto& m : ENSO_MAP) {
    const double want = d.b[m.b];
    EXPECT_NEAR(found.CBEST(1, m.j, m.c, 1), want, 1e-9 * std::fabs(want)) << "b" << m.b;
  }
  EXPECT_NEAR(found.SSQBEST, 788.53978668, 1e-9 * 788.54);
}

}  // namespace

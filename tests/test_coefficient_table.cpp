// The rows of Coefficients.csv and Fit.csv: the number form, the quantiles
// of Student's t behind the intervals, the row names and their order, the
// half-life row, and the name as a CSV field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"
#include "base/Formats.h"
#include "refine/CoefficientTable.h"

namespace {

using coeftable::number;
// NaN never equals itself, so the tests below look for it through std::isnan or the text "nan",
// not by comparing values.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The cases fix where the form changes: 123456789012345680 stays plain because its 18 digits are
// shorter than the exponent form, while 1e21 becomes 1e+21. Negative zero keeps its sign, a
// negative NaN loses it.
TEST(CoefficientNumber, ShortestFormAndTheValuesThatAreNotFinite) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{0.1, "0.1"},         {2.5, "2.5"},           {1.0 / 3, "0.3333333333333333"},
               {-0.0, "-0"},         {1e21, "1e+21"},        {5e-324, "5e-324"},
               {-1.5e-7, "-1.5e-07"}, {NaN, "nan"},          {-NaN, "nan"},
               {INF, "inf"},         {-INF, "-inf"},         {123456789012345680.0, "123456789012345680"}};
  for (const auto& c : cases) EXPECT_EQ(number(c.v), c.text) << c.v;
}

TEST(CoefficientNumber, ReadsBackAsTheSameDouble) {
  // The fixed seed draws the same 20000 values on each run, so a failure can be repeated.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> ex(-300, 300);
  std::uniform_real_distribution<double> mant(-1, 1);
  for (int n = 0; n < 20000; ++n) {
    // Scaling by a power of two from -300 to 300 spreads the values over magnitudes up to about
    // 2e90, with both signs.
    const double v = std::ldexp(mant(rng), ex(rng));
    const std::string s = number(v);
    // The comparison is exact on purpose: a single digit too few in the text would give a
    // neighbouring double.
    ASSERT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
  }
}

// Degrees of freedom 1, 2 and 4 have closed forms: tan(0.475 pi),
// 0.95 sqrt(2 / (1 - 0.95^2)) and 2 sqrt(cos(acos(sqrt(q)) / 3) / sqrt(q) - 1)
// with q = 4 * 0.975 * 0.025; the others are table values.
TEST(StudentT, QuantilesOfTheTwoSidedNinetyFivePercentInterval) {
  // Here q is 0.0975, the value the closed form for 4 degrees of freedom needs.
  const double q = 4 * 0.975 * 0.025;
  const struct {
    int dof;
    double t, tol;
  } table[] = {{1, std::tan(0.475 * std::numbers::pi), 1e-13},
               {2, 0.95 * std::sqrt(2 / (1 - 0.95 * 0.95)), 1e-13},
               {4, 2 * std::sqrt(std::cos(std::acos(std::sqrt(q)) / 3) / std::sqrt(q) - 1), 1e-13},
               {3, 3.182446305284263, 1e-9},
               {5, 2.5705818366147395, 1e-9},
               {10, 2.2281388519649385, 1e-9},
               {18, 2.10092204024096, 1e-9},
               {30, 2.0422724563012373, 1e-9},
               {100, 1.9839715184496334, 1e-9},
               {161, 1.974808091744976, 1e-9},
               {1000, 1.9623390808264074, 1e-9},
               {1000000, 1.9599663568141066, 1e-9}};
  // The tolerance is relative: for 1 degree of freedom, t is about 12.706, so 1e-13 allows an
  // error of about 1.3e-12.
  for (const auto& c : table) EXPECT_NEAR(coeftable::tQuantile975(c.dof), c.t, c.tol * c.t) << c.dof;
  // Without a positive number of degrees of freedom there is no interval, and NaN carries that on
  // into the rows.
  EXPECT_TRUE(std::isnan(coeftable::tQuantile975(0)));
  EXPECT_TRUE(std::isnan(coeftable::tQuantile975(-3)));
}

// The remembered quantiles are the computed ones to the bit: asked again, in
// another order, for degrees of freedom without one, and beyond the number
// it keeps.
TEST(StudentT, RememberedQuantilesAreTheComputedOnes) {
  // The list repeats 118 at once and again after other requests, and mixes in 0 and -3, which have
  // no quantile. Then 1 to 150 follow in rising order, and 150, 143 and so on down to 3.
  std::vector<int> asked = {118, 118, 1, 0, -3, 118, 2, 1459, 1, 0};
  for (int d = 1; d <= 150; ++d) asked.push_back(d);
  for (int d = 150; d >= 1; d -= 7) asked.push_back(d);
  // One object answers all requests, so later ones can meet what earlier ones left in it.
  coeftable::TQuantiles quantiles;
  for (int dof : asked) {
    const double remembered = quantiles.at975(dof), computed = coeftable::tQuantile975(dof);
    // NaN is checked apart, since two NaNs may differ in their bits; other results must agree in
    // all of them.
    if (std::isnan(computed))
      EXPECT_TRUE(std::isnan(remembered)) << dof;
    else
      EXPECT_EQ(std::memcmp(&remembered, &computed, sizeof remembered), 0) << dof;
  }
}

// One constant-exponent component with one harmonic, 12 points and 2 free
// parameters: 10 degrees of freedom.
struct Table : ::testing::Test {
  refine::RefineProblem pr;
  refine::RefineResult res;
  const double t10 = coeftable::tQuantile975(10);

  // The three constants are amplitude, cosine and sine: (2*1*1 + 1)*1 = 3. The cosine's error is
  // NaN to stand for a constant without one, and sigma agrees with the rest: sqrt(2 / (12 - 2)) =
  // sqrt(0.2).
  void SetUp() override {
    pr.nexp = 1;
    pr.nhc = 1;
    pr.nharm = 1;
    pr.gridSsq = 2.5;
    res.coefs = {0.1};
    res.coefErr = {0.01};
    res.consts = {4, 0.5, -0.25};
    res.constErr = {0.2, NaN, 0.125};
    res.points = 12;
    res.parameters = 2;
    res.ssq = 2;
    res.sigma = std::sqrt(0.2);
    res.r2 = 0.75;
    res.aic = -1.5;
    res.bic = 0.5;
  }

  // Reads pr and res at the time of the call, so a test changes them first and then asks for rows.
  std::vector<std::string> rowsOf(std::string_view file) const {
    return coeftable::coefficientRows(file, pr, res, coeftable::tQuantile975(res.points - res.parameters));
  }
};

TEST_F(Table, RowsInTheirOrderWithIntervalsFromStudentsT) {
  const auto rows = rowsOf("north.dat");
  ASSERT_EQ(rows.size(), 5u);
  const char* names[] = {"a0", "amplitude", "cos_1_1", "sin_1_1", "half_life"};
  const double values[] = {0.1, 4, 0.5, -0.25};
  const double errs[] = {0.01, 0.2, NaN, 0.125};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto f = testkit::csvFields(rows[r]);
    ASSERT_EQ(f.size(), 7u) << rows[r];
    EXPECT_EQ(f[0], "north.dat");
    EXPECT_EQ(f[1], "1");
    EXPECT_EQ(f[2], names[r]);
    // The half-life row has no entry in values and errs, which hold four each; going on would read
    // past their ends.
    if (r == 4) break;
    EXPECT_EQ(f[3], number(values[r]));
    EXPECT_EQ(f[4], number(errs[r]));
    if (std::isnan(errs[r])) {
      EXPECT_EQ(f[5], "nan");
      EXPECT_EQ(f[6], "nan");
    } else {
      // For a0 this is 0.1 - 2.228 * 0.01, about 0.0777; the upper end is about 0.1223.
      EXPECT_DOUBLE_EQ(std::stod(f[5]), values[r] - t10 * errs[r]);
      EXPECT_DOUBLE_EQ(std::stod(f[6]), values[r] + t10 * errs[r]);
    }
  }
  // ln 2 / a0, its error by the derivative, its interval from the ends of
  // the rate's interval (they swap).
  const auto h = testkit::csvFields(rows[4]);
  // With a0 = 0.1 the half-life is about 6.93, its error 0.693 and its interval about 5.67 to
  // 8.92.
  EXPECT_DOUBLE_EQ(std::stod(h[3]), std::numbers::ln2 / 0.1);
  EXPECT_DOUBLE_EQ(std::stod(h[4]), std::numbers::ln2 * 0.01 / (0.1 * 0.1));
  EXPECT_DOUBLE_EQ(std::stod(h[5]), std::numbers::ln2 / (0.1 + t10 * 0.01));
  EXPECT_DOUBLE_EQ(std::stod(h[6]), std::numbers::ln2 / (0.1 - t10 * 0.01));
}

TEST_F(Table, HalfLifeOfAFlatOrUncertainRate) {
  struct {
    double a0, se;
    // A null value leaves that text unchecked; a null lo asks for the order and sign of the ends
    // instead.
    const char *value, *lo, *hi;
  } cases[] = {
      {0.0, NaN, "inf", "nan", "nan"},     // flat component, a0 fixed at its bound
      {0.01, 0.01, nullptr, "nan", "nan"}, // the rate's interval spans 0
      {-0.1, 0.01, nullptr, nullptr, nullptr},  // growth: a negative doubling time
  };
  for (const auto& c : cases) {
    res.coefs = {c.a0};
    res.coefErr = {c.se};
    const auto h = testkit::csvFields(rowsOf("s").back());
    ASSERT_EQ(h[2], "half_life");
    if (c.value) {
      EXPECT_EQ(h[3], c.value);
    }
    if (c.lo) {
      EXPECT_EQ(h[5], c.lo);
      EXPECT_EQ(h[6], c.hi);
    }
    if (!c.lo) {
      // For a0 = -0.1 the rate lies between about -0.1223 and -0.0777, so the ends are about -8.92
      // and -5.67: still lower before upper, both negative.
      EXPECT_LT(std::stod(h[5]), std::stod(h[6]));
      EXPECT_LT(std::stod(h[6]), 0);
    }
  }
}

TEST_F(Table, PolynomialExponentsHaveNoHalfLife) {
  // Power 2 gives each component three coefficients, stored component by component; without
  // harmonics each keeps just its amplitude. No half-life row may follow either component.
  pr.npow = 2;
  pr.nexp = 2;
  pr.nhc = 0;
  pr.nharm = 0;
  res.coefs = {0.1, 0.01, 0.001, 0.2, 0.02, 0.002};
  res.coefErr.assign(6, 0.001);
  res.consts = {3, 4};
  res.constErr = {0.1, 0.1};
  std::vector<std::string> got;
  for (const auto& r : rowsOf("s")) {
    const auto f = testkit::csvFields(r);
    got.push_back(f[1] + ":" + f[2]);
  }
  const std::vector<std::string> want = {"1:a0", "1:a1", "1:a2", "1:amplitude",
                                         "2:a0", "2:a1", "2:a2", "2:amplitude"};
  EXPECT_EQ(got, want);
}

TEST_F(Table, FitRowAndHeaders) {
  // The comma in the name forces the quotes; unquoted, it would shift each later column by one.
  EXPECT_EQ(coeftable::fitRow("a,b.dat", pr, res),
            "\"a,b.dat\",12,2,2.5,2," + number(std::sqrt(0.2)) + ",0.75,-1.5,0.5");
  EXPECT_EQ(formats::COEFFICIENTS_HEADER, "File,component,coefficient,value,standard error,lower 95%,upper 95%");
  EXPECT_EQ(formats::FIT_HEADER, "File,points,parameters,grid ssq,ssq,sigma,r2,aic,bic");
}

}  // namespace

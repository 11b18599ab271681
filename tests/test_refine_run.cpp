// Runs with the refined fit: the NIST reference problems through the whole
// program, the two tables and the protocol lines in list order on any thread
// count, values and frequencies in double precision, the refinement's model
// the component fit's to the bit, and a run without the option untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "ModelKit.h"
#include "RefineKit.h"
#include "TestKit.h"
#include "io/ConfigReader.h"
#include "io/SeriesReader.h"
#include "refine/RefinedFit.h"
#include "run/Reduvav.h"
#include "search/Procs.h"

namespace {

using refinekit::digits;
using testkit::WorkDir;

// The thread count goes through as given. The tests that compare order or bytes name one (1 or 7);
// the others leave it at 0.
REDUVAV::RunOptions refineOptions(int threads = 0) {
  REDUVAV::RunOptions o;
  o.refine = true;
  o.threads = threads;
  return o;
}

// Coefficients.csv by "component:coefficient" of one series: value and
// standard error.
std::map<std::string, std::pair<double, double>> coefficients(const WorkDir& w, const std::string& file) {
  // Rows are picked by their first field, so the header drops out before its words could reach
  // std::stod. A coefficient held at a bound has "nan" as its error, which std::stod reads as NaN
  // rather than throwing. The two interval fields are left out. A key given twice would keep its
  // last row, so the size of the map counts distinct coefficients.
  std::map<std::string, std::pair<double, double>> m;
  for (const auto& row : w.lines("out/Coefficients.csv")) {
    const auto f = testkit::csvFields(row);
    if (f.size() == 7 && f[0] == file) m[f[1] + ":" + f[2]] = {std::stod(f[3]), std::stod(f[4])};
  }
  return m;
}

std::string number(double v) {
  // Seventeen significant digits bring a double back unchanged when it is read again, so the input
  // text costs the certified comparisons nothing. The longest such text, with sign, point and a
  // three-digit exponent, has 24 characters and fits the buffer.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// ---- The NIST reference problems through the program ---------------------------

// Lanczos: year 1901 + 20 x, the values as the data set writes them.
void writeLanczos(const WorkDir& w, const refinekit::NistSet& s, const std::string& name) {
  std::string text;
  // The product x * 20 can fall just beside a whole number, so it is rounded rather than cut: x =
  // 0.15 gives year 1904, never 1903.
  for (std::size_t n = 0; n < s.x.size(); ++n)
    text += std::to_string(1901 + std::lround(s.x[n] * 20)) + " " + number(s.y[n]) + "\n";
  w.write("in/" + name, text);
}

// The digits are asked of the values alone; the standard errors have one limit of their own in the
// test, low enough for Lanczos1 with its residuals at rounding level.
struct LanczosRun {
  const char* file;
  double digits;
  friend void PrintTo(const LanczosRun& c, std::ostream* os) { *os << c.file; }
};

class NistThroughTheProgram : public ::testing::TestWithParam<LanczosRun> {};

TEST_P(NistThroughTheProgram, LanczosCoefficientsMatchTheCertifiedValues) {
  const auto c = GetParam();
  const auto set = refinekit::readNist(c.file);
  if (!set.found) GTEST_SKIP() << "NIST data set " << c.file << " not found in " << refinekit::NIST_DIR;
  WorkDir w;
  testkit::Config cfg;
  cfg.resol = "annual";
  cfg.harmonics = false;
  cfg.nexp = "3";
  // The three ranges meet but do not overlap, which ties component i to the i-th certified pair.
  // With overlapping ranges two components could change places and the comparison by index would
  // fail on a correct fit.
  cfg.ranges = {"0 0.1", "0.1 0.2", "0.2 0.3"};
  w.setUp(cfg, {c.file});
  writeLanczos(w, set, c.file);
  ASSERT_EQ(w.run(refineOptions()).status, 0);
  const auto m = coefficients(w, c.file);
  ASSERT_EQ(m.size(), 9u);  // a0, amplitude, half_life of three components
  for (int i = 1; i <= 3; ++i) {
    const std::string k = std::to_string(i);
    // Year 1901 is time 1, so t = 20 x + 1 and A exp(-a t) = A exp(-a) exp(-20 a x). The certified
    // amplitude is therefore A exp(-a) and the certified rate 20 a; the standard error of the rate
    // scales by the same 20.
    const double a = m.at(k + ":a0").first, A = m.at(k + ":amplitude").first;
    EXPECT_GE(digits(A * std::exp(-a), set.b[2 * i - 2]), c.digits) << "b" << 2 * i - 1;
    EXPECT_GE(digits(20 * a, set.b[2 * i - 1]), c.digits) << "b" << 2 * i;
    EXPECT_GE(digits(20 * m.at(k + ":a0").second, set.sd[2 * i - 1]), 2) << "sd of b" << 2 * i;
    EXPECT_DOUBLE_EQ(m.at(k + ":half_life").first, std::numbers::ln2 / a);
  }
  const auto fit = testkit::csvFields(w.lines("out/Fit.csv").at(1));
  ASSERT_EQ(fit.size(), 9u);
  EXPECT_EQ(fit[1], "24");
  EXPECT_EQ(fit[2], "6");
  EXPECT_LT(std::stod(fit[4]), std::stod(fit[3]));
}

INSTANTIATE_TEST_SUITE_P(Refine, NistThroughTheProgram,
                         ::testing::Values(LanczosRun{"Lanczos1.dat", 9}, LanczosRun{"Lanczos2.dat", 6},
                                           LanczosRun{"Lanczos3.dat", 6}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the name
                           // is cut at the dot: "Lanczos1.dat" becomes "Lanczos1".
                           std::string s = info.param.file;
                           return s.substr(0, s.find('.'));
                         });

// ENSO: month x is month (x - 1) % 12 + 1 of 1901 + (x - 1) / 12. The
// periods are the certified b4 and b7 months, to the digits certified.
TEST(NistThroughTheProgram, EnsoCoefficientsMatchTheCertifiedValues) {
  const auto set = refinekit::readNist("ENSO.dat");
  if (!set.found) GTEST_SKIP() << "NIST data set ENSO.dat not found in " << refinekit::NIST_DIR;
  WorkDir w;
  testkit::Config cfg;
  cfg.ranges = {"0 0.1"};
  cfg.nhc = "3";
  // The certified periods are in months and the program's time runs in years, hence the division
  // by 12. They are written in full precision because they stay fixed in the fit: an error in them
  // could not be made up by the coefficients and would cost certified digits.
  cfg.periods = "1.0 " + number(set.b[3] / 12) + " " + number(set.b[6] / 12);
  cfg.nharm = "1";
  w.setUp(cfg, {"enso.dat"});
  std::string text;
  for (std::size_t n = 0; n < set.x.size(); ++n) {
    // Counting from x - 1 keeps December in its own year: x = 12 gives 1901 12, and x = 13 gives
    // 1902 1.
    const long x = std::lround(set.x[n]);
    text += std::to_string(1901 + (x - 1) / 12) + " " + std::to_string((x - 1) % 12 + 1) + " " + number(set.y[n]) + "\n";
  }
  w.write("in/enso.dat", text);
  ASSERT_EQ(w.run(refineOptions()).status, 0);
  const auto m = coefficients(w, "enso.dat");
  // Each entry holds the number of b counted from 1, so the lookup subtracts 1. Numbers 4 and 7
  // are absent, being the periods given in the configuration. With a0 at 0 the exponential is 1,
  // and month x is time x / 12, so amplitude, cosines and sines compare with the certified values
  // without conversion.
  const struct {
    const char* name;
    int b;
  } certified[] = {{"1:amplitude", 1}, {"1:cos_1_1", 2}, {"1:sin_1_1", 3}, {"1:cos_2_1", 5},
                   {"1:sin_2_1", 6},   {"1:cos_3_1", 8}, {"1:sin_3_1", 9}};
  for (const auto& c : certified) EXPECT_GE(digits(m.at(c.name).first, set.b[c.b - 1]), 7) << c.name;
  // Exact equality is meant: a coefficient held at its bound takes the bound's own value. It no
  // longer counts as a parameter, which leaves the amplitude and six harmonic coefficients, 7 in
  // all.
  EXPECT_EQ(m.at("1:a0").first, 0.0);
  EXPECT_TRUE(testkit::contains(w.lines("Protocol.txt"),
                                "Refined fit of enso.dat: a0 of component 1 fixed at its range bound 0"));
  const auto fit = testkit::csvFields(w.lines("out/Fit.csv").at(1));
  EXPECT_EQ(fit[1], "168");
  EXPECT_EQ(fit[2], "7");
  EXPECT_GE(digits(std::stod(fit[4]), 7.8853978668E+02), 9);
}

// ---- The run's files --------------------------------------------------------------

void setUpThree(const WorkDir& w) {
  // Four names are listed but missing.dat is never written, so three series are treated and the
  // gap must not disturb their order. The comma in b,c.dat makes the tables quote that name.
  testkit::Config cfg;
  cfg.ranges = {"0 0.5"};
  w.setUp(cfg, {"a.dat", "missing.dat", "b,c.dat", "flat.dat"});
  w.write("in/a.dat",
          testkit::monthlySeries(
              {.first = 1990, .years = 10, .level = 20, .rate = 0.08, .relativeSwing = 0.1, .noise = 0.05, .seed = 1}));
  w.write("in/b,c.dat",
          testkit::monthlySeries(
              {.first = 2001, .years = 5, .level = 7, .rate = 0.3, .relativeSwing = 0.1, .noise = 0.05, .seed = 2}));
  // A rate above its range: the refinement ends on the bound.
  w.write("in/flat.dat",
          testkit::monthlySeries(
              {.first = 1995, .years = 6, .level = 5, .rate = 0.9, .relativeSwing = 0.1, .noise = 0.05, .seed = 3}));
}

TEST(RefineRun, TablesAndProtocolLinesInListOrder) {
  WorkDir w;
  setUpThree(w);
  const auto r = w.run(refineOptions(1));
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  const auto coefs = w.lines("out/Coefficients.csv");
  ASSERT_EQ(coefs.size(), 1u + 3 * 5);  // a0, amplitude, cos, sin, half-life for each treated series
  EXPECT_EQ(coefs[0], "File,component,coefficient,value,standard error,lower 95%,upper 95%");
  EXPECT_EQ(coefs[1].substr(0, 11), "a.dat,1,a0,");
  EXPECT_EQ(coefs[6].substr(0, 15), "\"b,c.dat\",1,a0,");
  EXPECT_EQ(coefs[11].substr(0, 14), "flat.dat,1,a0,");
  // The true rate 0.9 lies above the range, so the value is the bound 0.5 with no error or
  // interval. In Fit.csv this series has 3 parameters where a.dat has 4, and its 72 points are 6
  // years of 12 months.
  EXPECT_EQ(coefs[11], "flat.dat,1,a0,0.5,nan,nan,nan");
  const auto fit = w.lines("out/Fit.csv");
  ASSERT_EQ(fit.size(), 4u);
  EXPECT_EQ(fit[0], "File,points,parameters,grid ssq,ssq,sigma,r2,aic,bic");
  EXPECT_EQ(fit[1].substr(0, 12), "a.dat,120,4,");
  EXPECT_EQ(fit[3].substr(0, 14), "flat.dat,72,3,");

  const auto p = w.lines("Protocol.txt");
  const std::string note = "Refined fit of flat.dat: a0 of component 1 fixed at its range bound 0.5";
  // A line that is not found gives the size of the protocol, so the note is first checked to be
  // present; otherwise the order checks could compare positions that mean nothing.
  auto at = [&](const std::string& line) { return std::find(p.begin(), p.end(), line) - p.begin(); };
  ASSERT_LT(at(note), long(p.size()));
  EXPECT_LT(at("Processing file flat.dat"), at(note));
  EXPECT_EQ(at(note) + 1, at("File flat.dat successfully processed"));
  // The other two series refine without a note, so a second line here would mean a bound reached
  // or a grid result kept unexpectedly.
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const std::string& l) { return l.rfind("Refined fit", 0) == 0; }),
            1);
}

TEST(RefineRun, SameBytesOnAnyThreadCount) {
  // Each run has a directory of its own, so neither can read or overwrite the other's output.
  // Seven threads are more than the listed files, and whole files are compared, so order and
  // rounding both count.
  WorkDir one, many;
  setUpThree(one);
  setUpThree(many);
  ASSERT_EQ(one.run(refineOptions(1)).status, 0);
  ASSERT_EQ(many.run(refineOptions(7)).status, 0);
  for (const char* f : {"Protocol.txt", "out/Statistics.csv", "out/Coefficients.csv", "out/Fit.csv",
                        "out/Res_a.dat", "out/Res_b,c.dat", "out/Res_flat.dat"})
    EXPECT_EQ(one.read(f), many.read(f)) << f;
}

// The result file and the statistics row show the refined model; without
// the option nothing of the refinement is there.
TEST(RefineRun, ResultFilesFromTheRefinedModelAndNoTablesWithoutIt) {
  // The run without the option is checked for what must be absent, and then serves as the
  // yardstick: the same number of lines and the same first line, but other coefficients.
  WorkDir plain, refined;
  setUpThree(plain);
  setUpThree(refined);
  ASSERT_EQ(plain.run().status, 0);
  ASSERT_EQ(refined.run(refineOptions()).status, 0);
  EXPECT_FALSE(plain.exists("out/Coefficients.csv"));
  EXPECT_FALSE(plain.exists("out/Fit.csv"));
  EXPECT_FALSE(testkit::contains(plain.lines("Protocol.txt"),
                                 "Refined fit of flat.dat: a0 of component 1 fixed at its range bound 0.5"));
  const auto a = plain.lines("out/Res_a.dat"), b = refined.lines("out/Res_a.dat");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);  // the coefficients
  // The refined a0 is the one in Coefficients.csv, in the result file's form.
  std::string e14;
  // The table's value is put through the program's own formatter before comparing, since the two
  // files write numbers differently. The first 14 characters of the line are the a0 field.
  TEXT::appendE14(e14, coefficients(refined, "a.dat").at("1:a0").first);
  EXPECT_EQ(b[1].substr(0, 14), e14);
  EXPECT_EQ(plain.lines("out/Statistics.csv").size(), refined.lines("out/Statistics.csv").size());
}

TEST(RefineRun, ATableThatCannotBeCreatedEndsTheRun) {
  WorkDir w;
  setUpThree(w);
  // A directory standing at the table's path keeps a file of that name from being created,
  // whatever the user's rights.
  w.mkdir("out/Fit.csv");
  const auto r = w.run(refineOptions());
  EXPECT_EQ(r.status, INPOUTP::EXIT_IOERR);
  EXPECT_NE(r.errors.find("out/Fit.csv: cannot be created"), std::string::npos) << r.errors;
}

// ---- Reading and the model ------------------------------------------------------

TEST(RefineRead, ValuesAndFrequenciesInDoublePrecision) {
  for (bool refine : {false, true}) {
    SCOPED_TRACE(refine);
    WorkDir w;
    testkit::Config cfg;
    cfg.periods = "0.7";
    w.setUp(cfg, {"s.dat"});
    // The value 1e39 is above the largest float, about 3.4e38, yet well within a double, so the
    // second line counts only in refined mode. The value 0.1 shows the rounding: as a float it
    // widens to about 0.1000000015.
    w.write("in/s.dat", "2001 1 0.1\n2001 2 1e39\n");
    const auto r = w.call([&](INPOUTP::RunContext& run, testkit::State& st) {
      const auto mode = refine ? INPOUTP::FitMode::Refined : INPOUTP::FitMode::Grid;
      INPOUTP::READCONFIG(run, st.config, mode);
      st.series.CURFILE.assign("s.dat");
      std::int32_t skip = 0;
      INPOUTP::READDATA(st.config, st.series, run, run, skip, nullptr, mode);
    });
    ASSERT_TRUE(r.returned);
    const auto& st = w.state();
    // In grid mode only the constant 2 pi is single precision; the division by 0.7 is done in
    // double, and the expected value must be formed the same way to be equal.
    EXPECT_EQ(st.config.OMEGA(1), (refine ? 2 * std::numbers::pi : static_cast<double>(6.283185f)) / 0.7);
    EXPECT_EQ(st.series.YDATA(1), refine ? 0.1 : static_cast<double>(0.1f));
    // Beyond single precision: a line that cannot be read, or a value.
    EXPECT_EQ(st.series.NDATA, refine ? 2 : 1);
    // Items taken from values keep to the same rule.
    auto s = std::make_unique<INPOUTP::Series>();
    INPOUTP::MessageLog log;
    INPOUTP::fillSeries(st.config, *s, log, "v", {{2001, 1, 0, 0.1}},
                        refine ? INPOUTP::FitMode::Refined : INPOUTP::FitMode::Grid);
    EXPECT_EQ(s->YDATA(1), refine ? 0.1 : static_cast<double>(0.1f));
  }
}

// The settings hold one range for each coefficient of each component: 2 components of a constant
// exponent need 2, and one component with powers 0 to 2 needs 3.
struct ShapeCase {
  const char* name;
  const char* resol;
  INPOUTP::ModelSettings settings;
  friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class RefineModel : public ::testing::TestWithParam<ShapeCase> {};

// The refinement's residual sum at the grid optimum is the search's own, to
// the bit: the same model, bracketed and summed in the same order.
TEST_P(RefineModel, SumOfTheGridOptimumIsTheSearchsToTheBit) {
  const auto c = GetParam();
  INPOUTP::Config cfg;
  cfg.RESOL.assign(c.resol);
  cfg.YEARS[0] = 1900;
  cfg.YEARS[1] = 2100;
  ASSERT_FALSE(INPOUTP::applyModelSettings(cfg, c.settings));
  std::vector<INPOUTP::SeriesItem> items;
  const bool annual = std::string(c.resol) == "annual";
  for (int k = 0; k < (annual ? 40 : 96); ++k) {
    // These times follow the dates of the items below: the first year is 1 in annual data, and
    // January 2001 is 1/12 in monthly data. The cosine in k stands in for noise, reproducible
    // without a generator, so that the sums compared are well away from zero.
    const double t = annual ? k + 1 : k / 12.0 + 1.0 / 12;
    const double v = 9 * std::exp(-0.07 * t) + 4 * std::exp(-0.6 * t) + std::sin(2 * std::numbers::pi * t) +
                     0.2 * std::cos(1.3 * k);
    items.push_back({2001 + (annual ? k : k / 12), annual ? 0 : k % 12 + 1, 0, v});
  }
  auto s = std::make_unique<INPOUTP::Series>();
  INPOUTP::MessageLog log;
  ASSERT_EQ(INPOUTP::fillSeries(cfg, *s, log, "s", items), 0);
  const auto found = PROCS::OPTIMIZE(cfg, *s);
  ASSERT_EQ(found.IFOUND, 1);
  const auto pr = refine::problemOf(cfg, *s, found);
  EXPECT_EQ(refine::modelSsq(pr, pr.start, pr.startConsts), found.SSQBEST);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RefineModel,
                         ::testing::Values(ShapeCase{"TwoDecaysWithHarmonics", "monthly", {2, 0, {{0, 0.2}, {0.3, 1}}, 2, {1.0, 0.5}, 2}},
                                           ShapeCase{"CubicExponent", "monthly", {1, 2, {{0, 0.2}, {-0.01, 0.01}, {-0.001, 0.001}}, 1, {1.0}, 1}},
                                           ShapeCase{"ThreeAnnualDecays", "annual", {3, 0, {{0, 0.1}, {0.1, 0.5}, {0.5, 2}}, 0, {}, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A problem filled again for the next series is the one made afresh for it,
// whether the next has more or fewer coefficients, harmonics and points.
TEST(RefineProblemFill, RefilledProblemIsTheFreshOne) {
  struct Case {
    const char* name;
    int nexp, npow, nhc, nharm, points;
  };
  // The order matters: the shape shrinks, grows, loses its points and then returns to the first
  // one with fewer points, so anything left from an earlier filling would show as a difference.
  const Case cases[] = {{"two components with harmonics", 2, 1, 2, 2, 200},
                        {"one bare component", 1, 0, 0, 0, 40},
                        {"cubic exponent, more points", 1, 2, 1, 3, 300},
                        {"no points", 1, 0, 1, 1, 0},
                        {"two components again, fewer points", 2, 1, 2, 2, 120}};
  // This one problem lives across all cases, while the state, the kept model and the fresh problem
  // are made anew in each pass.
  refine::RefineProblem refilled;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_unique<testkit::State>();
    modelkit::Shape shape{c.nexp, c.npow, c.nhc, c.nharm, {}};
    for (int j = 0; j < c.nhc; ++j) shape.periods[j] = 1.0 / (j + 1);
    modelkit::setShape(*state, shape);
    INPOUTP::Config& cfg = state->config;
    INPOUTP::Series& s = state->series;
    s.NDATA = c.points;
    for (int n = 1; n <= c.points; ++n) {
      s.TDATA(n) = 0.1 * n;
      s.YDATA(n) = std::sin(0.3 * n) + c.nexp;
    }
    MODEL::KeptModel found;
    for (int i = 1; i <= c.nexp; ++i)
      for (int p = 0; p <= c.npow; ++p) {
        // No search is run, so the numbers need only be plausible and keep the start inside its
        // range: component 1, power 0 gets -0.1 to 0.2 with start 0.02.
        cfg.ECLO(i, p) = -0.1 * (i + p);
        cfg.ECHI(i, p) = 0.2 * (i + p);
        found.ECBEST(i, p) = 0.01 * (i + p + 1);
      }
    // Every stored constant gets a value of its own, so one copied to the wrong place cannot go
    // unnoticed.
    for (std::size_t q = 0; q < found.CBEST.count; ++q) found.CBEST.data()[q] = 0.5 + double(q);
    found.SSQBEST = 3.0 + c.points;
    const refine::RefineProblem fresh = refine::problemOf(cfg, s, found);
    refine::fillProblem(cfg, s, found, refilled);
    EXPECT_EQ(refilled.nexp, fresh.nexp);
    EXPECT_EQ(refilled.npow, fresh.npow);
    EXPECT_EQ(refilled.nhc, fresh.nhc);
    EXPECT_EQ(refilled.nharm, fresh.nharm);
    EXPECT_EQ(refilled.omega, fresh.omega);
    EXPECT_EQ(refilled.lo, fresh.lo);
    EXPECT_EQ(refilled.hi, fresh.hi);
    EXPECT_EQ(refilled.start, fresh.start);
    EXPECT_EQ(refilled.startConsts, fresh.startConsts);
    EXPECT_EQ(refilled.t, fresh.t);
    EXPECT_EQ(refilled.y, fresh.y);
    EXPECT_EQ(refilled.gridSsq, fresh.gridSsq);
    EXPECT_EQ(refilled.trig, fresh.trig);
    // Two problems could agree and both be wrong in length, so the number of points is also
    // checked against the case, down to 0.
    EXPECT_EQ(fresh.t.size(), std::size_t(c.points));
  }
}

}  // namespace

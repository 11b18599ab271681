// The refined fit's grid, which fits exactly only the candidates that their
// screened sums of squares leave a chance: every screened sum must hold the
// exact fit's sum within its margin, and the search must keep the candidate
// of the reference search to the bit, on well-posed series and on those
// where the screening has to give way (singular systems, amplitudes near 0,
// overflowing envelopes, values far from 0, sums all equal).
#include <gtest/gtest.h>
#include <omp.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ModelKit.h"
#include "TestKit.h"
#include "model/Model.h"
#include "run/Reduvav.h"
#include "search/FastSearch.h"
#include "search/Procs.h"
#include "search/Screening.h"
#include "search/VectorKernels.h"

namespace {

using modelkit::Res;

struct Component {
  double lo, hi;  // the range searched
  double rate;    // the exponent of the series
  double level;   // its amplitude (negative: the amplitude rule drops it)
};

struct Case {
  const char* name;
  Res res;
  int years;
  int nhc, nharm;
  std::vector<Component> parts;
  double offset;     // added to every value
  double noise;      // spread of the noise
  double timeScale;  // times multiplied by it: 0 makes all sums equal, a small one many nearly so
  bool allSure;      // every screened sum comes with a margin
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void setUp(testkit::State& R, const Case& c) {
  const int nexp = static_cast<int>(c.parts.size());
  modelkit::setShape(R, {nexp, 0, c.nhc, c.nharm, {1.0, 11.0}});
  for (int i = 1; i <= nexp; ++i) modelkit::setRange(R.config, i, 0, c.parts[i - 1].lo, c.parts[i - 1].hi);
  std::mt19937 gen(20261225u);
  auto draw = [&] { return gen() / 4294967296.0 - 0.5; };
  std::vector<double> t = modelkit::seriesTimes(c.res, c.years), y;
  for (double& tn : t) {
    tn *= c.timeScale;
    double v = c.offset + c.noise * draw();
    for (const Component& p : c.parts) v += p.level * std::exp(-p.rate * tn) * (1 + 0.2 * std::cos(6.283185 * tn));
    y.push_back(v);
  }
  modelkit::setSeries(R.series, t, y);
}

const Case cases[] = {
    {"monthly_one_component", Res::Monthly, 11, 1, 2, {{0, 0.5, 0.12, 40}}, 0, 1, 1, true},
    {"monthly_rate_above_the_reach", Res::Monthly, 11, 1, 2, {{0, 0.5, 0.45, 40}}, 0, 1, 1, true},
    {"daily_one_component", Res::Daily, 4, 1, 2, {{0, 0.5, 0.08, 30}}, 0, 2, 1, true},
    {"annual_no_harmonics", Res::Annual, 30, 0, 0, {{-0.05, 0.2, 0.03, 10}}, 0, 0.3, 1, true},
    {"two_components", Res::Monthly, 20, 1, 2, {{0, 0.1, 0.03, 50}, {0.1, 0.8, 0.4, 30}}, 0, 1, 1, true},
    {"two_components_two_periods", Res::Monthly, 30, 2, 2, {{0, 0.1, 0.01, 50}, {0.1, 0.8, 0.2, 30}}, 0, 1, 1, true},
    {"three_components",
     Res::Monthly,
     30,
     1,
     1,
     {{0, 0.05, 0.02, 40}, {0.05, 0.4, 0.2, 30}, {0.4, 1.6, 0.9, 20}},
     0,
     1,
     1,
     true},
    // The second component's amplitude comes out negative on most candidates.
    {"negative_amplitude", Res::Monthly, 20, 1, 2, {{0, 0.1, 0.03, 50}, {0.1, 0.8, 0.3, -20}}, 0, 1, 1, false},
    // One range for both: candidates with equal exponents have singular systems.
    {"same_ranges", Res::Monthly, 20, 1, 1, {{0, 0.5, 0.1, 40}, {0, 0.5, 0.3, 20}}, 0, 1, 1, false},
    {"close_exponents", Res::Monthly, 20, 1, 2, {{0, 0.5, 0.10, 40}, {0, 0.5, 0.12, 20}}, 0, 0.2, 1, false},
    // Wide margins: many candidates are fitted.
    {"values_far_from_zero", Res::Monthly, 11, 1, 2, {{0, 0.5, 0.12, 5}}, 1e4, 0.01, 1, true},
    {"fine_steps_far_from_zero", Res::Monthly, 11, 1, 2, {{0.1, 0.14, 0.12, 5}}, 1e4, 0.01, 1, true},
    {"noise_free", Res::Monthly, 11, 1, 2, {{0, 0.5, 0.1, 40}}, 0, 0, 1, true},
    // Envelopes beyond the largest double.
    {"overflow", Res::Annual, 40, 0, 0, {{-40, 40, 0.1, 10}}, 0, 0.3, 1, false},
    // Times so short that the envelopes hardly differ: near ties.
    {"near_ties", Res::Annual, 20, 0, 0, {{0, 0.5, 0.2, 40}}, 0, 0.01, 1e-4, false},
    {"every_sum_equal", Res::Monthly, 5, 1, 1, {{0, 0.5, 0.1, 10}, {0.5, 1.0, 0.7, 5}}, 0, 1, 0, false},
};

class RefinedGrid : public ::testing::TestWithParam<Case> {};

// The cosines and sines of the bases of one component by point, as the
// search lays them out.
std::vector<double> trigTable(const INPOUTP::Config& R, const INPOUTP::Series& s, int ld) {
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(R);
  std::vector<double> trig(static_cast<std::size_t>(s.NDATA) * ld, 0.0);
  for (int n = 0; n < s.NDATA; ++n)
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k) {
        const MODEL::Harmonic h = MODEL::harmonic(R.OMEGA(j), k, s.TDATA(n + 1));
        trig[static_cast<std::size_t>(n) * ld + layout.basis(j, 1, k)] = h.cos;
        trig[static_cast<std::size_t>(n) * ld + layout.basis(j, 2, k)] = h.sin;
      }
  return trig;
}

// The screened sums of the first pass of the series of R.
std::vector<PROCS::FAST::ScreenedSum> firstPassSums(PROCS::FAST::Screening& screening, const testkit::State& R) {
  const int nexp = R.config.NEXP, nb = MODEL::unknownLayout(R.config).basesPerComponent();
  const int ld = (nb + 3) / 4 * 4;
  const std::vector<double> trig = trigTable(R.config, R.series, ld);
  screening.takeSeries(nexp, nb, R.series.NDATA, trig.data(), ld, &R.series.TDATA(1), &R.series.YDATA(1));
  std::vector<double> values, steps;
  for (int i = 1; i <= nexp; ++i) {
    for (int d = 0; d < 11; ++d) values.push_back(d * R.config.ECSTEP(i, 0) + R.config.ECLO(i, 0));
    steps.push_back(R.config.ECSTEP(i, 0));
  }
  std::vector<PROCS::FAST::ScreenedSum> screened;
  screening.screen(values.data(), steps.data(), true, screened);
  return screened;
}

TEST_P(RefinedGrid, ScreenedSumsHoldTheExactSumsWithinTheirMargins) {
  const Case& c = GetParam();
  auto state = std::make_unique<testkit::State>();
  testkit::State& R = *state;
  setUp(R, c);
  PROCS::FAST::Screening screening;
  const std::vector<PROCS::FAST::ScreenedSum> screened = firstPassSums(screening, R);

  PROCS::FAST::beginSearch(R.config, R.series, 1);
  PROCS::FAST::preparePass(R.series, R.config.ECLO, R.config.ECSTEP);
  const long ntry = MODEL::candidatesPerPass(R.config);
  ASSERT_EQ(static_cast<long>(screened.size()), ntry);
  long unsure = 0;
  for (long n = 0; n < ntry; ++n) {
    const PROCS::FAST::ScreenedSum& s = screened[static_cast<std::size_t>(n)];
    if (s.unsure) {
      ++unsure;
      continue;
    }
    INPOUTP::ConstArray<double> consts;
    const double exact = PROCS::FAST::fitCandidate(R.series, n, consts);
    EXPECT_LE(std::fabs(exact - s.ssq), s.margin) << "candidate " << n << ": " << exact << " screened " << s.ssq;
  }
  if (c.allSure) {
    EXPECT_EQ(unsure, 0);
  }
}

// What a refined search keeps.
struct Kept {
  PROCS::SearchResult found;
  INPOUTP::ExpCoefs ecoef;
};

Kept refinedSearch(const Case& c, PROCS::SearchPath path, int threads) {
  auto state = std::make_unique<testkit::State>();
  setUp(*state, c);
  omp_set_num_threads(threads);
  Kept k;
  k.found = PROCS::OPTIMIZE(state->config, state->series, {path, threads, INPOUTP::FitMode::Refined});
  k.ecoef = state->series.ECOEF;
  return k;
}

template <class T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

TEST_P(RefinedGrid, KeepsTheCandidateOfTheReferenceSearchToTheBit) {
  const Case& c = GetParam();
  const Kept ref = refinedSearch(c, PROCS::SearchPath::Reference, 1);
  for (int threads : {1, 3}) {
    const Kept fast = refinedSearch(c, PROCS::SearchPath::Fast, threads);
    const std::string on = std::to_string(threads) + " threads";
    EXPECT_EQ(ref.found.IFOUND, fast.found.IFOUND) << on;
    EXPECT_EQ(ref.found.NPASSES, fast.found.NPASSES) << on;
    EXPECT_TRUE(sameBits(ref.found.SSQBEST, fast.found.SSQBEST))
        << on << ": " << ref.found.SSQBEST << " vs " << fast.found.SSQBEST;
    EXPECT_TRUE(sameBits(ref.found.ECBEST, fast.found.ECBEST)) << on;
    EXPECT_TRUE(sameBits(ref.found.CBEST, fast.found.CBEST)) << on;
    // The last candidate of the last pass stays behind.
    EXPECT_TRUE(sameBits(ref.ecoef, fast.ecoef)) << on;
  }
}

// One screening goes through the series of a batch one after the other and
// keeps what their times share: each gets the sums a fresh screening gives
// it, whether its times are those of the series before it or not.
TEST(ScreeningOfABatch, GivesEverySeriesTheSumsOfAFreshScreening) {
  Case shifted = cases[0];
  shifted.name = "the first series' length at other times";
  shifted.timeScale = 1.25;
  Case fewerHarmonics = cases[0];
  fewerHarmonics.name = "the first series' times with fewer harmonics";
  fewerHarmonics.nharm = 1;
  const Case batch[] = {cases[0], cases[1], shifted,        cases[0], cases[2],
                        cases[4], cases[0], fewerHarmonics, cases[0], cases[11]};
  PROCS::FAST::Screening kept;
  for (const Case& c : batch) {
    auto state = std::make_unique<testkit::State>();
    setUp(*state, c);
    PROCS::FAST::Screening fresh;
    const std::vector<PROCS::FAST::ScreenedSum> expected = firstPassSums(fresh, *state);
    const std::vector<PROCS::FAST::ScreenedSum> got = firstPassSums(kept, *state);
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (std::size_t n = 0; n < got.size(); ++n) {
      EXPECT_TRUE(sameBits(got[n].ssq, expected[n].ssq) && sameBits(got[n].margin, expected[n].margin) &&
                  got[n].unsure == expected[n].unsure)
          << c.name << ", candidate " << n << ": " << got[n].ssq << " for " << expected[n].ssq;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Series, RefinedGrid, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The screening's exponentials ---------------------------------------------

// Within a few units in the last place of std::exp inside the normal
// numbers, and its very bits beyond them, on every lane and in the tail.
TEST(NegativeExponentials, StayWithinAFewUnitsOfStdExp) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double v;
    std::vector<double> t;
  };
  std::vector<double> spread;
  std::mt19937 gen(7u);
  for (int k = 0; k < 2003; ++k) spread.push_back((gen() / 4294967296.0 - 0.5) * 1400);
  const std::vector<Row> rows = {
      {"arguments up to 700 either way", 1.0, spread},
      {"halves of ln 2 and zeros",
       1.0,
       {0.0, -0.0, 0.34657359027997264, -0.34657359027997264, 1e-300, 0.6931471805599453}},
      {"the edges of the vector range", 1.0, {700, -700, 700.0000000000001, -700.0000000000001, 699.9, -699.9, 0.5}},
      {"overflow and underflow", 1.0, {-710, 710, 745, 800, -1e6, 1e6, 3}},
      {"infinite and NaN points", 2.0, {inf, -inf, nan, 1, 2, 3, 4, 5, 6}},
      {"an infinite coefficient", inf, {1, 2, 0, 4, 5}},
      {"a NaN coefficient", nan, {1, 2, 3, 4, 5}},
      {"a negative coefficient", -0.25, {100, 2000, 2800, 3000, 1}},
  };
  for (const Row& row : rows) {
    std::vector<double> out(row.t.size());
    PROCS::FAST::negativeExponentials(row.v, row.t.data(), static_cast<int>(row.t.size()), out.data());
    for (std::size_t k = 0; k < row.t.size(); ++k) {
      const double exact = std::exp(-(row.v * row.t[k]));
      if (!(std::isnormal(exact) && std::isnormal(out[k]))) {
        EXPECT_TRUE(sameBits(exact, out[k]) || (std::isnan(exact) && std::isnan(out[k])))
            << row.name << ", point " << k << ": " << out[k] << " for " << exact;
        continue;
      }
      EXPECT_LE(std::fabs(out[k] - exact), 4 * DBL_EPSILON * exact)
          << row.name << ", point " << k << ": " << out[k] << " for " << exact;
    }
  }
}

// ---- Whole refined runs ------------------------------------------------------

void writeRefinedBatch(const testkit::WorkDir& dir) {
  dir.write("config.dat", "data/\nout/\n2000 2009\nmonthly\n2\n0\n0.0 0.2\n0.1 0.8\n1\n1.0\n2\n");
  // d has a's times, e c's length at other times: what one series leaves
  // behind must serve the next only where their times are the same.
  dir.write("files.dat", "a.dat\nd.dat\nc.dat\ne.dat\nb.dat\n");
  dir.write(
      "data/a.dat",
      testkit::monthlySeries(
          {.first = 2000, .years = 10, .level = 40, .rate = 0.05, .relativeSwing = 0.1, .noise = 0.5, .seed = 21}));
  dir.write("data/b.dat",
            testkit::monthlySeries(
                {.first = 2000, .years = 8, .level = 25, .rate = 0.6, .relativeSwing = 0.2, .noise = 0.2, .seed = 22}));
  dir.write("data/c.dat",
            testkit::monthlySeries({.first = 2001, .years = 9, .level = 5, .rate = 0.02, .noise = 1, .seed = 23}));
  dir.write(
      "data/d.dat",
      testkit::monthlySeries(
          {.first = 2000, .years = 10, .level = 30, .rate = 0.3, .relativeSwing = 0.1, .noise = 0.5, .seed = 24}));
  // e: c's count of points with a month left out and one more before them.
  std::vector<std::string> lines =
      testkit::splitLines(testkit::monthlySeries({.first = 2001, .years = 9, .level = 9, .rate = 0.1, .seed = 25}));
  lines.erase(lines.begin() + 5);
  lines.insert(lines.begin(), "2000 12 9.5");
  std::string e;
  for (const std::string& line : lines) e += line + "\n";
  dir.write("data/e.dat", e);
  dir.mkdir("out");
}

// Every file of a refined run, the grid's sums in Fit.csv among them, is the
// same with the screened passes as with the reference search.
TEST(RefinedRun, WritesTheSameFilesAsWithTheReferenceSearch) {
  testkit::WorkDir ref;
  writeRefinedBatch(ref);
  REDUVAV::RunOptions reference;
  reference.refine = true;
  reference.threads = 1;
  reference.search = PROCS::SearchPath::Reference;
  const auto refRun = ref.run(reference);
  ASSERT_EQ(refRun.status, 0) << refRun.errors;
  for (int threads : {1, 3}) {
    testkit::WorkDir fast;
    writeRefinedBatch(fast);
    REDUVAV::RunOptions options;
    options.refine = true;
    options.threads = threads;
    const auto fastRun = fast.run(options);
    ASSERT_EQ(fastRun.status, 0) << fastRun.errors;
    for (const char* file : {"out/Fit.csv", "out/Coefficients.csv", "out/Statistics.csv", "out/Res_a.dat",
                             "out/Res_b.dat", "out/Res_c.dat", "out/Res_d.dat", "out/Res_e.dat", "Protocol.txt"}) {
      ASSERT_TRUE(ref.exists(file)) << file;
      EXPECT_EQ(ref.read(file), fast.read(file)) << file << " on " << threads << " threads";
    }
  }
}

}  // namespace

// The fast search against the reference search: the kept coefficients,
// constants and sum must agree to the bit for every model shape, on one and
// on several threads, and a whole batch must write the same bytes.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ModelKit.h"
#include "TestKit.h"
#include "model/Model.h"
#include "run/InOut.h"
#include "search/FastSearch.h"
#include "search/Procs.h"

namespace {

using PROCS::SearchPath;

using modelkit::Res;

struct Case {
  const char* name;
  int nexp, npow;
  Res res;
  int nhc, nharm;
  int ndata;
  int passes;           // 1 or 2 passes, 0 for a full search over wide ranges
  bool sameRanges;      // components 1 and 2 search the same ranges: singular systems
  bool repeatedTimes;   // every fifth point has the time of the point before
  bool overflow;        // the first coefficient's grid makes envelopes overflow
  bool timesAtZero;     // every point at time 0: all candidates give the same sum
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Deterministic numbers in [0, 1) from the raw generator, the same everywhere.
struct Numbers {
  std::mt19937 gen;
  explicit Numbers(unsigned seed) : gen(seed) {}
  double operator()() { return gen() / 4294967296.0; }
};

// Sets up the run state of a case as the readers would: shape, ranges,
// unknown numbering and a noisy synthetic series.
void setUp(testkit::State& R, const Case& c, unsigned seed) {
  modelkit::setShape(R, {c.nexp, c.npow, c.nhc, c.nharm, {1.0, 0.5, 11.0, 1.0 / 3, 2.0}});
  Numbers u(seed);

  for (int i = 1; i <= c.nexp; ++i)
    for (int p = 0; p <= c.npow; ++p) {
      const double scale = p == 0 ? 1.0 : p == 1 ? 0.05 : 0.002;
      double lo = scale * (-0.02 + 0.04 * u()), width = scale * (0.05 + 0.25 * u());
      if (c.sameRanges && i == 2) {
        lo = R.config.ECLO(1, p);
        width = R.config.ECHI(1, p) - lo;
      }
      R.config.ECLO(i, p) = lo;
      R.config.ECHI(i, p) = lo + width;
    }
  if (c.overflow) {
    R.config.ECLO(1, 0) = -300;
    R.config.ECHI(1, 0) = 300;
  }
  // The finest first step sets the number of passes.
  if (c.passes > 0) {
    const double width = c.passes == 1 ? 4e-9 : 5e-8;
    R.config.ECHI(c.nexp, c.npow) = R.config.ECLO(c.nexp, c.npow) + width;
    if (c.sameRanges && c.nexp == 2) R.config.ECHI(1, c.npow) = R.config.ECHI(2, c.npow);
  }
  for (int i = 1; i <= c.nexp; ++i)
    for (int p = 0; p <= c.npow; ++p) R.config.ECSTEP(i, p) = (R.config.ECHI(i, p) - R.config.ECLO(i, p)) / 20;

  R.series.NDATA = c.ndata;
  for (int n = 1; n <= c.ndata; ++n) {
    double t;
    switch (c.res) {
      case Res::Daily: t = (n - 1) / 365 + static_cast<double>((n - 1) % 365 + 1) / 365.25; break;
      case Res::Monthly: t = (n - 1) / 12 + static_cast<double>((n - 1) % 12 + 1) / 12; break;
      default: t = n; break;
    }
    if (c.repeatedTimes && n % 5 == 0) t = R.series.TDATA(n - 1);
    if (c.timesAtZero) t = 0;
    R.series.TDATA(n) = t;
    const double y = 10 + 6 * std::exp(-0.04 * t) + 3 * std::cos(6.283185 * t) + 2 * (u() - 0.5);
    R.series.YDATA(n) = static_cast<double>(static_cast<float>(y));
  }
}

// What a search leaves in the run state.
struct Outcome {
  INPOUTP::ExpCoefs ecbest, ecoef;
  INPOUTP::ConstArray<double> cbest, consts;
  double ssqbest, ssq;
  std::int32_t ifound;
};

Outcome search(const Case& c, unsigned seed, SearchPath path, int threads) {
  auto state = std::make_unique<testkit::State>();
  auto& R = *state;
  setUp(R, c, seed);
  omp_set_num_threads(threads);
  const auto found = PROCS::OPTIMIZE(R.config, R.series, {path, threads});
  return {found.ECBEST, R.series.ECOEF, found.CBEST, R.series.CONSTS, found.SSQBEST, R.series.SSQ, found.IFOUND};
}

template <class T>
bool sameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void expectSame(const Outcome& ref, const Outcome& fast, const std::string& what) {
  EXPECT_EQ(ref.ifound, fast.ifound) << what;
  EXPECT_TRUE(sameBits(ref.ssqbest, fast.ssqbest)) << what << ": SSQBEST " << ref.ssqbest << " vs " << fast.ssqbest;
  EXPECT_TRUE(sameBits(ref.ecbest, fast.ecbest)) << what << ": ECBEST";
  EXPECT_TRUE(sameBits(ref.cbest, fast.cbest)) << what << ": CBEST";
  // The last candidate of the last pass is left behind as well.
  EXPECT_TRUE(sameBits(ref.ssq, fast.ssq)) << what << ": SSQ";
  EXPECT_TRUE(sameBits(ref.ecoef, fast.ecoef)) << what << ": ECOEF";
  EXPECT_TRUE(sameBits(ref.consts, fast.consts)) << what << ": CONSTS";
}

constexpr int SEVERAL = 4;

// Shapes whose reference search is quick enough to run whole.
const Case wholeSearches[] = {
    // name                        nexp npow res           nhc nharm ndata passes same  rep    ovfl   zero
    {"annual_one_component",          1, 0, Res::Annual,   0, 0,  20, 0, false, false, false, false},
    {"monthly_linear_exponent",       1, 1, Res::Monthly,  1, 2,  48, 0, false, false, false, false},
    {"daily_cubic_exponent",          1, 2, Res::Daily,    2, 1, 120, 2, false, false, false, false},
    {"cubic_more_unknowns_than_points", 1, 2, Res::Monthly, 5, 5, 40, 1, false, false, false, false},
    {"linear_exponent_overflow",      1, 1, Res::Annual,   0, 0,  25, 2, false, false, true,  false},
    {"two_components_repeated_times", 2, 0, Res::Monthly,  2, 2,  60, 0, false, true,  false, false},
    {"two_identical_components",      2, 0, Res::Annual,   0, 0,  15, 0, true,  false, false, false},
    {"two_identical_harmonic_components", 2, 0, Res::Daily, 1, 2, 80, 2, true, false, false, false},
    {"two_components_102_unknowns",   2, 0, Res::Monthly,  5, 5,  60, 1, false, false, false, false},
    {"two_linear_components",         2, 1, Res::Monthly,  1, 1,  30, 1, false, false, false, false},
    {"three_components_overflow",     3, 0, Res::Daily,    1, 2,  90, 2, false, false, true,  false},
    {"three_components_identical",    3, 0, Res::Annual,   0, 0,  12, 0, true,  false, false, false},
    {"three_components_harmonics",    3, 0, Res::Monthly,  2, 2,  36, 1, false, true,  false, false},
    {"every_sum_equal",               3, 0, Res::Monthly,  1, 1, 120, 2, false, false, false, true},
};

class WholeSearch : public ::testing::TestWithParam<Case> {};

TEST_P(WholeSearch, KeepsTheSameCandidateToTheBitOnAnyThreadCount) {
  const Case& c = GetParam();
  for (unsigned seed : {1u, 2u}) {
    const Outcome ref = search(c, seed, SearchPath::Reference, 1);
    expectSame(ref, search(c, seed, SearchPath::Fast, 1), "one thread");
    expectSame(ref, search(c, seed, SearchPath::Fast, SEVERAL), "several threads");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, WholeSearch, ::testing::ValuesIn(wholeSearches),
                         [](const auto& info) { return std::string(info.param.name); });

// Four and five components have 11^4 and 11^5 candidates a pass, too many for
// the reference in a test: there single candidates of the first pass are
// compared with the reference fit, the pass tables built on several threads.
const Case singleCandidates[] = {
    {"four_components",               4, 0, Res::Monthly,  2, 2,  50, 1, false, false, false, false},
    {"four_components_204_unknowns",  4, 0, Res::Daily,    5, 5,  80, 1, false, true,  false, false},
    {"five_components_identical",     5, 0, Res::Annual,   0, 0,  30, 1, true,  false, false, false},
    {"five_components_205_unknowns",  5, 0, Res::Monthly,  4, 5, 100, 1, false, false, false, false},
    {"two_linear_components_overflow", 2, 1, Res::Monthly, 2, 3,  60, 1, false, false, true,  false},
    // So many bases that they are built per candidate instead of kept for the pass.
    {"two_linear_components_51_bases", 2, 1, Res::Monthly, 5, 5, 200, 1, false, false, false, false},
};

class SingleCandidates : public ::testing::TestWithParam<Case> {};

TEST_P(SingleCandidates, FitToTheBitLikeTheReferenceFit) {
  testkit::State R;
  const Case& c = GetParam();
  setUp(R, c, 3);
  omp_set_num_threads(SEVERAL);
  PROCS::FAST::beginSearch(R.config, R.series, 0);
  PROCS::FAST::preparePass(R.series, R.config.ECLO, R.config.ECSTEP);
  const long ntry = MODEL::candidatesPerPass(R.config);
  Numbers u(7);
  std::vector<long> picks = {0, 1, 12, ntry / 2, ntry - 1};
  for (int s = 0; s < 10; ++s) picks.push_back(static_cast<long>(u() * ntry));
  for (long n : picks) {
    INPOUTP::ConstArray<double> fastConsts;
    const double fastSsq = PROCS::FAST::fitCandidate(R.series, n, fastConsts);
    long r = n;
    for (int i = 1; i <= c.nexp; ++i)
      for (int p = 0; p <= c.npow; ++p) {
        R.series.ECOEF(i, p) = static_cast<int>(r % 11) * R.config.ECSTEP(i, p) + R.config.ECLO(i, p);
        r /= 11;
      }
    PROCS::CALCCONST(R.config, R.series, R.series.SSQ);
    EXPECT_TRUE(sameBits(R.series.SSQ, fastSsq)) << "candidate " << n << ": " << R.series.SSQ << " vs " << fastSsq;
    EXPECT_TRUE(sameBits(R.series.CONSTS, fastConsts)) << "candidate " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SingleCandidates, ::testing::ValuesIn(singleCandidates),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whole batch --------------------------------------------------------------

void writeBatch(const testkit::WorkDir& dir) {
  dir.write("config.dat",
            "data/\nout/\n2000 2004\nmonthly\n2\n0\n0.0 0.2\n0.1 0.6\n1\n1.0\n2\n");
  dir.write("files.dat", "a.dat\nb.dat\n");
  dir.write("data/a.dat",
            testkit::monthlySeries(
                {.first = 2000, .years = 5, .level = 40, .rate = 0.05, .swing = 4, .noise = 3, .seed = 11}));
  dir.write("data/b.dat",
            testkit::monthlySeries(
                {.first = 2000, .years = 4, .level = 25, .rate = 0.3, .swing = 4, .noise = 3, .seed = 12}));
  dir.mkdir("out");
}

TEST(WholeBatch, WritesTheSameResultFilesAndStatistics) {
  testkit::WorkDir ref;
  writeBatch(ref);
  REDUVAV::RunOptions reference;
  reference.threads = 1;
  reference.search = SearchPath::Reference;
  const auto refRun = ref.run(reference);
  ASSERT_EQ(refRun.status, 0) << refRun.console << refRun.errors;
  // One series after another with the passes on the threads, and the
  // series side by side.
  for (bool sideBySide : {false, true})
    for (int threads : {1, 3}) {
      testkit::WorkDir fast;
      writeBatch(fast);
      omp_set_num_threads(threads);
      REDUVAV::RunOptions options;
      options.threads = threads;
      const auto fastRun = sideBySide ? fast.run(options) : fast.run();
      ASSERT_EQ(fastRun.status, 0) << fastRun.errors;
      EXPECT_EQ(refRun.console, fastRun.console);
      for (const char* file : {"out/Statistics.csv", "out/Res_a.dat", "out/Res_b.dat"}) {
        ASSERT_TRUE(ref.exists(file)) << file;
        EXPECT_EQ(ref.read(file), fast.read(file))
            << file << " on " << threads << " threads" << (sideBySide ? ", series side by side" : "");
      }
    }
}

}  // namespace

// Uncertainty.csv of a refined run: its rows beside the statistics row, the
// delta method's error of a statistic known in closed form, the rows without
// an interval and their protocol lines once per run, the same bytes on any
// thread count, the bootstrap's reproducibility, and the core's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"
#include "base/Formats.h"
#include "base/Text.h"
#include "io/TableReader.h"
#include "run/Reduvav.h"

namespace {

using testkit::WorkDir;

const std::string UNCERTAINTY = "out/Uncertainty.csv";

REDUVAV::RunOptions refined(int threads, int bootstrap = 0, std::uint64_t seed = uncertainty::DEFAULT_SEED) {
  REDUVAV::RunOptions o;
  o.refine = true;
  o.threads = threads;
  o.bootstrap = bootstrap;
  o.seed = seed;
  return o;
}

// Two decaying seasonal series and one missing between them; nhc harmonic
// components.
void setUpStations(const WorkDir& w, const std::string& nhc = "1", int years = 10) {
  testkit::Config cfg;
  cfg.ranges = {"0 0.5"};
  cfg.nhc = nhc;
  w.setUp(cfg, {"a.dat", "missing.dat", "b.dat"});
  w.write(
      "in/a.dat",
      testkit::monthlySeries(
          {.first = 1990, .years = years, .level = 20, .rate = 0.08, .relativeSwing = 0.1, .noise = 0.05, .seed = 1}));
  w.write(
      "in/b.dat",
      testkit::monthlySeries(
          {.first = 2001, .years = years, .level = 7, .rate = 0.3, .relativeSwing = 0.2, .noise = 0.05, .seed = 2}));
}

long countOf(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// One row per column of the series' statistics row, named by its header and
// with its value to the last digit; the residual component without an
// interval, said once in the protocol.
TEST(UncertaintyTable, OneRowPerStatisticOfTheRow) {
  WorkDir w;
  setUpStations(w);
  const auto r = w.run(refined(1));
  ASSERT_EQ(r.status, 0) << r.errors;
  const auto rows = w.lines(UNCERTAINTY);
  const auto stats = w.lines("out/Statistics.csv");
  ASSERT_EQ(stats.size(), 3u);
  const auto header = testkit::csvFields(stats[0]);
  ASSERT_EQ(rows.size(), 1 + 2 * (header.size() - 1));
  EXPECT_EQ(rows[0], formats::UNCERTAINTY_HEADER);
  for (std::size_t s = 0; s < 2; ++s) {
    const auto stat = testkit::csvFields(stats[1 + s]);
    for (std::size_t c = 1; c < header.size(); ++c) {
      const auto f = testkit::csvFields(rows[1 + s * (header.size() - 1) + (c - 1)]);
      SCOPED_TRACE(rows[1 + s * (header.size() - 1) + (c - 1)]);
      ASSERT_EQ(f.size(), 7u);
      EXPECT_EQ(f[0], stat[0]);
      EXPECT_EQ(f[1], header[c]);
      std::string e14;
      TEXT::appendE14(e14, std::stod(f[2]));
      EXPECT_EQ(e14, stat[c]);
      if (header[c] == formats::RESIDUAL_COMPONENT) {
        EXPECT_EQ(f[3] + f[4] + f[5] + f[6], "nannannannone");
        continue;
      }
      EXPECT_EQ(f[6], "delta");
      const double v = std::stod(f[2]), se = std::stod(f[3]), lo = std::stod(f[4]), hi = std::stod(f[5]);
      EXPECT_GT(se, 0);
      EXPECT_LT(lo, v);
      EXPECT_GT(hi, v);
      EXPECT_NEAR(hi - v, v - lo, 1e-12 * std::fabs(v) + 1e-15);
      EXPECT_NEAR((hi - lo) / (2 * se), 1.98, 0.01);  // t of 116 degrees of freedom
    }
  }
  const auto protocol = w.lines("Protocol.txt");
  const std::string noise = formats::noIntervalNote(formats::NoInterval::Noise, "");
  EXPECT_EQ(std::count(protocol.begin(), protocol.end(), noise), 1) << noise;
  EXPECT_EQ(countOf(protocol, std::string(formats::UNCERTAINTY_FILE)), 1);
}

// The total reduction of a constant exponent a0 over a walk of length D is
// 1 - exp(-a0 D): its error is D (1 - TOTRED) times that of a0, whatever the
// amplitudes.
TEST(UncertaintyTable, DeltaErrorOfTheTotalReductionFollowsTheExponent) {
  WorkDir w;
  setUpStations(w);
  ASSERT_EQ(w.run(refined(1)).status, 0);
  std::map<std::string, std::pair<double, double>> a0;
  for (const auto& row : w.lines("out/Coefficients.csv")) {
    const auto f = testkit::csvFields(row);
    if (f.size() == 7 && f[2] == "a0") a0[f[0]] = {std::stod(f[3]), std::stod(f[4])};
  }
  int seen = 0;
  for (const auto& row : w.lines(UNCERTAINTY)) {
    const auto f = testkit::csvFields(row);
    if (f[1] != formats::TOTAL_REDUCTION) continue;
    ++seen;
    const auto [rate, rateSe] = a0.at(f[0]);
    const double total = std::stod(f[2]), se = std::stod(f[3]);
    const double length = -std::log1p(-total) / rate;
    EXPECT_NEAR(se, length * (1 - total) * rateSe, 1e-6 * se) << f[0];
  }
  EXPECT_EQ(seen, 2);
}

// Without harmonic components the seasonal statistics are 0 by the model's
// form: no interval, and one protocol line for the run.
TEST(UncertaintyTable, NoSeasonalIntervalWithoutHarmonics) {
  WorkDir w;
  setUpStations(w, "0");
  ASSERT_EQ(w.run(refined(1)).status, 0);
  int none = 0;
  for (const auto& row : w.lines(UNCERTAINTY)) {
    const auto f = testkit::csvFields(row);
    if (f[1] == formats::SEASONAL_VARIATIONS || f[1] == formats::PHASE_SHIFT) {
      EXPECT_EQ(row, f[0] + "," + f[1] + ",0,nan,nan,nan,none");
      ++none;
    }
  }
  EXPECT_EQ(none, 4);
  const auto protocol = w.lines("Protocol.txt");
  const std::string line = formats::noIntervalNote(formats::NoInterval::NoHarmonics, "a.dat");
  EXPECT_EQ(std::count(protocol.begin(), protocol.end(), line), 1) << line;
  EXPECT_EQ(countOf(protocol, std::string(formats::UNCERTAINTY_FILE)), 2);
}

// The table and the protocol, delta and bootstrap, are the same bytes on one
// and on eight threads; another seed draws other replicates, the same seed the same.
TEST(UncertaintyTable, SameBytesOnAnyThreadCount) {
  struct Case {
    const char* what;
    int bootstrap;
    std::uint64_t seed;
  };
  for (const Case& c : {Case{"delta", 0, 0}, Case{"bootstrap", 20, uncertainty::DEFAULT_SEED}}) {
    SCOPED_TRACE(c.what);
    WorkDir one, many;
    setUpStations(one, "1", 4);
    setUpStations(many, "1", 4);
    ASSERT_EQ(one.run(refined(1, c.bootstrap, c.seed)).status, 0);
    ASSERT_EQ(many.run(refined(8, c.bootstrap, c.seed)).status, 0);
    for (const char* f : {"Protocol.txt", "out/Uncertainty.csv", "out/Statistics.csv", "out/Coefficients.csv"})
      EXPECT_EQ(one.read(f), many.read(f)) << f;
    if (c.bootstrap) {
      EXPECT_EQ(countOf(one.lines(UNCERTAINTY), "a.dat,total reduction,"), 1);
    }
    for (const auto& row : one.lines(UNCERTAINTY)) {
      const auto f = testkit::csvFields(row);
      if (f[1] != formats::RESIDUAL_COMPONENT && f[0] != "File") {
        EXPECT_EQ(f[6], c.bootstrap ? "bootstrap" : "delta") << row;
      }
    }
  }
}

TEST(UncertaintyTable, BootstrapFollowsTheSeed) {
  WorkDir a, b, c;
  for (const WorkDir* w : {&a, &b, &c}) setUpStations(*w, "1", 4);
  ASSERT_EQ(a.run(refined(2, 20, 7)).status, 0);
  ASSERT_EQ(b.run(refined(3, 20, 7)).status, 0);
  ASSERT_EQ(c.run(refined(2, 20, 8)).status, 0);
  EXPECT_EQ(a.read(UNCERTAINTY), b.read(UNCERTAINTY));
  EXPECT_NE(a.read(UNCERTAINTY), c.read(UNCERTAINTY));
  // The other tables do not depend on the bootstrap.
  WorkDir delta;
  setUpStations(delta, "1", 4);
  ASSERT_EQ(delta.run(refined(2)).status, 0);
  for (const char* f : {"out/Statistics.csv", "out/Coefficients.csv", "out/Fit.csv", "out/Res_a.dat"})
    EXPECT_EQ(a.read(f), delta.read(f)) << f;
}

// The command line hands --bootstrap and --seed to the run.
TEST(UncertaintyTable, CommandLineBootstrapIsTheRunsBootstrap) {
  WorkDir program, inProcess;
  setUpStations(program, "1", 4);
  setUpStations(inProcess, "1", 4);
  const auto r = program.runProgram({"--refine", "--bootstrap", "10", "--seed", "3", "-j", "2"});
  ASSERT_EQ(r.status, 0) << r.errors;
  ASSERT_EQ(inProcess.run(refined(2, 10, 3)).status, 0);
  EXPECT_EQ(program.read(UNCERTAINTY), inProcess.read(UNCERTAINTY));
  EXPECT_EQ(countOf(program.lines(UNCERTAINTY), "a.dat,total reduction,"), 1);
  EXPECT_NE(program.read(UNCERTAINTY).find(",bootstrap\n"), std::string::npos);
}

// The statistics are ratios: values scaled by 10^k, to the ends of the range
// of doubles, give the same intervals (the covariance of their linear
// unknowns would not fit a double there).
TEST(UncertaintyTable, SameIntervalsForValuesOfAnyScale) {
  auto run = [](int k) {
    WorkDir w;
    setUpStations(w, "1", 6);
    std::string text;
    for (const std::string& line : testkit::splitLines(w.read("in/a.dat"))) {
      std::istringstream in(line);
      int year = 0, month = 0;
      double value = 0;
      in >> year >> month >> value;
      char buf[80];
      std::snprintf(buf, sizeof buf, "%d %02d %.17g\n", year, month, value * std::pow(10.0, k));
      text += buf;
    }
    w.write("in/a.dat", text);
    EXPECT_EQ(w.run(refined(1)).status, 0);
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : w.lines(UNCERTAINTY))
      if (row.rfind("a.dat,", 0) == 0) rows.push_back(testkit::csvFields(row));
    return rows;
  };
  const auto base = run(0);
  ASSERT_EQ(base.size(), 7u);
  for (const int k : {-300, 300}) {
    SCOPED_TRACE("10^" + std::to_string(k));
    const auto rows = run(k);
    ASSERT_EQ(rows.size(), base.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(rows[r][6], base[r][6]) << base[r][1];
      for (std::size_t c = 2; c < 6; ++c) {
        const double got = std::stod(rows[r][c]), want = std::stod(base[r][c]);
        if (std::isnan(want)) {
          EXPECT_TRUE(std::isnan(got)) << base[r][1];
        } else {
          EXPECT_NEAR(got, want, 1e-7 * std::fabs(want) + 1e-12) << base[r][1] << " column " << c;
        }
      }
    }
  }
}

// Without --refine there is no table and the protocol has none of its lines.
TEST(UncertaintyTable, NoneWithoutRefine) {
  WorkDir w;
  setUpStations(w);
  ASSERT_EQ(w.run().status, 0);
  EXPECT_FALSE(w.exists(UNCERTAINTY));
  EXPECT_EQ(countOf(w.lines("Protocol.txt"), std::string(formats::UNCERTAINTY_FILE)), 0);
}

// The core's reader takes the program's own table and leaves out a damaged row.
TEST(UncertaintyTable, ReaderTakesTheTableAndLeavesOutABadRow) {
  WorkDir w;
  setUpStations(w);
  ASSERT_EQ(w.run(refined(1)).status, 0);
  const runfiles::CsvTable t = runfiles::readUncertainty(w.path() / UNCERTAINTY);
  EXPECT_TRUE(t.headerMatches);
  EXPECT_TRUE(t.notes.empty());
  ASSERT_EQ(t.rows.size(), w.lines(UNCERTAINTY).size() - 1);
  EXPECT_EQ(t.rows[0][1], formats::TOTAL_REDUCTION);

  struct Case {
    const char* what;
    std::string text;
    std::string note;
  };
  const std::string header(formats::UNCERTAINTY_HEADER);
  const std::vector<Case> cases = {
      {"value not a number", header + "\na.dat,total reduction,x,1,1,1,delta\n", "has \"x\" as its value"},
      {"too few fields", header + "\na.dat,total reduction,1,1,1,1\n", "has 6 fields where the header has 7"},
      {"another header", "File,statistic,value\n", "does not begin with the header line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir bad;
    bad.write("Uncertainty.csv", c.text);
    const runfiles::CsvTable b = runfiles::readUncertainty(bad.path() / "Uncertainty.csv");
    EXPECT_TRUE(b.rows.empty());
    ASSERT_EQ(b.notes.size(), 1u);
    EXPECT_NE(b.notes[0].find(c.note), std::string::npos) << b.notes[0];
  }
}

}  // namespace

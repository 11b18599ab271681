// The refined optimum of whole runs against a stored one: on generated batches
// of one, two and three components (constant and linear exponents, monthly
// and daily), every series' sum of squares at most the stored one, and where
// both found the same optimum the standard errors the same to 1e-6.
//
// The stored sums and errors (data/refined_optimum.txt) are those of the
// earlier refinement, a Ceres trust-region solve after a grid of five passes;
// REDUVAV_WRITE_REFINED_OPTIMUM=PATH writes the current ones there instead.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/Reduvav.h"

namespace {

using testkit::WorkDir;

constexpr double SSQ_TOLERANCE = 1e-9;  // relative rise of the sum allowed
constexpr double ERROR_TOLERANCE = 1e-6;

const std::string FIXTURE = std::string(REDUVAV_SOURCE_DIR) + "/tests/data/refined_optimum.txt";

// A draw in [lo, hi) from the generator's raw bits, the same on every platform.
double uniform(std::mt19937& g, double lo, double hi) { return lo + (hi - lo) * (g() / 4294967296.0); }

// Noise of standard deviation about `sd`: a sum of four even draws.
double noise(std::mt19937& g, double sd) {
  double s = 0;
  for (int k = 0; k < 4; ++k) s += uniform(g, -0.5, 0.5);
  return s * sd * std::sqrt(3.0);
}

// One generated batch: its configuration, and per series a model of the time.
struct Batch {
  const char* name;
  const char* config;
  int count, first, years;
  bool daily;
  double sd;
  // Component i: level, rate, linear rate, seasonal cosine and sine.
  int components;
  double rateLo[3], rateHi[3];
  double linear;
};

const Batch BATCHES[] = {
    {"monthly",
     "data/\nout/\n2000 2010\nmonthly\n1\n0\n0.0 0.5\n1\n1.0\n2\n",
     24,
     2000,
     11,
     false,
     1.0,
     1,
     {0.01},
     {0.3},
     0},
    {"daily", "data/\nout/\n2005 2008\ndaily\n1\n0\n0.0 0.5\n1\n1.0\n2\n", 6, 2005, 4, true, 2.0, 1, {0.01}, {0.3}, 0},
    {"two",
     "data/\nout/\n1991 2010\nmonthly\n2\n0\n0.0 0.1\n0.1 0.8\n1\n1.0\n2\n",
     16,
     1991,
     20,
     false,
     1.0,
     2,
     {0.01, 0.15},
     {0.08, 0.6},
     0},
    {"linear",
     "data/\nout/\n1981 2010\nmonthly\n2\n1\n0.0 0.1\n-0.002 0.002\n0.1 0.6\n-0.01 0.01\n2\n1.0 11.0\n3\n",
     6,
     1981,
     30,
     false,
     1.0,
     2,
     {0.01, 0.15},
     {0.05, 0.4},
     0.0003},
    {"three",
     "data/\nout/\n1981 2010\nmonthly\n3\n0\n0.0 0.05\n0.05 0.4\n0.4 1.6\n2\n1.0 11.0\n2\n",
     4,
     1981,
     30,
     false,
     1.0,
     3,
     {0.005, 0.08, 0.5},
     {0.04, 0.3, 1.2},
     0},
};

// The series file of station k: the points as the program times them, the
// values with all their digits so that the stored sums hold on any machine.
std::string seriesText(const Batch& b, int k) {
  std::mt19937 g(20261225u + 1000u * static_cast<unsigned>(k));
  struct Part {
    double level, rate, linear, a, c;
  };
  std::vector<Part> parts;
  for (int i = 0; i < b.components; ++i)
    parts.push_back({uniform(g, 10, 80), uniform(g, b.rateLo[i], b.rateHi[i]), i == 0 ? b.linear : -b.linear,
                     uniform(g, -0.2, 0.2), uniform(g, -0.2, 0.2)});
  std::string text;
  char line[96];
  auto point = [&](double t) {
    double v = 0;
    for (const Part& p : parts)
      v += p.level * std::exp(-(p.rate + p.linear * t) * t) *
           (1 + p.a * std::cos(2 * std::numbers::pi * t) + p.c * std::sin(2 * std::numbers::pi * t));
    return v + noise(g, b.sd);
  };
  for (int y = 0; y < b.years; ++y) {
    if (b.daily) {
      const int days = (b.first + y) % 4 == 0 ? 366 : 365;
      for (int d = 1, m = 1, dm = 1; d <= days; ++d) {
        static constexpr int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        std::snprintf(line, sizeof line, "%d %d %d %.17g\n", b.first + y, m, dm, point(y + d / 365.25));
        text += line;
        if (++dm > len[m - 1] + (m == 2 && days == 366)) dm = 1, ++m;
      }
    } else {
      for (int m = 1; m <= 12; ++m) {
        std::snprintf(line, sizeof line, "%d %d %.17g\n", b.first + y, m, point(y + m / 12.0));
        text += line;
      }
    }
  }
  return text;
}

// What a refined run found for one series.
struct Found {
  double ssq = NAN;
  std::vector<double> errors;  // in the rows' order
};

std::map<std::string, Found> refinedBatch(const Batch& b) {
  WorkDir w;
  w.write("config.dat", b.config);
  w.mkdir("out");
  std::string list;
  for (int k = 1; k <= b.count; ++k) {
    const std::string name = std::string(b.name) + std::to_string(k) + ".dat";
    w.write("data/" + name, seriesText(b, k));
    list += name + "\n";
  }
  w.write("files.dat", list);
  REDUVAV::RunOptions options;
  options.refine = true;
  const auto r = w.run(options);
  EXPECT_EQ(r.status, 0) << r.errors;
  std::map<std::string, Found> found;
  for (const auto& row : w.lines("out/Fit.csv")) {
    const auto f = testkit::csvFields(row);
    if (f.size() == 9 && f[0] != "File") found[f[0]].ssq = std::stod(f[4]);
  }
  for (const auto& row : w.lines("out/Coefficients.csv")) {
    const auto f = testkit::csvFields(row);
    if (f.size() == 7 && f[0] != "File") found[f[0]].errors.push_back(std::stod(f[4]));
  }
  return found;
}

std::map<std::string, Found> storedOptima() {
  std::map<std::string, Found> stored;
  std::ifstream in(FIXTURE);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string file;
    Found f;
    ls >> file >> f.ssq;
    for (std::string e; ls >> e;) f.errors.push_back(std::stod(e));
    stored[file] = f;
  }
  return stored;
}

bool sameError(double now, double before) {
  if (std::isnan(now) || std::isnan(before)) return std::isnan(now) && std::isnan(before);
  return std::fabs(now - before) <= ERROR_TOLERANCE * std::fabs(before);
}

TEST(RefinedOptimum, NeverWorseThanTheStoredOneOnAnySeries) {
  if (const char* path = std::getenv("REDUVAV_WRITE_REFINED_OPTIMUM")) {
    std::ofstream out(path);
    for (const Batch& b : BATCHES)
      for (const auto& [file, f] : refinedBatch(b)) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", f.ssq);
        out << file << ' ' << buf;
        for (double e : f.errors) {
          std::snprintf(buf, sizeof buf, "%.17g", e);
          out << ' ' << buf;
        }
        out << '\n';
      }
    GTEST_SKIP() << "wrote " << path;
  }
  const auto stored = storedOptima();
  ASSERT_FALSE(stored.empty()) << FIXTURE;
  int better = 0;
  for (const Batch& b : BATCHES) {
    const auto found = refinedBatch(b);
    ASSERT_EQ(found.size(), std::size_t(b.count)) << b.name;
    for (const auto& [file, f] : found) {
      SCOPED_TRACE(file);
      const auto it = stored.find(file);
      ASSERT_NE(it, stored.end());
      const Found& before = it->second;
      EXPECT_LE(f.ssq, before.ssq * (1 + SSQ_TOLERANCE));
      // A lower sum is another, better optimum: its errors are its own.
      if (f.ssq < before.ssq * (1 - SSQ_TOLERANCE)) {
        ++better;
        continue;
      }
      ASSERT_EQ(f.errors.size(), before.errors.size());
      for (std::size_t q = 0; q < f.errors.size(); ++q)
        EXPECT_TRUE(sameError(f.errors[q], before.errors[q]))
            << "standard error " << q << ": " << f.errors[q] << ", stored " << before.errors[q];
    }
  }
  std::printf("series with a lower optimum than the stored one: %d\n", better);
}

}  // namespace

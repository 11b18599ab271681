// Doubtful fits: a residual sum above the sum of the squared values, and a
// linear system the data do not determine. Warnings on standard error only;
// the results stay as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "TestKit.h"
#include "io/ConfigReader.h"
#include "search/FitDoubts.h"

namespace {

using testkit::WorkDir;

// Monthly points over 20 years, of nexp components with one harmonic of a
// year each when harmonics is set.
INPOUTP::Config model(int nexp, bool harmonics) {
  INPOUTP::Config cfg;
  cfg.RESOL.assign("monthly");
  INPOUTP::ModelSettings m;
  m.nexp = nexp;
  for (int i = 0; i < nexp; ++i) m.ranges.push_back({0.0, 0.5});
  if (harmonics) {
    m.nhc = 1;
    m.periods = {1.0};
    m.nharm = 1;
  }
  EXPECT_FALSE(INPOUTP::applyModelSettings(cfg, m));
  return cfg;
}

// Points at times start, start + step, ... with the values 50 exp(-0.1 t).
std::unique_ptr<INPOUTP::Series> points(int count, double start, double step) {
  auto s = std::make_unique<INPOUTP::Series>();
  s->NDATA = count;
  for (int n = 1; n <= count; ++n) {
    s->TDATA(n) = start + (n - 1) * step;
    s->YDATA(n) = 50 * std::exp(-0.1 * s->TDATA(n));
  }
  return s;
}

MODEL::KeptModel kept(std::initializer_list<double> a0, double ssq) {
  MODEL::KeptModel k;
  int i = 1;
  for (double a : a0) k.ECBEST(i++, 0) = a;
  k.SSQBEST = ssq;
  return k;
}

TEST(FitDoubts, EachRuleOnBothSides) {
  const auto monthly = points(240, 1.0 / 24, 1.0 / 12);
  const auto yearly = points(20, 0.5, 1.0);  // one point a year: the yearly harmonic is never seen
  double sumSquares = 0;
  for (int n = 1; n <= monthly->NDATA; ++n) sumSquares += monthly->YDATA(n) * monthly->YDATA(n);
  struct {
    const char* name;
    INPOUTP::Config cfg;
    const INPOUTP::Series& s;
    MODEL::KeptModel fit;
    bool worse, singular, ill;
  } cases[] = {
      {"good", model(1, true), *monthly, kept({0.1}, 1e-3), false, false, false},
      {"just below the values", model(1, true), *monthly, kept({0.1}, sumSquares), false, false, false},
      {"above the values", model(1, true), *monthly, kept({0.1}, sumSquares * (1 + 1e-12)), true, false, false},
      // The sine is rounding noise and the cosine the envelope's negative.
      {"harmonic unseen", model(1, true), *yearly, kept({0.1}, 1e-3), false, false, true},
      {"distinct components", model(2, false), *monthly, kept({0.1, 0.2}, 1e-3), false, false, false},
      {"nearly equal components", model(2, false), *monthly, kept({0.1, 0.1 + 1e-9}, 1e-3), false, false, true},
      {"equal components", model(2, false), *monthly, kept({0.1, 0.1}, 1e-3), false, true, false},
      {"overflowing envelope", model(1, false), *monthly, kept({-400.0}, 1e-3), false, true, false},
  };
  for (const auto& c : cases) {
    const PROCS::FitDoubts d = PROCS::fitDoubts(c.cfg, c.s, c.fit);
    EXPECT_EQ(d.worseThanNone(), c.worse) << c.name;
    EXPECT_EQ(d.singular(), c.singular) << c.name << " rank " << d.rank;
    EXPECT_EQ(d.illConditioned(), c.ill) << c.name << " condition " << d.condition;
    EXPECT_EQ(PROCS::doubtWarnings("x.dat", d).size(), std::size_t(c.worse) + c.singular + c.ill) << c.name;
  }
}

TEST(FitDoubts, WarningTexts) {
  PROCS::FitDoubts d;
  d.ssq = 12.5;
  d.sumSquares = 3.125;
  d.unknowns = 3;
  d.rank = 1;
  const auto w = PROCS::doubtWarnings("north.dat", d);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0],
            "north.dat: the fit's residual sum of squares 12.5 exceeds the sum of the squared values 3.12: worse than "
            "no model");
  EXPECT_EQ(w[1],
            "north.dat: the fit's linear system is singular (rank 1 of 3 unknowns): its coefficients are not "
            "determined by the data");
  d.ssq = 1;
  d.rank = 3;
  d.condition = 2e9;
  EXPECT_EQ(PROCS::doubtWarnings("north.dat", d),
            std::vector<std::string>{"north.dat: the fit's linear system is ill-conditioned (condition number 2e+09, "
                                     "above 6.7e+07): its coefficients are not determined by the data"});
}

// January values only: the yearly harmonic has one phase at every point.
std::string januaries() {
  std::string s;
  char line[64];
  for (int y = 1991; y <= 2010; ++y) {
    std::snprintf(line, sizeof line, "%d 1 %.4f\n", y, 50 * std::exp(-0.05 * (y - 1991)));
    s += line;
  }
  return s;
}

TEST(FitDoubts, RunWarnsOnStandardError) {
  WorkDir w;
  w.write("data/jan.dat", januaries());
  w.write("data/full.dat", testkit::decayingStation(0.05));
  w.write("config.dat", "data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.15\n1\n1.0\n1\n");
  w.write("files.dat", "jan.dat\nfull.dat\n");
  w.mkdir("out");
  const auto r = w.runProgram({"-q", "-j", "2"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.console, "");
  // One line for jan.dat; the condition number is that of rounding noise.
  const std::string head = "reduvav: warning: jan.dat: the fit's linear system is ill-conditioned (condition number ";
  const std::string tail = ", above 6.7e+07): its coefficients are not determined by the data\n";
  EXPECT_EQ(r.errors.rfind(head, 0), 0u) << r.errors;
  ASSERT_GE(r.errors.size(), head.size() + tail.size());
  EXPECT_EQ(r.errors.substr(r.errors.size() - tail.size()), tail) << r.errors;
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1);
  for (const auto& l : w.lines("Protocol.txt")) EXPECT_EQ(l.find("warning"), std::string::npos) << l;
}

}  // namespace

// What the default search can reach of a range, and the warning for a
// coefficient kept at the edge of that reach: on standard error only, one
// line per series and coefficient, in list order on any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "TestKit.h"
#include "io/ConfigReader.h"
#include "search/SearchReach.h"

namespace {

using testkit::WorkDir;

INPOUTP::Config oneRange(double lo, double hi) {
  INPOUTP::Config cfg;
  cfg.RESOL.assign("monthly");
  INPOUTP::ModelSettings m;
  m.ranges = {{lo, hi}};
  m.nhc = 1;
  m.periods = {1.0};
  m.nharm = 1;
  EXPECT_FALSE(INPOUTP::applyModelSettings(cfg, m));
  return cfg;
}

TEST(SearchReach, TopIsFiftyFivePercentOfTheRange) {
  struct {
    double lo, hi, top;
  } cases[] = {{0, 1, 0.55}, {0, 0.15, 0.0825}, {0, 0.5, 0.275}, {-0.01, 0.01, 0.001}, {2, 4, 3.1}};
  for (const auto& c : cases) {
    const PROCS::SearchReach r = PROCS::searchReach(oneRange(c.lo, c.hi), 1, 0);
    EXPECT_TRUE(r.searched);
    EXPECT_EQ(r.low, c.lo);
    EXPECT_NEAR(r.top, c.top, 1e-12 * (c.hi - c.lo)) << c.lo << " " << c.hi;
    // Later passes may creep up by a quarter of the first step at most.
    EXPECT_GE(r.high, r.top);
    EXPECT_LE(r.high, c.lo + 0.5625 * (c.hi - c.lo) + 1e-12);
  }
  for (const auto& empty : {oneRange(1, 1), oneRange(1, 0), oneRange(0, 1e-9)})
    EXPECT_FALSE(PROCS::searchReach(empty, 1, 0).searched);
}

// The rule gives the same answer for a coefficient as kept and as a result
// file shows it (six significant digits), on both sides of each edge.
TEST(SearchReach, EdgesOfKeptCoefficients) {
  const INPOUTP::Config cfg = oneRange(0, 0.15);
  const double top = PROCS::searchReach(cfg, 1, 0).top;
  struct {
    double kept;
    int edges;
    PROCS::ReachEdge edge;
  } cases[] = {{top, 1, PROCS::ReachEdge::High}, {0.0825004, 1, PROCS::ReachEdge::High}, {0.0824, 0, {}}, {0.08, 0, {}},
               {0, 1, PROCS::ReachEdge::Low},    {1e-12, 1, PROCS::ReachEdge::Low},      {1e-4, 0, {}},   {NAN, 0, {}}};
  for (const auto& c : cases) {
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.5e", c.kept);
    for (double kept : {c.kept, std::strtod(printed, nullptr)}) {
      INPOUTP::ExpCoefs ec{};
      ec(1, 0) = kept;
      const auto edges = PROCS::edgeCoefficients(cfg, ec);
      ASSERT_EQ(static_cast<int>(edges.size()), c.edges) << kept;
      if (c.edges) {
        EXPECT_EQ(edges[0].edge, c.edge) << kept;
      }
    }
  }
}

struct Station {
  std::string name;
  double rate;
  std::string warning;  // the expected line, empty for none
};

const char* RANGE_CONFIG = "data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.15\n1\n1.0\n2\n";

void setUp(const WorkDir& w, const std::vector<Station>& stations) {
  std::string list;
  for (const auto& s : stations) {
    w.write("data/" + s.name, testkit::decayingStation(s.rate));
    list += s.name + "\n";
  }
  w.write("config.dat", RANGE_CONFIG);
  w.write("files.dat", list);
  w.mkdir("out");
}

std::string expectedErrors(const std::vector<Station>& stations) {
  std::string e;
  for (const auto& s : stations)
    if (!s.warning.empty()) e += "reduvav: warning: " + s.name + ": " + s.warning + "\n";
  return e;
}

const std::string AT_TOP =
    "a0 of component 1 is 0.0825, at the top of what the search reached (0 to 0.0825 of "
    "the range 0 to 0.15); move the range or use --refine";
const std::string AT_LOW =
    "a0 of component 1 is 0, at the lower end of what the search reached (0 to 0.0825 of "
    "the range 0 to 0.15); move the range or use --refine";

const std::vector<Station> STATIONS = {{"above.dat", 0.1, AT_TOP},    {"inside.dat", 0.08, ""},
                                       {"rising.dat", -0.02, AT_LOW}, {"just.dat", 0.0815, ""},
                                       {"beyond.dat", 0.3, AT_TOP},   {"low.dat", 0.01, ""}};

TEST(SearchReach, WarnsOnStandardErrorOnly) {
  WorkDir w;
  setUp(w, STATIONS);
  const auto r = w.runProgram({"-j", "1"});
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, expectedErrors(STATIONS));
  std::string console;
  for (const auto& s : STATIONS) console += " Processing " + s.name + "\n";
  EXPECT_EQ(r.console, console);
  for (const auto& l : w.lines("Protocol.txt")) EXPECT_EQ(l.find("warning"), std::string::npos) << l;
  // Quiet keeps the warnings and drops the routine lines.
  const auto q = w.runProgram({"-q", "-j", "1"});
  EXPECT_EQ(q.status, 0);
  EXPECT_EQ(q.console, "");
  EXPECT_EQ(q.errors, r.errors);
  // A refined run is not held to the grid's reach.
  const auto refined = w.runProgram({"--refine", "-j", "1"});
  EXPECT_EQ(refined.status, 0);
  EXPECT_EQ(refined.errors, "");
}

TEST(SearchReach, WarningsInListOrderOnAnyThreadCount) {
  WorkDir w;
  std::vector<Station> many;
  for (int k = 0; k < 4; ++k)
    for (const auto& s : STATIONS) many.push_back({std::to_string(k) + s.name, s.rate, s.warning});
  setUp(w, many);
  for (const char* threads : {"1", "3", "8"}) {
    const auto r = w.runProgram({"-q", "-j", threads});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors, expectedErrors(many)) << threads << " threads";
  }
}

}  // namespace

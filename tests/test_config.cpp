// config.dat: every stop and its message, the errors left to the input layer,
// the record forms, the derived model shape and the resolution word.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"

using testkit::Config;
using testkit::WorkDir;
using Lines = std::vector<std::string>;

namespace {

using testkit::CONFIG_OK;
using testkit::FILES_OK;
// One message covers an unreadable range and an unreadable period alike, so these cases cannot
// tell which of the two records failed. Unreadable integer records take another way out, tested
// under ConfigInputError.
const char* ERROR_IN_FILE = "Stop: error in the file config.dat";

// Ends each item with a newline, the last one included, so a file built here never stops in the
// middle of a line. An empty item becomes a blank line, which counts as a record of its own for
// text records.
std::string lines(std::initializer_list<const char*> l) {
  std::string s;
  for (const char* x : l) s += std::string(x) + "\n";
  return s;
}

}  // namespace

// ---- stops of the program's own ---------------------------------------------

TEST(ConfigStop, EveryStopEndsTheRunWithItsMessage) {
  // Each edit changes a fresh default Config, so a case lists just the records that differ from a
  // valid file. The message is kept without the leading blank that the console adds.
  struct Case {
    const char* name;
    std::function<void(Config&)> edit;
    const char* message;
  };
  const char* NEXP_MAX = "Stop: Number of exponential components should be less or equal 5";
  const char* NEXP_MIN = "Stop: Number of exponential components should be at least 1";
  const char* NPOW_MAX = "Stop: Power of approximation of exponential coefficient should be less or equal 2";
  const char* NPOW_MIN = "Stop: Power of approximation of exponential coefficient should be at least 0";
  const char* NECOEF_MAX = "Stop: Number of exponent coefficients should be less or equal 5";
  const char* NHC_MAX = "Stop: Number of harmonic components should be less or equal 5";
  const char* NHC_MIN = "Stop: Number of harmonic components should be at least 0";
  const char* PERIOD_ZERO = "Stop: Period of a harmonic component should not be 0";
  const char* NHARM_MAX = "Stop: Number of harmonics should be less or equal 5";
  const char* NHARM_MIN = "Stop: Number of harmonics should be at least 0";
  const char* NUNK_MAX = "Stop: Number of linear unknowns should be less or equal 250";
  // Call it first in an edit: it overwrites the ranges and the harmonic records but leaves nexp
  // and npow alone. If the program read past the failing check, it would trip over "broken" and
  // end with another message or status.
  auto broken = [](Config& c) {  // nothing after the record under test may be read
    c.ranges = {"broken"};
    c.nhc = c.periods = c.nharm = "broken";
  };
  // The coefficient count is NEXP * (NPOW + 1): 2 components of power 2 give 2 * 3 = 6, which
  // passes both single checks and fails the limit of 5. Cases that shorten the ranges also drop
  // the harmonic records, because a missing number is looked for on the following lines and would
  // otherwise be taken from the NHC record.
  const Case cases[] = {
      {"NEXP 6, rest broken", [&](Config& c) { broken(c), c.nexp = "6", c.npow = "x"; }, NEXP_MAX},
      {"NEXP 6 and NPOW 3: first check first", [&](Config& c) { c.nexp = "6", c.npow = "3"; }, NEXP_MAX},
      {"NEXP 0", [&](Config& c) { broken(c), c.nexp = "0", c.npow = "x"; }, NEXP_MIN},
      {"NEXP -3", [&](Config& c) { c.nexp = "-3"; }, NEXP_MIN},
      {"NPOW 3", [&](Config& c) { broken(c), c.npow = "3"; }, NPOW_MAX},
      {"NPOW -1", [&](Config& c) { broken(c), c.npow = "-1"; }, NPOW_MIN},
      {"NECOEF 6 of 2 x 3, before any range", [&](Config& c) { broken(c), c.nexp = "2", c.npow = "2"; }, NECOEF_MAX},
      {"NECOEF 6 of 3 x 2", [&](Config& c) { c.nexp = "3", c.npow = "1"; }, NECOEF_MAX},
      {"NECOEF 15", [&](Config& c) { c.nexp = "5", c.npow = "2"; }, NECOEF_MAX},
      {"range not a number", [](Config& c) { c.ranges = {"0 x"}; }, ERROR_IN_FILE},
      {"range cut short by the end of the file",
       [](Config& c) { c.ranges = {"0"}, c.harmonics = false; }, ERROR_IN_FILE},
      {"second range missing",
       [](Config& c) { c.npow = "1", c.ranges = {"0 1"}, c.harmonics = false; }, ERROR_IN_FILE},
      {"range Infinity", [](Config& c) { c.ranges = {"0 Infinity"}; }, ERROR_IN_FILE},
      {"range inf", [](Config& c) { c.ranges = {"-inf 0"}; }, ERROR_IN_FILE},
      {"range NaN", [](Config& c) { c.ranges = {"NaN 1"}; }, ERROR_IN_FILE},
      {"range overflowing a double", [](Config& c) { c.ranges = {"0 1e309"}; }, ERROR_IN_FILE},
      {"range overflowing a double (D)", [](Config& c) { c.ranges = {"-2D308 0"}; }, ERROR_IN_FILE},
      {"range with an empty item", [](Config& c) { c.ranges = {"0,,1"}; }, ERROR_IN_FILE},
      {"range with a leading comma", [](Config& c) { c.ranges = {",0 1"}; }, ERROR_IN_FILE},
      {"range ended by a slash", [](Config& c) { c.ranges = {"0/ 1"}; }, ERROR_IN_FILE},
      {"range with a repeat count", [](Config& c) { c.ranges = {"2*0"}; }, ERROR_IN_FILE},
      {"range 1.5+3", [](Config& c) { c.ranges = {"1.5+3 4"}; }, ERROR_IN_FILE},
      {"range glued to a semicolon", [](Config& c) { c.ranges = {"0;1"}; }, ERROR_IN_FILE},
      {"range comma at the line end, comma at the next start",
       [](Config& c) { c.ranges = {"0.1,", ",0.5"}; }, ERROR_IN_FILE},
      {"NHC 6", [](Config& c) { c.nhc = "6", c.periods = c.nharm = "broken"; }, NHC_MAX},
      {"NHC -1", [](Config& c) { c.nhc = "-1", c.periods = c.nharm = "broken"; }, NHC_MIN},
      {"period 0", [](Config& c) { c.periods = "0", c.nharm = "broken"; }, PERIOD_ZERO},
      {"period -0.0 among others", [](Config& c) { c.nhc = "3", c.periods = "1 -0.0 0.5", c.nharm = "x"; }, PERIOD_ZERO},
      {"period not a number", [](Config& c) { c.periods = "one"; }, ERROR_IN_FILE},
      {"period NaN", [](Config& c) { c.periods = "nan"; }, ERROR_IN_FILE},
      {"period overflowing", [](Config& c) { c.periods = "1e400"; }, ERROR_IN_FILE},
      {"periods fewer than NHC up to the end",
       [](Config& c) { c.harmonics = false, c.ranges = {"0 0", "2", "1.0"}; }, ERROR_IN_FILE},
      {"NHC 0 and the skipped period line missing",
       [](Config& c) { c.harmonics = false, c.ranges = {"0 0", "0"}; }, ERROR_IN_FILE},
      {"NHARM 6", [](Config& c) { c.nharm = "6"; }, NHARM_MAX},
      {"NHARM -1", [](Config& c) { c.nharm = "-1"; }, NHARM_MIN},
      {"NUNK 255", [](Config& c) {
         // NEXP, NHC and NHARM each sit at their own limit of 5 and pass. The total is NEXP * (1 +
         // 2 * NHC * NHARM) = 5 * (1 + 50) = 255, so the limit of 250 is what stops the run. Five
         // components need five range lines.
         c.nexp = "5", c.ranges = {"0 0", "0 0", "0 0", "0 0", "0 0"};
         c.nhc = "5", c.periods = "1 2 3 4 5", c.nharm = "5";
       }, NUNK_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir w;
    Config cfg;
    c.edit(cfg);
    // The edit has to come before setUp, which takes the finished Config.
    w.setUp(cfg, {"a.dat"});
    auto r = w.run();
    // Status 1 belongs to the program's own stops; errors from the input layer give 2. The two
    // must stay apart, since the tests below tell them apart by it.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, std::string(" ").append(c.message).append("\n"));
    EXPECT_EQ(r.errors, "");
    // The first protocol line is blank in a whole run. The stop message follows it directly, with
    // no CONFIG_OK line in between, as the configuration was not accepted.
    EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", c.message}));
    EXPECT_FALSE(w.exists("out/Statistics.csv"));
  }
}

// A missing file is a stop with status 1 and a console message, unlike a file that exists but
// cannot be read, which gives status 2 and standard error.
TEST(ConfigStop, MissingConfigFile) {
  WorkDir w;
  // files.dat is present so that config.dat is the one file the run can complain about.
  w.write("files.dat", "a.dat\n");
  auto r = w.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, " Stop: Cannot find file config.dat\n");
  // Here the protocol text lacks the "Stop: " that the console shows, whereas the stops tested
  // above carry it in both places.
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", "Cannot find file config.dat"}));
  EXPECT_FALSE(w.exists("Statistics.csv"));
}

// ---- records without a check of their own -----------------------------------

TEST(ConfigInputError, UnreadableUncheckedRecordGoesToStandardErrorOnly) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Most texts are valid up to the record named and then end or break there. 2147483648 is one
  // more than a 32-bit int holds. 4294967297 is 2^32 + 1, which would wrap to a valid NEXP of 1,
  // so a read that cut off the high bits would go unnoticed without this case. In the last case "
  // annual" is not the word "annual", so the harmonic records are expected and NHC is missing.
  const Case cases[] = {
      {"empty file", ""},
      {"output prefix missing", "in/\n"},
      {"years missing", "in/\nout/\n"},
      {"one year only, then the end", "in/\nout/\n1990\n"},
      {"year not a number", "in/\nout/\n1990 end\nmonthly\n1\n0\n0 0\n1\n1\n1\n"},
      {"year with a fraction", "in/\nout/\n1990.0 2000\nmonthly\n1\n0\n0 0\n1\n1\n1\n"},
      {"year beyond 32 bits", "in/\nout/\n1990 2147483648\nmonthly\n1\n0\n0 0\n1\n1\n1\n"},
      {"resolution missing", "in/\nout/\n1990 2000\n"},
      {"NEXP missing", "in/\nout/\n1990 2000\nmonthly\n"},
      {"NEXP a word", "in/\nout/\n1990 2000\nmonthly\none\n"},
      {"NEXP with a fraction", "in/\nout/\n1990 2000\nmonthly\n1.0\n"},
      {"NEXP glued to text", "in/\nout/\n1990 2000\nmonthly\n1x\n"},
      {"NEXP with an empty item", "in/\nout/\n1990 2000\nmonthly\n,1\n"},
      {"NEXP ended by a slash", "in/\nout/\n1990 2000\nmonthly\n/\n0\n"},
      {"NEXP beyond 32 bits", "in/\nout/\n1990 2000\nmonthly\n4294967297\n"},
      {"NPOW missing", "in/\nout/\n1990 2000\nmonthly\n1\n"},
      {"NPOW a real", "in/\nout/\n1990 2000\nmonthly\n1\n0.5\n"},
      {"NHC missing", "in/\nout/\n1990 2000\nmonthly\n1\n0\n0 0\n"},
      {"NHC a word", "in/\nout/\n1990 2000\nmonthly\n1\n0\n0 0\nnone\n"},
      {"NHARM missing", "in/\nout/\n1990 2000\nmonthly\n1\n0\n0 0\n1\n1.0\n"},
      {"NHARM with a fraction", "in/\nout/\n1990 2000\nmonthly\n1\n0\n0 0\n1\n1.0\n2.5\n"},
      {"annual missing with a leading blank", "in/\nout/\n1990 2000\n annual\n1\n0\n0 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir w;
    w.setUp(Config(), {"a.dat"});
    // Must follow setUp, which writes a valid config.dat of its own; this replaces it and keeps
    // the other files, so that nothing else can fail.
    w.write("config.dat", c.text);
    auto r = w.run();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, "");
    // rfind with position 0 can match at the start of the string alone, so this is a prefix test.
    // The wording after the prefix is checked in ReportNamesTheLine.
    EXPECT_EQ(r.errors.rfind("reduvav: config.dat: ", 0), 0u) << r.errors;
    EXPECT_EQ(testkit::splitLines(r.errors).size(), 1u) << r.errors;
    // Read as raw text, not as lines: the protocol holds its blank first line and nothing more, so
    // the error must not be logged there.
    EXPECT_EQ(w.read("Protocol.txt"), "\n");
    EXPECT_FALSE(w.exists("out/Statistics.csv"));
  }
}

TEST(ConfigInputError, ConfigThatIsADirectory) {
  WorkDir w;
  w.mkdir("config.dat");
  w.write("files.dat", "");
  auto r = w.run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(r.errors.rfind("reduvav: config.dat: line 1: ", 0), 0u) << r.errors;
  // This is the system's own text for the error, so the test depends on the platform and on an
  // English message.
  EXPECT_NE(r.errors.find("Is a directory"), std::string::npos) << r.errors;
  EXPECT_EQ(w.read("Protocol.txt"), "\n");
}

// The report names the line and what could not be read there.
TEST(ConfigInputError, ReportNamesTheLine) {
  struct Case {
    std::string text;
    const char* report;
  };
  const Case cases[] = {
      {"", "reduvav: config.dat: line 1: cannot read the input directory prefix (end of file)\n"},
      {"in/\nout/\n1990 x\n", "reduvav: config.dat: line 3: cannot read the first and last year (invalid number)\n"},
      {"in/\nout/\n1990\n", "reduvav: config.dat: line 4: cannot read the first and last year (end of file)\n"},
      {"in/\nout/\n1990 2000\nmonthly\n1\n0\n0 1\n1\n1.0\n",
       "reduvav: config.dat: line 10: cannot read the number of harmonics (end of file)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    WorkDir w;
    w.write("config.dat", c.text);
    // Runs READCONFIG by itself, so no files.dat or series is needed. A stop inside it ends the
    // call and still shows up as a status and captured output.
    auto r = w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); });
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors, c.report);
  }
}

// ---- values read and derived --------------------------------------------------

namespace {

// The decimal digits are exact for that float, so the tests can compare with == after dividing in
// double precision.
const double TWO_PI_SINGLE = 6.28318500518798828125;  // 6.283185 as a 32-bit float

// The four arguments of IPOS and the expected result m: component i, period j, member c (1 or 2)
// of a pair, harmonic k. With j = 0 the entry is the component's amplitude and c and k are both 1.
struct Position {
  int i, j, c, k, m;
};

// Expected shape for one whole config.dat. eclo and echi need nexp * (npow + 1) values each, omega
// one per period; positions is a sample, not the full set.
struct ShapeCase {
  const char* name;
  std::string text;
  int nexp, npow, necoef, nhc, nharm, nunk;
  std::vector<double> eclo, echi;  // by component, then coefficient
  std::vector<double> omega;
  std::vector<Position> positions;
};

}  // namespace

// Amplitudes take positions 1 to NEXP. A pair member lies at NEXP + 2 * ((i-1) * NHC * NHARM +
// (j-1) * NHARM + (k-1)) + c. In the second case (2, 2, 2, 3) gives 2 + 2 * (6 + 3 + 2) + 2 = 26,
// which is also NUNK. For annual data NHC and NHARM are 0, so NUNK equals NEXP.
TEST(ConfigValues, ShapeAndDerivedValues) {
  const ShapeCase cases[] = {
      {"monthly, one component, two harmonics",
       lines({"data/", "out/", "1990 2005", "monthly", "1", "0", "0.0 0.5", "1", "1.0", "2"}), 1, 0, 1, 1, 2, 5,
       {0.0}, {0.5}, {TWO_PI_SINGLE},
       {{1, 0, 1, 1, 1}, {1, 1, 1, 1, 2}, {1, 1, 2, 1, 3}, {1, 1, 1, 2, 4}, {1, 1, 2, 2, 5}}},
      {"two components, linear exponents, two periods, three harmonics",
       lines({"in/", "out/", "1990 2005", "daily", "2", "1", "0 1", "0 2", "0 3", "0 4", "2", "1.0 0.5", "3"}), 2, 1, 4,
       2, 3, 26, {0, 0, 0, 0}, {1, 2, 3, 4}, {TWO_PI_SINGLE / 1.0, TWO_PI_SINGLE / 0.5},
       {{1, 0, 1, 1, 1}, {2, 0, 1, 1, 2}, {1, 1, 1, 1, 3}, {1, 1, 2, 1, 4}, {1, 1, 1, 2, 5},
        {1, 2, 1, 1, 9}, {2, 1, 1, 1, 15}, {2, 2, 2, 3, 26}}},
      {"five components, three periods, five harmonics",
       lines({"in/", "out/", "1990 2005", "monthly", "5", "0", "0 0", "0 0", "0 0", "0 0", "0 0", "3", "1 2 3",
              "5"}),
       5, 0, 5, 3, 5, 155, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
       {TWO_PI_SINGLE, TWO_PI_SINGLE / 2, TWO_PI_SINGLE / 3},
       {{5, 0, 1, 1, 5}, {1, 1, 1, 1, 6}, {1, 3, 2, 5, 35}, {2, 1, 1, 1, 36}, {5, 3, 2, 5, 155}}},
      {"annual ends after the ranges", lines({"in/", "out/", "1990 2005", "annual", "2", "0", "0 1", "2 3"}), 2, 0, 2,
       0, 0, 2, {0, 2}, {1, 3}, {}, {{1, 0, 1, 1, 1}, {2, 0, 1, 1, 2}}},
      {"annual ignores what follows the ranges",
       lines({"in/", "out/", "1990 2005", "annual", "1", "2", "0 1", "0 1", "0 1", "9", "garbage", "9"}), 1, 2, 3, 0, 0,
       1, {0, 0, 0}, {1, 1, 1}, {}, {{1, 0, 1, 1, 1}}},
      {"NHC 0 skips the period line unread",
       lines({"in/", "out/", "1990 2005", "monthly", "2", "0", "0 1", "0 1", "0", "garbage, 0 0 /", "4"}), 2, 0, 2, 0,
       4, 2, {0, 0}, {1, 1}, {}, {{1, 0, 1, 1, 1}, {2, 0, 1, 1, 2}}},
      {"NHARM 0", lines({"in/", "out/", "1990 2005", "monthly", "1", "0", "0 1", "2", "1 0.5", "0"}), 1, 0, 1, 2, 0, 1,
       {0}, {1}, {TWO_PI_SINGLE, TWO_PI_SINGLE / 0.5}, {{1, 0, 1, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir w;
    w.write("config.dat", c.text);
    auto r = w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); });
    // Fatal on purpose: after a failed read the values below mean nothing. It leaves the whole
    // test, so later cases are not run either.
    ASSERT_TRUE(r.returned) << r.console << r.errors;
    EXPECT_EQ(r.console, "");
    // No blank first line here, in contrast to the whole runs: READCONFIG writes just its own
    // line.
    EXPECT_EQ(w.lines("Protocol.txt"), (Lines{CONFIG_OK}));
    EXPECT_EQ(w.state().config.NEXP, c.nexp);
    EXPECT_EQ(w.state().config.NPOW, c.npow);
    EXPECT_EQ(w.state().config.NECOEF, c.necoef);
    EXPECT_EQ(w.state().config.NHC, c.nhc);
    EXPECT_EQ(w.state().config.NHARM, c.nharm);
    EXPECT_EQ(w.state().config.NUNK, c.nunk);
    std::size_t n = 0;
    // Components count from 1 and powers from 0 up to and including NPOW. n runs on through both
    // loops to follow the flat expected lists, and at() throws if a list is too short.
    for (int i = 1; i <= c.nexp; ++i)
      for (int p = 0; p <= c.npow; ++p, ++n) {
        EXPECT_EQ(w.state().config.ECLO(i, p), c.eclo.at(n));
        EXPECT_EQ(w.state().config.ECHI(i, p), c.echi.at(n));
        // The step is a twentieth of the range: 0.0 to 0.5 gives 0.025. The same double expression
        // is used here, so exact equality is right.
        EXPECT_EQ(w.state().config.ECSTEP(i, p), (c.echi.at(n) - c.eclo.at(n)) / 20);
      }
    // OMEGA counts from 1 and the vector from 0. An empty list, as with NHC 0, checks nothing.
    for (std::size_t j = 0; j < c.omega.size(); ++j) EXPECT_EQ(w.state().config.OMEGA(int(j) + 1), c.omega[j]) << j;
    for (const auto& p : c.positions)
      EXPECT_EQ(w.state().config.IPOS(p.i, p.j, p.c, p.k), p.m) << p.i << p.j << p.c << p.k;
  }
}

// 3 components, 4 periods and 5 harmonics give 3 * (1 + 2 * 4 * 5) = 123 unknowns. The test proves
// that IPOS maps them onto 1 to 123 without gap or overlap.
TEST(ConfigValues, PositionsAreOneToNunkEachOnce) {
  WorkDir w;
  w.write("config.dat", lines({"in/", "out/", "1990 2005", "monthly", "3", "0", "0 1", "0 1", "0 1", "4", "1 2 3 4",
                               "5"}));
  ASSERT_TRUE(w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); }).returned);
  ASSERT_EQ(w.state().config.NUNK, 123);
  // One slot more than NUNK because positions count from 1; slot 0 is not examined. at() throws on
  // a position above NUNK.
  std::vector<int> seen(w.state().config.NUNK + 1, 0);
  int expected = w.state().config.NEXP;  // amplitudes first, then pairs in component, period, harmonic order
  for (int i = 1; i <= 3; ++i) {
    ++seen.at(w.state().config.IPOS(i, 0, 1, 1));
    for (int j = 1; j <= 4; ++j)
      for (int k = 1; k <= 5; ++k) {
        // The two members of a pair are neighbours, c = 1 before c = 2. The first pair gets 4 and
        // 5, right after the three amplitudes.
        EXPECT_EQ(w.state().config.IPOS(i, j, 1, k), ++expected);
        EXPECT_EQ(w.state().config.IPOS(i, j, 2, k), ++expected);
        ++seen.at(w.state().config.IPOS(i, j, 1, k));
        ++seen.at(w.state().config.IPOS(i, j, 2, k));
      }
  }
  for (int m = 1; m <= w.state().config.NUNK; ++m) EXPECT_EQ(seen[m], 1) << m;
}

// OMEGA takes 6.283185 as a 32-bit float, not the double 2 pi.
TEST(ConfigValues, AngularFrequencyUsesTheSinglePrecisionConstant) {
  WorkDir w;
  // The negative period is deliberate: the check rejects zero and nothing else about the sign, so
  // -2 is accepted and gives a negative frequency.
  w.write("config.dat", lines({"in/", "out/", "1990 2005", "monthly", "1", "0", "0 1", "3", "1 0.25 -2", "1"}));
  ASSERT_TRUE(w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); }).returned);
  EXPECT_EQ(w.state().config.OMEGA(1), 6.28318500518798828125);
  // The two constants differ from the seventh decimal on, so replacing the single precision value
  // by the double one would change results and fails here.
  EXPECT_NE(w.state().config.OMEGA(1), 6.283185307179586);
  EXPECT_EQ(w.state().config.OMEGA(2), 6.28318500518798828125 / 0.25);
  EXPECT_EQ(w.state().config.OMEGA(3), 6.28318500518798828125 / -2.0);
}

// Covers how two numbers may be laid out in a record: blanks, tabs or one comma separate them,
// line ends are crossed until both are found, and whatever is left on the last line is dropped.
TEST(ConfigValues, NumberRecordForms) {
  struct Case {
    const char* name;
    std::vector<const char*> rangeLines;  // the lines from the first range record on
    double lo, hi;
    int nhc;  // read from the line after the range record
  };
  // A comma may stand on either side of a line end but not on both, which would make an empty item
  // and a stop. A slash is harmless once the last value has been read, but ends the record early
  // before that. 1e-400 becomes 0, while a number too large for a double is an error.
  const Case cases[] = {
      {"comma and a remark", {"0.1,0.5 the range of the exponent", "1"}, 0.1, 0.5, 1},
      {"comma with blanks", {"0.1 , 0.5", "1"}, 0.1, 0.5, 1},
      {"blank then comma", {"0.1 ,0.5", "1"}, 0.1, 0.5, 1},
      {"tabs", {"\t0.1\t\t0.5\t", "1"}, 0.1, 0.5, 1},
      {"carriage return at the end", {"0.1 0.5\r", "1\r"}, 0.1, 0.5, 1},
      {"upper end on the next line", {"0.1", "0.5", "1"}, 0.1, 0.5, 1},
      {"upper end on a later line", {"0.1", "", "  ", "0.5 x", "1"}, 0.1, 0.5, 1},
      {"comma at the start of the next line", {"0.1", ",0.5", "1"}, 0.1, 0.5, 1},
      {"comma at the end of the line", {"0.1,", "0.5", "1"}, 0.1, 0.5, 1},
      {"slash right after the last value", {"0.1 0.5/", "1"}, 0.1, 0.5, 1},
      {"slash after the last value and blanks", {"0.1 0.5 / 3 4", "1"}, 0.1, 0.5, 1},
      {"anything after the last value", {"0.1 0.5 2*3 ,, x;y", "1"}, 0.1, 0.5, 1},
      {"bare integers", {"-1 2", "1"}, -1.0, 2.0, 1},
      {"signs and short forms", {"+.5 -5.", "1"}, 0.5, -5.0, 1},
      {"exponents E e D d", {"1.5E-1 2.5d+2", "1"}, 0.15, 250.0, 1},
      {"exponent D without sign", {"1D2 1e0", "1"}, 100.0, 1.0, 1},
      {"full double precision, beyond a float", {"0.1 1e39", "1"}, 0.1, 1e39, 1},
      {"underflow to zero", {"1e-400 0", "1"}, 0.0, 0.0, 1},
      {"integer record with a remark and a slash", {"0 1", "1/ harmonic components"}, 0.0, 1.0, 1},
      {"integer record leading zeros and plus", {"0 1", "+0001"}, 0.0, 1.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = lines({"in/", "out/", "1990 2005", "monthly", "1", "0"});
    // The NHC record is part of rangeLines, since some cases test its form too.
    for (const char* l : c.rangeLines) text += std::string(l) + "\n";
    text += lines({"1.0", "1"});
    WorkDir w;
    w.write("config.dat", text);
    auto r = w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); });
    ASSERT_TRUE(r.returned) << r.console << r.errors;
    // Exact comparison shows that the text is read as a double: passing through a float would
    // alter 0.1 and could not hold 1e39.
    EXPECT_EQ(w.state().config.ECLO(1, 0), c.lo);
    EXPECT_EQ(w.state().config.ECHI(1, 0), c.hi);
    EXPECT_EQ(w.state().config.ECSTEP(1, 0), (c.hi - c.lo) / 20);
    // Shows that reading resumed on the right line. A leftover from the range line, such as the 3
    // in "/ 3 4", would appear here.
    EXPECT_EQ(w.state().config.NHC, c.nhc);
  }
}

TEST(ConfigValues, RangeAndStepExamples) {
  struct Case {
    const char* range;
    double step;
  };
  // Ends are not checked against each other.
  const Case cases[] = {{"0.0 0.5", 0.025}, {"0.1, 0.5 remark", (0.5 - 0.1) / 20}, {"0.5 0.1", (0.1 - 0.5) / 20},
                        {"0.3 0.3", 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    WorkDir w;
    // With "annual" the file may end after the ranges, which keeps the example to the record under
    // test.
    w.write("config.dat", lines({"in/", "out/", "1990 2005", "annual", "1", "0", c.range}));
    ASSERT_TRUE(w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); }).returned);
    // Reversed ends give a negative step, (0.1 - 0.5) / 20 = -0.02, and equal ends give 0.
    // READCONFIG accepts both.
    EXPECT_EQ(w.state().config.ECSTEP(1, 0), c.step);
  }
}

TEST(ConfigValues, TextRecords) {
  struct Case {
    const char* name;
    std::string line1, line2, line3, line4;
    std::string indir, outdir, resol;
    int years0, years1;
  };
  // A carriage return ends the record wherever it stands, so "data/\rold/" yields "data/". Leading
  // blanks and a trailing tab are kept. The resolution holds 7 characters, which turns
  // "monthlyish" into "monthly".
  const Case cases[] = {
      {"plain", "data/", "out/", "1990 2005", "monthly", "data/", "out/", "monthly", 1990, 2005},
      {"empty prefixes", "", "", "1990,2005", "daily", "", "", "daily", 1990, 2005},
      {"leading blanks stay", "  data/", " out/", " 1990 , 2005 ", "annual", "  data/", " out/", "annual", 1990,
       2005},
      {"carriage return in the middle", "data/\rold/", "out/\r", "1990 2005\r", "daily\rx", "data/", "out/", "daily",
       1990, 2005},
      {"trailing blanks", "data/   ", "out/\t", "-5 5", "annual   ", "data/", "out/\t", "annual", -5, 5},
      {"long word cut to 7", "a", "b", "1 2", "monthlyish", "a", "b", "monthly", 1, 2},
      {"years over two lines", "a", "b", "1990\n2005", "annual", "a", "b", "annual", 1990, 2005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir w;
    // The tail carries the harmonic records for every word. The annual cases leave them unread, so
    // one tail serves all.
    w.write("config.dat", c.line1 + "\n" + c.line2 + "\n" + c.line3 + "\n" + c.line4 + "\n1\n0\n0 1\n1\n1\n1\n");
    auto r = w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); });
    ASSERT_TRUE(r.returned) << r.errors;
    // Trailing blanks are removed before comparing, so the test says nothing about how many are
    // stored.
    EXPECT_EQ(w.state().config.INDIR.trimmed(), c.indir);
    EXPECT_EQ(w.state().config.OUTDIR.trimmed(), c.outdir);
    EXPECT_EQ(w.state().config.RESOL.trimmed(), c.resol);
    EXPECT_EQ(w.state().config.YEARS[0], c.years0);
    EXPECT_EQ(w.state().config.YEARS[1], c.years1);
  }
}

TEST(ConfigValues, WindowsLineEndsThroughout) {
  WorkDir w;
  w.setUp(Config(), {"a.dat"});
  // Replaces the config.dat from setUp. Each kind of record ends in a carriage return here: text,
  // integer and real. The series file keeps plain line ends, as it is not what is tested.
  w.write("config.dat", "in/\r\nout/\r\n2000 2000\r\nmonthly\r\n1\r\n0\r\n0 3e-9\r\n1\r\n1.0\r\n1\r\n");
  w.write("in/a.dat", "2000 1 5\n2000 2 4\n2000 3 6\n2000 4 5\n2000 5 4\n2000 6 6\n2000 7 5\n");
  auto r = w.run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(w.lines("Protocol.txt"), (Lines{"", CONFIG_OK, FILES_OK, "Processing file a.dat",
                                             "File a.dat successfully processed", "Done"}));
}

// ---- the resolution word in a whole run ---------------------------------------

TEST(ConfigResolution, WordForms) {
  const std::string& seasonal = testkit::HEADER_SEASONAL;
  const std::string& annual = testkit::HEADER_ANNUAL;
  struct Case {
    const char* word;
    bool harmonicRecords;  // config.dat carries the three harmonic records
    const char* series;
    int status;
    std::string console;  // after " Processing a.dat"
    Lines protocol;       // after the two control-file lines
    const std::string* header;
  };
  const char* ANNUAL_SERIES = "2000 1\n2001 2\n2002 3\n2003 1\n2004 2\n2005 3\n2006 1\n";
  const char* MONTHLY_SERIES = "2000 1 5\n2000 2 4\n2000 3 6\n2000 4 5\n2000 5 4\n2000 6 6\n2000 7 5\n";
  // "monthlyXYZ" is cut to its first 7 letters and works, but "annuals" has exactly 7, is not cut
  // and so matches no known word. A wrong word is not refused while config.dat is read: CONFIG_OK
  // is still logged, and the run stops at the first series it finds.
  const Case cases[] = {
      {"annual", false, ANNUAL_SERIES, 0, "", {"Processing file a.dat", "File a.dat successfully processed", "Done"},
       &annual},
      {"annual ", false, ANNUAL_SERIES, 0, "",
       {"Processing file a.dat", "File a.dat successfully processed", "Done"}, &annual},
      {"annual\r", false, ANNUAL_SERIES, 0, "",
       {"Processing file a.dat", "File a.dat successfully processed", "Done"}, &annual},
      {"monthly", true, MONTHLY_SERIES, 0, "",
       {"Processing file a.dat", "File a.dat successfully processed", "Done"}, &seasonal},
      {"monthlyXYZ", true, MONTHLY_SERIES, 0, "",
       {"Processing file a.dat", "File a.dat successfully processed", "Done"}, &seasonal},
      {" annual", true, ANNUAL_SERIES, 1, " Invalid resolution specification\n", {"Processing file a.dat"}, &seasonal},
      {"Annual", true, ANNUAL_SERIES, 1, " Invalid resolution specification\n", {"Processing file a.dat"}, &seasonal},
      {"ANNUAL", true, ANNUAL_SERIES, 1, " Invalid resolution specification\n", {"Processing file a.dat"}, &seasonal},
      {"Daily", true, "", 1, " Invalid resolution specification\n", {"Processing file a.dat"}, &seasonal},
      {"", true, MONTHLY_SERIES, 1, " Invalid resolution specification\n", {"Processing file a.dat"}, &seasonal},
      {"annuals", true, ANNUAL_SERIES, 1, " Invalid resolution specification\n", {"Processing file a.dat"},
       &seasonal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + "'");
    WorkDir w;
    Config cfg;
    cfg.resol = c.word;
    cfg.ranges = {"0 3e-9"};
    cfg.harmonics = c.harmonicRecords;
    // gone.dat is never written. Coming first, it shows that a missing series is skipped even
    // under a wrong resolution word, and b.dat shows whether the run goes on after a.dat.
    w.setUp(cfg, {"gone.dat", "a.dat", "b.dat"});
    w.write("in/a.dat", c.series);
    w.write("in/b.dat", c.series);
    auto r = w.run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(testkit::withoutWarnings(r.errors), "");
    std::string console = " Processing gone.dat\n Cannot find file gone.dat. Skipping\n Processing a.dat\n" + c.console;
    Lines protocol = {"", CONFIG_OK, FILES_OK, "File not found: gone.dat. Skipping"};
    protocol.insert(protocol.end(), c.protocol.begin(), c.protocol.end());
    // After a wrong word the run ends at a.dat, so b.dat must leave no trace in either output.
    if (c.status == 0) {
      console += " Processing b.dat\n";
      // Inserted before the last element because "Done" closes the protocol once, after all
      // series.
      protocol.insert(protocol.end() - 1, {"Processing file b.dat", "File b.dat successfully processed"});
    }
    EXPECT_EQ(r.console, console);
    EXPECT_EQ(w.lines("Protocol.txt"), protocol);
    // The header is expected even when the run stops at a.dat, so the statistics file is begun
    // before the word is refused. Every word but "annual" gets the seasonal header.
    EXPECT_EQ(w.lines("out/Statistics.csv").at(0), *c.header);
  }
}

// A word other than "annual" makes config.dat carry the harmonic records.
TEST(ConfigResolution, OnlyTheExactWordDropsTheHarmonicRecords) {
  for (const char* word : {" annual", "Annual", "annua"}) {
    SCOPED_TRACE(word);
    WorkDir w;
    // The file ends after the range, which would be complete for "annual". Any of these words
    // makes the reader go on to NHC and meet the end of the file, hence an input error and not a
    // stop over the word itself.
    w.write("config.dat", lines({"in/", "out/", "1990 2005", word, "1", "0", "0 1"}));
    auto r = w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); });
    EXPECT_FALSE(r.returned);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.errors.rfind("reduvav: config.dat: ", 0), 0u);
  }
}

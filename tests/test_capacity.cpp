// Every capacity of the program one below, at and one above its limit: what
// fits is read and treated whole, what does not is refused with its message.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"

namespace {

using testkit::WorkDir;

using testkit::contains;

long countOf(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// A config.dat of one component with a constant exponent coefficient.
std::string config(const std::string& resol, const std::string& range, const std::string& years = "1 9999",
                   const std::string& indir = "in/", const std::string& outdir = "out/") {
  std::string c = indir + "\n" + outdir + "\n" + years + "\n" + resol + "\n1\n0\n" + range + "\n";
  if (resol != "annual") c += "0\n\n0\n";  // no harmonics
  return c;
}

// Monthly lines from January of `first` on, one per month, slowly falling.
std::string monthlyLines(int first, int count) {
  std::string s;
  for (int k = 0; k < count; ++k)
    s += std::to_string(first + k / 12) + " " + std::to_string(k % 12 + 1) + " " + std::to_string(100.0 - 0.01 * k) + "\n";
  return s;
}

std::string annualLines(int first, int count) {
  std::string s;
  for (int k = 0; k < count; ++k) s += std::to_string(first + k) + " " + std::to_string(50.0 - k) + "\n";
  return s;
}

struct Batch {
  testkit::RunResult result;
  std::vector<std::string> console, protocol;
};

Batch runBatch(const WorkDir& w) {
  Batch b;
  b.result = w.run();
  b.console = testkit::splitLines(b.result.console);
  b.protocol = w.lines("Protocol.txt");
  return b;
}

// ---- points of a series --------------------------------------------------

struct PointsCase {
  int points;
  bool used;
  friend void PrintTo(const PointsCase& c, std::ostream* os) { *os << c.points; }
};

class PointsInThePeriod : public ::testing::TestWithParam<PointsCase> {};

// 250 years of months hold 3000 points; the 3001st is a second value for a
// month that is already there, so the walk stays at its 3000 steps.
TEST_P(PointsInThePeriod, UpTo3000AreFitted) {
  const PointsCase& c = GetParam();
  WorkDir w;
  w.write("config.dat", config("monthly", "0 0.01"));
  w.write("files.dat", "s.dat\n");
  std::string series = monthlyLines(1800, std::min(c.points, 3000));
  for (int extra = 3000; extra < c.points; ++extra) series += "1800 1 99.5\n";
  w.write("in/s.dat", series);
  w.mkdir("out");
  Batch b = runBatch(w);
  ASSERT_EQ(b.result.status, 0) << b.result.errors;
  if (c.used) {
    EXPECT_EQ(w.state().series.NDATA, c.points);
    EXPECT_TRUE(contains(b.protocol, "File s.dat successfully processed"));
    EXPECT_EQ(w.lines("out/Res_s.dat").size(), 1u + 1u + 1u + 3000u);
  } else {
    EXPECT_TRUE(contains(b.console, " Too many valid points in s.dat. Skipping"));
    EXPECT_TRUE(contains(b.protocol, "Too many valid points in: s.dat. Skipping"));
    EXPECT_FALSE(w.exists("out/Res_s.dat"));
    EXPECT_EQ(w.state().series.NDATA, 3000);  // the points past the capacity were counted, not stored
  }
  EXPECT_EQ(b.protocol.back(), "Done");
}

INSTANTIATE_TEST_SUITE_P(Capacity, PointsInThePeriod,
                         ::testing::Values(PointsCase{2999, true}, PointsCase{3000, true}, PointsCase{3001, false}),
                         [](const auto& info) { return std::to_string(info.param.points); });

// ---- length of the period --------------------------------------------------

struct PeriodCase {
  const char* name;
  std::string resol;
  int years;
  int steps;  // steps of the walk over those years
  bool used;
  friend void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }
};

class PeriodLength : public ::testing::TestWithParam<PeriodCase> {};

// Points in the first and in the last year only: the walk covers every step
// between them, and a walk over 3000 steps is refused.
TEST_P(PeriodLength, WalkOfUpTo3000Steps) {
  const PeriodCase& c = GetParam();
  const int first = 2001, last = first + c.years - 1;
  std::string series;
  if (c.resol == "daily") {
    for (int d = 1; d <= 4; ++d) series += std::to_string(first) + " 3 " + std::to_string(d) + " " + std::to_string(9 - d) + "\n";
    for (int d = 1; d <= 4; ++d) series += std::to_string(last) + " 9 " + std::to_string(d) + " " + std::to_string(5 - d) + "\n";
  } else {
    for (int m = 1; m <= 4; ++m) series += std::to_string(first) + " " + std::to_string(m) + " " + std::to_string(9 - m) + "\n";
    for (int m = 9; m <= 12; ++m) series += std::to_string(last) + " " + std::to_string(m) + " " + std::to_string(14 - m) + "\n";
  }
  WorkDir w;
  w.write("config.dat", config(c.resol, "0 0.01"));
  w.write("files.dat", "s.dat\n");
  w.write("in/s.dat", series);
  w.mkdir("out");
  Batch b = runBatch(w);
  ASSERT_EQ(b.result.status, 0) << b.result.errors;
  if (c.used) {
    EXPECT_TRUE(contains(b.protocol, "File s.dat successfully processed"));
    EXPECT_EQ(INPOUTP::walkSteps(w.state().config.resolution(), w.state().series.FIRSTYR, w.state().series.LASTYR),
              c.steps);
    EXPECT_EQ(w.lines("out/Res_s.dat").size(), 1u + 1u + 1u + static_cast<std::size_t>(c.steps));
  } else {
    EXPECT_TRUE(contains(b.console, " Too long period in s.dat. Skipping"));
    EXPECT_TRUE(contains(b.protocol, "Too long period in: s.dat. Skipping"));
    EXPECT_FALSE(w.exists("out/Res_s.dat"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Capacity, PeriodLength,
    ::testing::Values(PeriodCase{"daily_7_years", "daily", 7, 2556, true},     // 2001-2007: one leap year
                      PeriodCase{"daily_8_years", "daily", 8, 2922, true},     // 2001-2008: two
                      PeriodCase{"daily_9_years", "daily", 9, 3287, false},
                      PeriodCase{"monthly_249_years", "monthly", 249, 2988, true},
                      PeriodCase{"monthly_250_years", "monthly", 250, 3000, true},
                      PeriodCase{"monthly_251_years", "monthly", 251, 3012, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- entries of files.dat ----------------------------------------------------

struct ListCase {
  const char* name;
  int names;
  bool emptyLastLine;  // one more entry with an empty name
  int entries;
  friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }
};

class FileListLength : public ::testing::TestWithParam<ListCase> {};

TEST_P(FileListLength, UpTo1000EntriesAreTreated) {
  const ListCase& c = GetParam();
  std::string list;
  for (int k = 1; k <= c.names; ++k) list += std::string("m") + std::to_string(k) + ".dat\n";
  if (c.emptyLastLine) list += "\n";
  WorkDir w;
  w.write("config.dat", config("annual", "0 0.1"));
  w.write("files.dat", list);
  w.mkdir("out");
  Batch b = runBatch(w);
  if (c.entries <= 1000) {
    ASSERT_EQ(b.result.status, 0) << b.result.errors;
    EXPECT_EQ(w.state().files.NFILES, c.entries);
    EXPECT_EQ(countOf(b.console, " Processing "), c.entries);
    EXPECT_EQ(countOf(b.protocol, "File not found: "), c.entries);
    EXPECT_TRUE(contains(b.console, " Processing m" + std::to_string(c.names) + ".dat"));
    EXPECT_EQ(b.protocol.back(), "Done");
  } else {
    EXPECT_EQ(b.result.status, 1);
    EXPECT_EQ(b.result.console, " Stop: Number of files in files.dat should be less or equal 1000\n");
    EXPECT_EQ(b.protocol, (std::vector<std::string>{"", testkit::CONFIG_OK,
                                                    "Stop: Number of files in files.dat should be less or equal 1000"}));
    EXPECT_FALSE(w.exists("out/Statistics.csv"));
  }
}

INSTANTIATE_TEST_SUITE_P(Capacity, FileListLength,
                         ::testing::Values(ListCase{"lines_999", 999, false, 999},
                                           ListCase{"lines_1000", 1000, false, 1000},
                                           ListCase{"lines_1001", 1001, false, 1001},
                                           ListCase{"names_999_and_an_empty_line", 999, true, 1000},
                                           ListCase{"names_1000_and_an_empty_line", 1000, true, 1001}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a name of files.dat -----------------------------------------------------

class NameLength : public ::testing::TestWithParam<int> {};

// An entry of up to 80 characters is taken whole. An 81-character line is
// skipped, also where a file of its first 80 exists: it names another file.
TEST_P(NameLength, EntryOfAtMost80CharactersIsTakenWhole) {
  const int listed = GetParam();
  std::string name;
  for (int k = 0; name.size() < static_cast<std::size_t>(listed); ++k) name += static_cast<char>('a' + k % 26);
  const std::string kept = name.substr(0, 80);
  WorkDir w;
  w.write("config.dat", config("annual", "0 0.1"));
  w.write("files.dat", name + "\n");
  w.write("in/" + kept, annualLines(1950, 8));
  w.mkdir("out");
  Batch b = runBatch(w);
  ASSERT_EQ(b.result.status, 0) << b.result.errors;
  EXPECT_TRUE(contains(b.console, " Processing " + kept));
  if (listed > 80) {
    EXPECT_TRUE(contains(b.console, " Too long name " + kept + ". Skipping"));
    EXPECT_TRUE(contains(b.protocol, "Too long name: " + kept + ". Skipping"));
    EXPECT_FALSE(w.exists("out/Res_" + kept));
    EXPECT_EQ(w.lines("out/Statistics.csv").size(), 1u);
    return;
  }
  EXPECT_TRUE(contains(b.protocol, "File " + kept + " successfully processed"));
  EXPECT_TRUE(w.exists("out/Res_" + kept));
  EXPECT_EQ(w.lines("out/Statistics.csv").at(1).substr(0, kept.size() + 1), kept + ",");
}

INSTANTIATE_TEST_SUITE_P(Capacity, NameLength, ::testing::Values(79, 80, 81),
                         [](const auto& info) { return "chars_" + std::to_string(info.param); });

// ---- directory prefixes ----------------------------------------------------------

// A relative directory path of exactly `length` characters that ends with a
// separator, in components that a file system accepts.
std::string directoryOf(std::size_t length) {
  std::string p;
  for (char letter = 'a'; p.size() < length; ++letter) {
    const std::size_t rest = length - p.size();
    p += std::string(rest > 150 ? 100 : rest - 1, letter) + "/";
  }
  return p;
}

class PrefixLength : public ::testing::TestWithParam<int> {};

// Prefixes of up to 256 characters are taken whole; a longer one is refused
// (cut, it would name another directory).
TEST_P(PrefixLength, PrefixOfAtMost256CharactersIsTakenWhole) {
  const int length = GetParam();
  const std::string dir = directoryOf(std::min(length, 256));
  ASSERT_EQ(dir.size(), static_cast<std::size_t>(std::min(length, 256)));
  ASSERT_EQ(dir.back(), '/');
  const std::string line = length > 256 ? dir + "x" : dir;
  WorkDir w;
  w.write("config.dat", config("annual", "0 0.1", "1 9999", line, line));
  w.write("files.dat", "s.dat\n");
  w.write(dir + "s.dat", annualLines(1950, 8));
  Batch b = runBatch(w);
  if (length > 256) {
    EXPECT_EQ(b.result.status, 1);
    EXPECT_EQ(b.result.console, " Stop: error in the file config.dat\n");
    EXPECT_FALSE(w.exists(dir + "Statistics.csv"));
    return;
  }
  ASSERT_EQ(b.result.status, 0) << b.result.errors;
  EXPECT_EQ(w.state().config.INDIR.trimmed(), dir);
  EXPECT_EQ(w.state().config.OUTDIR.trimmed(), dir);
  EXPECT_TRUE(contains(b.protocol, "File s.dat successfully processed"));
  EXPECT_TRUE(w.exists(dir + "Res_s.dat"));
  EXPECT_EQ(w.lines(dir + "Statistics.csv").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Capacity, PrefixLength, ::testing::Values(255, 256, 257),
                         [](const auto& info) { return "chars_" + std::to_string(info.param); });

// ---- model shape ---------------------------------------------------------------

struct ShapeCase {
  const char* name;
  int nexp, npow, nhc, nharm;
  std::string stop;  // empty when the configuration is accepted
  friend void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }
};

class ModelShape : public ::testing::TestWithParam<ShapeCase> {};

// Empty search ranges: an accepted shape is read and numbered, the series is
// read, and no search runs, so the series ends without a fit.
TEST_P(ModelShape, UnknownsAndCoefficientsWithinTheirCapacities) {
  const ShapeCase& c = GetParam();
  std::string cfg = "in/\nout/\n1 9999\nmonthly\n" + std::to_string(c.nexp) + "\n" + std::to_string(c.npow) + "\n";
  for (int r = 0; r < (c.npow + 1) * c.nexp; ++r) cfg += "0.5 0.5\n";
  cfg += std::to_string(c.nhc) + "\n";
  for (int j = 1; j <= c.nhc; ++j) cfg += std::to_string(1.0 / j) + " ";
  cfg += "\n";
  cfg += std::to_string(c.nharm) + "\n";
  WorkDir w;
  w.write("config.dat", cfg);
  w.write("files.dat", "s.dat\n");
  w.write("in/s.dat", monthlyLines(1990, 12));
  w.mkdir("out");
  Batch b = runBatch(w);
  if (!c.stop.empty()) {
    EXPECT_EQ(b.result.status, 1);
    EXPECT_EQ(b.result.console, " " + c.stop + "\n");
    EXPECT_EQ(b.protocol, (std::vector<std::string>{"", c.stop}));
    return;
  }
  ASSERT_EQ(b.result.status, 0) << b.result.errors;
  const int nunk = (2 * c.nhc * c.nharm + 1) * c.nexp;
  EXPECT_EQ(w.state().config.NUNK, nunk);
  EXPECT_EQ(w.state().config.NECOEF, (c.npow + 1) * c.nexp);
  EXPECT_EQ(w.state().config.IPOS(c.nexp, c.nhc, 2, c.nharm), nunk);  // the last unknown takes the last position
  EXPECT_EQ(w.state().search.NPASSES, 0);
  EXPECT_TRUE(contains(b.protocol, testkit::CONFIG_OK));
  EXPECT_TRUE(contains(b.protocol, "Processing file s.dat"));
  EXPECT_EQ(b.protocol.back(), "Done");
}

// (2*NHC*NHARM + 1)*NEXP takes no value from 206 to 254: 204 and 205 are the
// largest shapes that fit 250 unknowns, 255 the smallest above.
INSTANTIATE_TEST_SUITE_P(
    Capacity, ModelShape,
    ::testing::Values(
        ShapeCase{"unknowns_204", 4, 0, 5, 5, ""}, ShapeCase{"unknowns_205", 5, 0, 5, 4, ""},
        ShapeCase{"unknowns_255", 5, 0, 5, 5, "Stop: Number of linear unknowns should be less or equal 250"},
        ShapeCase{"coefficients_4", 2, 1, 1, 1, ""}, ShapeCase{"coefficients_5", 5, 0, 1, 1, ""},
        ShapeCase{"coefficients_6_from_3_components", 3, 1, 1, 1,
                  "Stop: Number of exponent coefficients should be less or equal 5"},
        ShapeCase{"coefficients_6_from_power_2", 2, 2, 1, 1,
                  "Stop: Number of exponent coefficients should be less or equal 5"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- line numbers in messages ----------------------------------------------------

// A line number keeps four characters: from line 10000 on it shows as ****.
TEST(LineNumbers, FromLine10000TheMessageShowsAsterisks) {
  std::string series;
  for (int k = 1; k <= 9997; ++k) series += "1800 1 5\n";  // outside the period: skipped silently
  series += "line 9998\nline 9999\nline 10000\nline 10001\n";
  series += monthlyLines(1990, 8);
  WorkDir w;
  w.write("config.dat", config("monthly", "1 1", "1900 2100"));
  w.write("files.dat", "s.dat\n");
  w.write("in/s.dat", series);
  w.mkdir("out");
  Batch b = runBatch(w);
  ASSERT_EQ(b.result.status, 0) << b.result.errors;
  std::vector<std::string> formats;
  for (const auto& l : b.protocol)
    if (l.rfind("Invalid format", 0) == 0) formats.push_back(l);
  EXPECT_EQ(formats, (std::vector<std::string>{"Invalid format. Line 9998 skipped", "Invalid format. Line 9999 skipped",
                                               "Invalid format. Line **** skipped", "Invalid format. Line **** skipped"}));
  EXPECT_EQ(w.state().series.NDATA, 8);
}

}  // namespace

// Result files: the calendar walk over whole years, the row shapes of each
// resolution, which data point a row shows, and the coefficient block.
#include <gtest/gtest.h>

#include <array>
#include <numbers>
#include <string>
#include <vector>

#include "TestKit.h"
#include "WriterKit.h"
#include "base/Text.h"

namespace {

using testkit::WorkDir;
using writerkit::fields;

// Number fields are compared as text in the result file's own form, such as "  0.200000E+01" for
// 2, so a wrong width or digit count fails as surely as a wrong value.
std::string e14(double v) {
  std::string s;
  TEXT::appendE14(s, v);
  return s;
}

// The date fields that begin a row, with the comma after them.
std::string datePrefix(int year, int month = 0, int day = 0) {
  // A month or day of 0 stands for a field the resolution lacks: annual rows pass the year alone,
  // monthly rows leave out the day. Each field is padded to five characters, so (1990, 1) gives "
  // 1990,    1,".
  std::string s;
  TEXT::appendInt(s, year, 5);
  if (month) {
    s += ',';
    TEXT::appendInt(s, month, 5);
  }
  if (day) {
    s += ',';
    TEXT::appendInt(s, day, 5);
  }
  return s + ',';
}

// Returns the first line that begins with the prefix, since rfind from position 0 can match only
// there, or null when there is none. The pointer goes into the caller's vector and is good only
// while that vector lives unchanged.
const std::string* findRow(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return &l;
  return nullptr;
}

// A search of one pass near exponent 0: the walk, not the fit, is under test.
std::string dailyConfig(const std::string& years) {
  return "in/\nout/\n" + years + "\ndaily\n1\n0\n0 3e-9\n0\n\n0\n";
}
const char* const kAnnualConfig = "in/\nout/\n1900 2100\nannual\n1\n0\n0 3e-9\n";
// One component with a near-zero range and no harmonic components.
const char* const kMonthlyConfig = "in/\nout/\n1900 2100\nmonthly\n1\n0\n0 3e-9\n0\n\n0\n";

// The configured period, 1900 to 2100, is much wider than the data, so the 36 expected rows show
// that the walk takes its years from the series. It fills those years up to whole ones, although
// the data start in March and stop in October.
TEST(ResultWalk, MonthlyRunsFromJanuaryOfTheFirstToDecemberOfTheLastYear) {
  WorkDir w;
  w.mkdir("out");
  w.write("config.dat", kMonthlyConfig);
  // Trailing blanks of the list entry stay out of the path.
  w.write("files.dat", "a.dat   \n");
  std::string series;
  double value = 10;
  // Runs from March 1990 to October 1992: 10 + 12 + 10 = 32 points with values from 10 to 25.5.
  // Steps of 0.5 are exact in binary and in the six decimals of to_string, so the values read back
  // unchanged.
  for (int y = 1990, m = 3; y < 1992 || m <= 10; value += 0.5) {
    series += std::to_string(y) + " " + std::to_string(m) + " " + std::to_string(value) + "\n";
    if (++m == 13) m = 1, ++y;
  }
  w.write("in/a.dat", series);
  // A longer result file of an earlier run is replaced completely.
  w.write("out/Res_a.dat", std::string(5000, 'x') + "\n");

  const auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.console << r.errors;
  const auto lines = w.lines("out/Res_a.dat");
  // Three lines come before the rows: the coefficient heading, one line for the single component
  // and the column heading.
  ASSERT_EQ(lines.size(), 3u + 36u);
  EXPECT_EQ(lines[0], "Lambda, Coeffs");
  EXPECT_EQ(fields(lines[1]).size(), 2u);
  EXPECT_EQ(lines[2], "Year, Month, Value, Main comp, Seasonal comp, Trend, Residue");

  // The expected value starts again at 10 and moves on only at rows with data, which keeps it in
  // step with the series across the empty months.
  value = 10;
  for (int s = 0; s < 36; ++s) {
    // Step 14, for example, is 1990 + 1 = 1991 and month 2 + 1 = 3.
    const int year = 1990 + s / 12, month = s % 12 + 1;
    const std::string& row = lines[3 + s];
    SCOPED_TRACE(row);
    ASSERT_EQ(row.rfind(datePrefix(year, month), 0), 0u);
    // False for January and February 1990 and for November and December 1992, the four rows that
    // the walk adds around the 32 points.
    const bool hasData = (year > 1990 || month >= 3) && (year < 1992 || month <= 10);
    const auto f = fields(row);
    if (hasData) {
      ASSERT_EQ(f.size(), 7u);
      EXPECT_EQ(f[2], e14(value));
      value += 0.5;
    } else {
      // The empty value field; no residue after the trend.
      ASSERT_EQ(f.size(), 6u);
      EXPECT_EQ(f[2], "");
    }
  }
  EXPECT_EQ(lines[3].substr(0, 13), " 1990,    1,,");
}

struct DailyCase {
  const char* years;
  int first, last;
  std::size_t rows;
  std::vector<std::array<int, 3>> points;  // dates with data, one point each
  std::vector<std::array<int, 3>> absent;  // dates that get no row
};

// 1900 is the telling case: the Gregorian calendar gives it no leap day, but the walk goes by
// divisibility by 4 alone, so 366 rows and a 29 February are expected.
TEST(ResultWalk, DailyHasOneRowPerCalendarDayWithEveryYearDivisibleByFourALeapYear) {
  const DailyCase cases[] = {
      {"1999 2000",
       1999,
       2000,
       365 + 366,
       {{1999, 1, 1}, {1999, 2, 28}, {1999, 3, 1}, {1999, 12, 31}, {2000, 1, 1}, {2000, 2, 29}, {2000, 12, 31}},
       {{1999, 2, 29}}},
      {"1900 1900",
       1900,
       1900,
       366,
       {{1900, 1, 1}, {1900, 2, 28}, {1900, 2, 29}, {1900, 3, 1}, {1900, 6, 30}, {1900, 12, 30}, {1900, 12, 31}},
       {}},
      {"2003 2004",
       2003,
       2004,
       365 + 366,
       {{2003, 1, 1}, {2003, 12, 31}, {2004, 1, 1}, {2004, 2, 29}, {2004, 3, 1}, {2004, 7, 4}, {2004, 12, 31}},
       {{2003, 2, 29}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.years);
    WorkDir w;
    w.mkdir("out");
    w.write("config.dat", dailyConfig(c.years));
    w.write("files.dat", "d.dat\n");
    std::string series;
    // Point n carries the value n + 1, so the value on a row tells which point landed there.
    for (std::size_t n = 0; n < c.points.size(); ++n)
      series += std::to_string(c.points[n][0]) + " " + std::to_string(c.points[n][1]) + " " +
                std::to_string(c.points[n][2]) + " " + std::to_string(n + 1) + "\n";
    w.write("in/d.dat", series);

    const auto r = w.run();
    ASSERT_EQ(r.status, 0) << r.console << r.errors;
    const auto lines = w.lines("out/Res_d.dat");
    ASSERT_EQ(lines.size(), 3u + c.rows);
    EXPECT_EQ(lines[2], "Year, Month, Day, Value, Main comp, Seasonal comp, Trend, Residue");
    EXPECT_EQ(lines[3].rfind(datePrefix(c.first, 1, 1), 0), 0u);
    EXPECT_EQ(lines.back().rfind(datePrefix(c.last, 12, 31), 0), 0u);
    // Every point lands on the row of its own date, 1 January of the second
    // year and the leap day included.
    std::size_t dataRows = 0;
    for (std::size_t n = 0; n < c.points.size(); ++n) {
      const auto& d = c.points[n];
      const std::string* row = findRow(lines, datePrefix(d[0], d[1], d[2]));
      ASSERT_NE(row, nullptr) << d[0] << "-" << d[1] << "-" << d[2];
      const auto f = fields(*row);
      ASSERT_EQ(f.size(), 8u) << *row;
      EXPECT_EQ(f[3], e14(double(n + 1))) << *row;
    }
    for (std::size_t l = 3; l < lines.size(); ++l) dataRows += fields(lines[l]).size() == 8;
    EXPECT_EQ(dataRows, c.points.size());
    for (const auto& d : c.absent) EXPECT_EQ(findRow(lines, datePrefix(d[0], d[1], d[2])), nullptr);
  }
}

TEST(ResultWalk, AnnualRowsHoldValueTrendAndResidue) {
  WorkDir w;
  w.mkdir("out");
  w.write("config.dat", kAnnualConfig);
  w.write("files.dat", "y.dat\n");
  std::string series;
  // Values run from 10 to 19 with 1995 left out. The gap must still get its row, with an empty
  // value and no residue: three fields in place of four.
  for (int y = 1990; y <= 1999; ++y)
    if (y != 1995) series += std::to_string(y) + " " + std::to_string(y - 1980) + "\n";
  w.write("in/y.dat", series);

  const auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.console << r.errors;
  const auto lines = w.lines("out/Res_y.dat");
  ASSERT_EQ(lines.size(), 3u + 10u);
  EXPECT_EQ(fields(lines[1]).size(), 2u);  // exponent coefficient and amplitude
  EXPECT_EQ(lines[2], "Year, Value, Trend, Residue");
  for (int y = 1990; y <= 1999; ++y) {
    const std::string& row = lines[3 + (y - 1990)];
    SCOPED_TRACE(row);
    ASSERT_EQ(row.rfind(datePrefix(y), 0), 0u);
    const auto f = fields(row);
    if (y == 1995) {
      ASSERT_EQ(f.size(), 3u);
      EXPECT_EQ(f[1], "");
    } else {
      ASSERT_EQ(f.size(), 4u);
      EXPECT_EQ(f[1], e14(y - 1980));
    }
  }
}

TEST(ResultWalk, TheLaterOfTwoPointsOfADateIsShownAndAnEarlierYearGetsNoRow) {
  WorkDir w;
  w.mkdir("out");
  w.write("config.dat", kMonthlyConfig);
  w.write("files.dat", "m.dat\n");
  // February comes twice, with 5 and then 7, and later means later in the file. The 1989 point
  // follows points of 1990 and lies within the configured period, yet the walk still begins in
  // 1990.
  std::string series = "1990 1 4\n1990 2 5\n1990 3 6\n1990 2 7\n1989 6 100\n";
  for (int m = 4; m <= 12; ++m) series += "1990 " + std::to_string(m) + " 8\n";
  w.write("in/m.dat", series);

  const auto r = w.run();
  ASSERT_EQ(r.status, 0) << r.console << r.errors;
  const auto lines = w.lines("out/Res_m.dat");
  ASSERT_EQ(lines.size(), 3u + 12u);
  const std::string* feb = findRow(lines, datePrefix(1990, 2));
  ASSERT_NE(feb, nullptr);
  EXPECT_EQ(fields(*feb)[2], e14(7));
  // The texts of 5 and 100 are looked for in whole lines, so neither superseded value may turn up
  // in any column or in the coefficient block.
  for (const auto& l : lines) {
    EXPECT_EQ(l.find(e14(5)), std::string::npos) << l;
    EXPECT_EQ(l.find(e14(100)), std::string::npos) << l;
  }
}

TEST(ResultFile, RowsShowValueMainSeasonalTrendAndThePlainResidue) {
  // The coefficients are set by hand instead of being searched for, so every number of a row can
  // be worked out from them.
  writerkit::Writer wr("monthly", 1990, 1990);
  auto& R = wr.R;
  R.config.NHC = 1;
  R.config.NHARM = 1;
  // One full cycle per unit of time, which is a year.
  R.config.OMEGA(1) = 2 * std::numbers::pi;
  wr.model.CBEST(1, 0, 1, 1) = 2;    // main component 2
  wr.model.CBEST(1, 1, 1, 1) = 0.5;  // seasonal 0.5 cos(2 pi t)
  wr.point(wr.time(1990, 6), 1.0);
  wr.point(wr.time(1990, 12), 3.0);
  wr.run();
  const auto lines = wr.result();
  ASSERT_EQ(lines.size(), 3u + 12u);
  EXPECT_EQ(lines[1], "  0.000000E+00,  0.200000E+01,  0.500000E+00,  0.000000E+00");
  // January lies at 1/12 of a year: 0.5 cos(2 pi / 12) = 0.433013, and with the main component 2
  // the trend is 2.43301. There is no point, so the value is empty and the residue is missing.
  EXPECT_EQ(lines[3], " 1990,    1,,  0.200000E+01,  0.433013E+00,  0.243301E+01");
  // June is half a cycle on, so the seasonal part is -0.5 and the trend 1.5. The residue is value
  // minus trend, 1 - 1.5 = -0.5, not divided by anything.
  EXPECT_EQ(lines[8], " 1990,    6,  0.100000E+01,  0.200000E+01, -0.500000E+00,  0.150000E+01, -0.500000E+00");
  EXPECT_EQ(lines[14], " 1990,   12,  0.300000E+01,  0.200000E+01,  0.500000E+00,  0.250000E+01,  0.500000E+00");
}

TEST(ResultFile, StepLengthsAreSinglePrecisionValues) {
  const struct {
    const char* resol;
    double dt;
  } cases[] = {
      {"daily", 0.002737850882112979888916015625},  // 1/365.25 in single precision
      {"monthly", 0.083333335816860198974609375},   // 1/12 in single precision
      {"annual", 1.0},
  };
  for (const auto& c : cases) {
    writerkit::Writer wr(c.resol, 2001, 2002);
    wr.run();
    // The comparison is exact on purpose. 1/12 in double precision differs from the expected step
    // by about 2.5e-9, which a comparison with a tolerance could let through.
    EXPECT_EQ(wr.walk().DT, c.dt) << c.resol;
  }
}

TEST(ResultFile, APointMatchesAStepWithinTheSinglePrecisionTolerance) {
  // The tolerance is 1e-5 as a single-precision value, 9.99999975e-6.
  const struct {
    double offset;
    bool matches;
  } cases[] = {
      {0, true}, {-9.9e-6, true}, {9.9e-6, true}, {9.9999999e-6, false}, {-9.9999999e-6, false}, {2e-5, false},
  };
  // The offsets 9.9999999e-6 lie between the single-precision tolerance and 1e-5 itself, so they
  // would match if the tolerance were held in double precision.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    writerkit::Writer wr("monthly", 1990, 1990);
    wr.model.CBEST(1, 0, 1, 1) = 1;
    wr.point(wr.time(1990, 5) + c.offset, 4);
    wr.run();
    const auto lines = wr.result();
    ASSERT_EQ(lines.size(), 3u + 12u);
    // Row 3 + 4 is May, and field 2 is the value after year and month. A point outside the
    // tolerance leaves it empty.
    EXPECT_EQ(fields(lines[3 + 4])[2], c.matches ? e14(4) : "");
  }
}

struct CoefficientCase {
  const char* resol;
  int nexp, npow, nhc, nharm;
  // One inner list per component, each with npow + 1 exponent coefficients, one amplitude and 2 *
  // nhc * nharm constants: the first case has 2 + 1 + 4 = 7.
  std::vector<std::vector<double>> lines;
};

// Exponent coefficient (i, p) is 10 i + p, amplitude i is 100 i, and the
// cosine and sine constants (i, j, k) are 1000 i + 100 j + 10 k + 1 and + 2.
TEST(ResultFile, CoefficientLinesHoldExponentsAmplitudeThenCosineSinePairs) {
  const CoefficientCase cases[] = {
      {"monthly", 2, 1, 1, 2,
       {{10, 11, 100, 1111, 1112, 1121, 1122}, {20, 21, 200, 2111, 2112, 2121, 2122}}},
      {"daily", 1, 2, 2, 2, {{10, 11, 12, 100, 1111, 1112, 1121, 1122, 1211, 1212, 1221, 1222}}},
      {"monthly", 1, 0, 0, 0, {{10, 100}}},
      {"annual", 2, 0, 0, 0, {{10, 100}, {20, 200}}},
      {"annual", 1, 2, 0, 0, {{10, 11, 12, 100}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resol) + " NEXP " + std::to_string(c.nexp) + " NPOW " + std::to_string(c.npow) +
                 " NHC " + std::to_string(c.nhc) + " NHARM " + std::to_string(c.nharm));
    writerkit::Writer wr(c.resol, 2001, 2002);
    auto& R = wr.R;
    R.config.NEXP = c.nexp;
    R.config.NPOW = c.npow;
    R.config.NHC = c.nhc;
    R.config.NHARM = c.nharm;
    for (int j = 1; j <= c.nhc; ++j) R.config.OMEGA(j) = 1;
    for (int i = 1; i <= c.nexp; ++i) {
      // Every coefficient gets a number that spells its own indices, so a swapped order shows at
      // once: 1122 is component 1, period 1, harmonic 2, sine.
      for (int p = 0; p <= c.npow; ++p) wr.model.ECBEST(i, p) = 10 * i + p;
      wr.model.CBEST(i, 0, 1, 1) = 100 * i;
      for (int j = 1; j <= c.nhc; ++j)
        for (int k = 1; k <= c.nharm; ++k)
          for (int cs = 1; cs <= 2; ++cs) wr.model.CBEST(i, j, cs, k) = 1000 * i + 100 * j + 10 * k + cs;
    }
    wr.run();
    const auto lines = wr.result();
    // Only a lower bound, as the rows of the walk follow and their number depends on the
    // resolution. It must stop the test here because the lines are indexed below.
    ASSERT_GE(lines.size(), 2 + c.lines.size());
    EXPECT_EQ(lines[0], "Lambda, Coeffs");
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      std::string expected;
      for (std::size_t n = 0; n < c.lines[i].size(); ++n) {
        // Commas stand between fields only; a trailing one would fail the comparison.
        if (n) expected += ',';
        TEXT::appendE14(expected, c.lines[i][n]);
      }
      EXPECT_EQ(lines[1 + i], expected);
    }
    // The column heading must follow the last component directly, so an extra coefficient line is
    // noticed too.
    EXPECT_EQ(lines[1 + c.lines.size()].rfind("Year, ", 0), 0u);
  }
}

}  // namespace

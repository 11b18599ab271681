// The statistics row: reductions of the main component, seasonal swing and
// phase, residual component, and the rows of a whole run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "TestKit.h"
#include "WriterKit.h"

namespace {

using writerkit::fields;
using writerkit::Writer;

constexpr double kTwoPi = 2 * std::numbers::pi;

// Row fields of a daily or monthly row.
enum Column { NAME, TOTAL, AVERAGE, FIRSTYEAR, LASTYEAR, SWING, PHASE, RESIDUAL };

// Main component A exp(-lambda t), no harmonics.
void decay(MODEL::KeptModel& model, double amplitude, double lambda) {
  model.ECBEST(1, 0) = lambda;
  model.CBEST(1, 0, 1, 1) = amplitude;
}

// One harmonic of period `period` years: seasonal amplitude * cos(2 pi (t - peak) / period).
void seasonal(Writer& wr, double amplitude, double period, double peak) {
  auto& R = wr.R;
  R.config.NHC = 1;
  R.config.NHARM = 1;
  R.config.OMEGA(1) = kTwoPi / period;
  wr.model.CBEST(1, 1, 1, 1) = amplitude * std::cos(R.config.OMEGA(1) * peak);
  wr.model.CBEST(1, 1, 2, 1) = amplitude * std::sin(R.config.OMEGA(1) * peak);
}

TEST(Statistics, DecayOverTenYearsFallsByTheSameFractionEveryYear) {
  Writer wr("monthly", 1990, 1999);
  decay(wr.model, 1, 0.1);
  // Points equal to the model: every residue is exactly 0.
  for (int y = 1990; y <= 1999; ++y) {
    const double t = wr.time(y, 7);
    wr.point(t, std::exp(-(0.1 * t)));
  }
  const auto f = fields(wr.run());
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[NAME], "s.dat");
  EXPECT_EQ(f[TOTAL], "  0.629042E+00");
  EXPECT_EQ(f[AVERAGE], "  0.951626E-01");
  EXPECT_EQ(f[FIRSTYEAR], "  0.951626E-01");
  EXPECT_EQ(f[LASTYEAR], "  0.951626E-01");
  // Without harmonic components the seasonal columns stay 0.
  EXPECT_EQ(f[SWING], "  0.000000E+00");
  EXPECT_EQ(f[PHASE], "  0.000000E+00");
  EXPECT_EQ(f[RESIDUAL], "  0.000000E+00");
}

struct YearReductionCase {
  const char* resol;
  int first, last;
  double amplitude;
  const char* firstYear;
  const char* lastYear;
};

TEST(Statistics, FirstAndLastYearReductionsCompareStepsOneYearApart) {
  const YearReductionCase cases[] = {
      // Step 366 of a daily walk is 1 January of the second year...
      {"daily", 2001, 2003, 1, "  0.951626E-01", "  0.951626E-01"},
      // ...unless the first year is a leap year: then it is 31 December.
      {"daily", 2004, 2006, 1, "  0.951006E-01", "  0.951626E-01"},
      {"annual", 1990, 1995, 1, "  0.951626E-01", "  0.951626E-01"},
      // A main component of 0 is guarded: no reduction.
      {"monthly", 1990, 1999, 0, "  0.000000E+00", "  0.000000E+00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resol) + " " + std::to_string(c.first));
    Writer wr(c.resol, c.first, c.last);
    decay(wr.model, c.amplitude, 0.1);
    for (int n = 0; n < 7; ++n) wr.point(wr.time(c.first), 1);
    const auto f = fields(wr.run());
    ASSERT_GE(f.size(), 5u);
    EXPECT_EQ(f[FIRSTYEAR], c.firstYear);
    EXPECT_EQ(f[LASTYEAR], c.lastYear);
  }
}

struct OneYearCase {
  const char* resol;
  int year;
  double amplitude;
  const char* total;
};

// A walk of at most one year's steps: first and last year are the whole walk.
TEST(Statistics, AWalkOfOneYearGivesTheTotalReductionForFirstAndLastYear) {
  const OneYearCase cases[] = {
      {"monthly", 1990, 1, "  0.875908E-01"},  // steps 1 and 12
      {"daily", 2001, 1, "  0.948529E-01"},    // steps 1 and 365
      {"daily", 2004, 1, "  0.951006E-01"},    // 366 steps: 1 and 366
      {"annual", 1990, 1, "  0.000000E+00"},   // a single step
      {"monthly", 1990, 0, "  0.000000E+00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resol) + " " + std::to_string(c.year));
    Writer wr(c.resol, c.year, c.year);
    decay(wr.model, c.amplitude, 0.1);
    for (int n = 0; n < 7; ++n) wr.point(wr.time(c.year), 1);
    const auto f = fields(wr.run());
    ASSERT_GE(f.size(), 5u);
    EXPECT_EQ(f[TOTAL], c.total);
    EXPECT_EQ(f[FIRSTYEAR], c.total);
    EXPECT_EQ(f[LASTYEAR], c.total);
  }
}

TEST(Statistics, ResidualComponentIsTheSpreadOfResiduesRelativeToTheMainComponent) {
  Writer wr("monthly", 1990, 1990);
  decay(wr.model, 2, 0);
  // Residues of +-1 on a main component of 2.
  for (int m = 1; m <= 7; ++m) wr.point(wr.time(1990, m), m % 2 ? 3 : 1);
  // The later point of a date takes the row; the earlier one and a point
  // before the first year fall on no step and count as 0.
  wr.point(wr.time(1990, 1), 3);
  wr.point(wr.time(1989, 6), 3);
  const auto f = fields(wr.run());
  ASSERT_EQ(f.size(), 8u);
  // sqrt(7 * 0.25 / (9 - 1))
  EXPECT_EQ(f[RESIDUAL], "  0.467707E+00");
}

TEST(Statistics, YearlySwingAndPhaseOfARelativeSeasonalComponent) {
  // Main component 2, seasonal cos(2 pi t): relative 0.5 cos(2 pi t), which
  // peaks at the twelfth step of every year; the last year's peak is at the
  // end of the walk and does not count.
  Writer wr("monthly", 1990, 1999);
  decay(wr.model, 2, 0);
  seasonal(wr, 1, 1, 0);
  const auto f = fields(wr.run());
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[SWING], "  0.500000E+00");
  EXPECT_EQ(f[PHASE], "  0.958333E+00");
}

TEST(Statistics, APeakAtTheFirstStepOfTheWalkDoesNotCount) {
  // Peaks at the first step of every year: the first year has no step before
  // its peak, the others refine to the middle of their first step.
  Writer wr("monthly", 1990, 1992);
  decay(wr.model, 1, 0);
  seasonal(wr, 0.5, 1, 1.0 / 12);
  const auto f = fields(wr.run());
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[PHASE], "  0.416667E-01");
}

struct DriftCase {
  double period, peak;  // seasonal period in years and the time of one peak
  double phase;         // mean of the unwrapped peak times less half a step
};

TEST(Statistics, PhaseIsUnwrappedAcrossTheTurnOfTheYear) {
  // With a period a little off one year the peak moves from year to year.
  const DriftCase cases[] = {
      // Peaks at 0.9, 2.0, 3.1: the years see 0.9, 1.0, 0.0 and 0.1 and
      // count them as 0.9, 1.0, 1.0, 1.1.
      {1.1, 0.9, 1.0 - 1.0 / 24},
      // Peaks at 0.2, 2.0, 2.9, 3.8: the years count 0.2, 0.0, -0.1, -0.2.
      {0.9, 0.2, -0.025 - 1.0 / 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("period " + std::to_string(c.period));
    Writer wr("monthly", 1990, 1993);
    decay(wr.model, 1, 0);
    seasonal(wr, 0.5, c.period, c.peak);
    const auto f = fields(wr.run());
    ASSERT_EQ(f.size(), 8u);
    EXPECT_NEAR(std::stod(f[PHASE]), c.phase, 0.005) << f[PHASE];
  }
}

TEST(Statistics, DailyYearWindowsFollowTheCalendar) {
  // A seasonal of one mean year that peaks in the middle of every year: in
  // 2003, 2004 and 2005 alike the peak lies at day 182.625, so the windows
  // agree only when the leap year 2004 has its 366 steps.
  Writer wr("daily", 2003, 2005);
  decay(wr.model, 1, 0);
  seasonal(wr, 0.5, 1, 0.5);
  const auto f = fields(wr.run());
  ASSERT_EQ(f.size(), 8u);
  EXPECT_NEAR(std::stod(f[SWING]), 0.5, 1e-4) << f[SWING];
  EXPECT_NEAR(std::stod(f[PHASE]), 0.5 - 0.5 / 365.25, 2e-5) << f[PHASE];
}

TEST(Statistics, AZeroMainComponentGivesNoPeakAndNonFiniteFields) {
  // Every relative seasonal value is 0/0: no window has a peak, so the phase
  // is not a number, and neither is the swing of any year (not the start
  // values of the search for its ends); the residues divided by 0 are
  // infinite.
  Writer wr("monthly", 1990, 1992);
  decay(wr.model, 0, 0);
  seasonal(wr, 0, 1, 0);
  for (int m = 1; m <= 7; ++m) wr.point(wr.time(1991, m), 1);
  EXPECT_EQ(wr.run(),
            "s.dat,  0.000000E+00,  0.000000E+00,  0.000000E+00,  0.000000E+00,           NaN,           NaN,"
            "      Infinity");
}

TEST(Statistics, AYearWithoutAPeakMakesThePhaseNotANumber) {
  // A relative seasonal component below -1e10 throughout: no window has a
  // value above the starting maximum, so none has a peak position.
  Writer wr("monthly", 1990, 1992);
  decay(wr.model, 1, 0);
  seasonal(wr, -1e11, 1000, 0);
  const auto f = fields(wr.run());
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[PHASE], "           NaN");
  // The years hold numbers, which found a trough: their swing is one.
  EXPECT_NE(f[SWING], "           NaN");
}

// The peak and the trough of each year and the swing, against a scan of the
// quotients with strict comparisons: random components with NaNs, zeros of
// either sign, repeated values and values beyond the scan's start values, on
// daily walks with a leap year and on monthly walks.
TEST(Statistics, YearExtremesAsAScanFindsThem) {
  std::mt19937_64 rng(25);
  std::uniform_int_distribution<int> kind(0, 9), small(-3, 3);
  std::uniform_real_distribution<double> any(-2, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto value = [&] {
    switch (kind(rng)) {
      case 0: return nan;
      case 1: return 0.0;
      case 2: return -0.0;
      case 3: return small(rng) * 0.5;  // repeats
      case 4: return any(rng) * 1e11;   // beyond the start values
      default: return any(rng);
    }
  };
  int wrong = 0;
  for (const char* resol : {"daily", "monthly"}) {
    for (int trial = 0; trial < 200; ++trial) {
      INPOUTP::Config cfg;
      cfg.RESOL.assign(resol);
      cfg.NHC = 1;
      INPOUTP::Series s;
      s.FIRSTYR = 2003;
      s.LASTYR = 2003 + trial % 5;
      const bool daily = cfg.resolution() == formats::Resolution::Daily;
      std::vector<int> lengths;
      for (long long y = s.FIRSTYR; y <= s.LASTYR; ++y) lengths.push_back(!daily ? 12 : y % 4 == 0 ? 366 : 365);
      std::vector<double> main, seasonal;
      for (int len : lengths)
        for (int q = 0; q < len; ++q) {
          // A year of one kind now and then: all NaN, all at or past the start values.
          main.push_back(trial % 7 == 0 ? 0.0 : kind(rng) == 0 ? -1.0 : 1.0);
          seasonal.push_back(trial % 11 == 0 ? -1e10 : trial % 13 == 0 ? 1e10 : value());
        }
      const INPOUTP::WalkComponents w{1.0 / 12, static_cast<std::int32_t>(main.size()), main.data(), seasonal.data()};
      INPOUTP::SeasonalExtremes got;
      const INPOUTP::StatisticsValues v = INPOUTP::componentStatistics(cfg, s, w, &got);

      INPOUTP::SeasonalExtremes expected;
      double swing = 0;
      std::size_t offset = 0;
      for (int len : lengths) {
        double vmax = -1e10, vmin = 1e10;
        bool number = false;
        int peak = 0, trough = 0;
        for (int q = 1; q <= len; ++q) {
          const double r = seasonal[offset + q - 1] / main[offset + q - 1];
          if (!std::isnan(r)) number = true;
          if (r > vmax) vmax = r, peak = q;
          if (r < vmin) vmin = r, trough = q;
        }
        expected.peak.push_back(peak);
        expected.trough.push_back(trough);
        swing += number ? (vmax - vmin) * 0.5 : nan;
        offset += static_cast<std::size_t>(len);
      }
      swing /= static_cast<double>(lengths.size());
      const bool sameSwing = std::memcmp(&swing, &v.SEASVAR, sizeof swing) == 0;
      if ((!(got == expected) || !sameSwing) && ++wrong <= 5)
        ADD_FAILURE() << resol << " trial " << trial << ": swing " << v.SEASVAR << " != " << swing;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// ---- whole runs --------------------------------------------------------------

std::string series(int first, int last, bool monthly) {
  std::string s;
  for (int y = first; y <= last; ++y)
    for (int m = 1; m <= (monthly ? 12 : 1); ++m) {
      s.append(std::to_string(y)).append(" ");
      if (monthly) s.append(std::to_string(m)).append(" ");
      s.append(std::to_string(10 + y % 3)).append("\n");
    }
  return s;
}

TEST(StatisticsTable, RowsFollowTheFileListWithFiveValuesForAnnualAndSevenOtherwise) {
  struct Case {
    const char* config;
    bool monthly;
    const std::string& header;
    std::size_t values;
  } cases[] = {
      {"in/\nout/\n1900 2100\nannual\n1\n0\n0 3e-9\n", false, testkit::HEADER_ANNUAL, 5},
      {"in/\nout/\n1900 2100\nmonthly\n1\n0\n0 3e-9\n0\n\n0\n", true, testkit::HEADER_SEASONAL, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    testkit::WorkDir w;
    w.mkdir("out");
    w.write("config.dat", c.config);
    w.write("files.dat", "b.dat\nmissing.dat\nshort.dat\na.dat\n");
    w.write("in/a.dat", series(1990, 1999, c.monthly));
    w.write("in/b.dat", series(1980, 1989, c.monthly));
    w.write("in/short.dat", "1990 1 1\n");
    const auto r = w.run();
    ASSERT_EQ(r.status, 0) << r.console << r.errors;
    const auto rows = w.lines("out/Statistics.csv");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], c.header);
    const char* names[] = {"b.dat", "a.dat"};
    for (int n = 0; n < 2; ++n) {
      const auto f = fields(rows[1 + n]);
      ASSERT_EQ(f.size(), 1 + c.values) << rows[1 + n];
      EXPECT_EQ(f[0], names[n]);
      for (std::size_t v = 1; v < f.size(); ++v) EXPECT_EQ(f[v].size(), 14u) << rows[1 + n];
      if (c.monthly) {
        EXPECT_EQ(f[SWING], "  0.000000E+00");
        EXPECT_EQ(f[PHASE], "  0.000000E+00");
      }
    }
  }
}

}  // namespace

// Fitting one series without files: the model settings taken from values
// with the configuration reader's stops, a series filled from items as the
// series reader fills it, and the search, walk and formatters giving what a
// run writes. A series state used for one series after another gives what a
// fresh one gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestKit.h"
#include "run/InOut.h"
#include "search/Procs.h"

namespace {

using INPOUTP::ModelSettings;
using INPOUTP::SeriesItem;
using testkit::WorkDir;

// Compares bytes, so equal NaNs match while 0.0 and -0.0 differ. sizeof(a) is the size of the
// object itself, so A must hold its elements inline and nothing else. Elements beyond the count in
// use are compared as well.
template <class A>
bool sameArray(const A& a, const A& b) {
  return std::memcmp(a.data(), b.data(), sizeof(a)) == 0;
}

// Compares only what the model settings determine; directories, period and resolution are left
// out. Since the arrays are compared whole, both ways of setting a model must also leave the same
// values in the slots they do not use.
void expectSameModel(const INPOUTP::Config& a, const INPOUTP::Config& b) {
  EXPECT_EQ(a.NEXP, b.NEXP);
  EXPECT_EQ(a.NPOW, b.NPOW);
  EXPECT_EQ(a.NECOEF, b.NECOEF);
  EXPECT_TRUE(sameArray(a.ECLO, b.ECLO));
  EXPECT_TRUE(sameArray(a.ECHI, b.ECHI));
  EXPECT_TRUE(sameArray(a.ECSTEP, b.ECSTEP));
  EXPECT_EQ(a.NHC, b.NHC);
  EXPECT_EQ(a.NHARM, b.NHARM);
  EXPECT_TRUE(sameArray(a.OMEGA, b.OMEGA));
  EXPECT_EQ(a.NUNK, b.NUNK);
  EXPECT_TRUE(sameArray(a.IPOS, b.IPOS));
}

// Seventeen significant digits bring a double back exactly, so the reader gets the same bits that
// applyModelSettings is given: 0.1 is written as 0.10000000000000001. With fewer digits the byte
// comparison of the ranges could fail.
std::string number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// ---- Model settings -----------------------------------------------------------

struct SettingsCase {
  const char* name;
  const char* resol;
  // The initialisers run in the order nexp, npow, ranges, nhc, periods, nharm.
  ModelSettings settings;
  const char* stop;  // the console text of the stop, empty when accepted
};

// config.dat with the same values: the records given, cut where a list of
// values is short.
std::string configText(const SettingsCase& c) {
  const auto& s = c.settings;
  std::string t = "in/\nout/\n1900 2100\n" + std::string(c.resol) + "\n" + std::to_string(s.nexp) + "\n" +
                  std::to_string(s.npow) + "\n";
  for (const auto& [lo, hi] : s.ranges) t += number(lo) + " " + number(hi) + "\n";
  // Each component needs npow + 1 ranges: 2 components of power 1 need 2 * 2 = 4. With fewer the
  // file ends here, and the reader meets the gap as a missing record. An annual file also ends
  // here, since its model has no harmonic records.
  if (static_cast<int>(s.ranges.size()) < s.nexp * (s.npow + 1) || std::string(c.resol) == "annual") return t;
  t += std::to_string(s.nhc) + "\n";
  // With nhc 2 and one period the file ends after the count, without even the period that was
  // given. A negative count passes this test and gets an empty line of periods.
  if (static_cast<int>(s.periods.size()) < s.nhc) return t;
  for (double p : s.periods) t += number(p) + " ";
  return t + "\n" + std::to_string(s.nharm) + "\n";
}

class Settings : public ::testing::TestWithParam<SettingsCase> {};

// The same values go once through config.dat and READCONFIG and once straight into
// applyModelSettings. Both must accept them and set equal models, or both must stop with the same
// text.
TEST_P(Settings, StopWhereTheReaderStopsAndSetTheSameModel) {
  const auto& c = GetParam();
  WorkDir w;
  w.write("config.dat", configText(c));
  const auto read = w.call([](auto& run, auto& state) { INPOUTP::READCONFIG(run, state.config); });

  INPOUTP::Config cfg;
  // Has to be set before the settings are applied: for "annual" the harmonic values must be
  // ignored, and only the resolution tells that.
  cfg.RESOL.assign(c.resol);
  const auto refused = INPOUTP::applyModelSettings(cfg, c.settings);
  const std::string stop = refused ? std::string(refused->text) : std::string();
  EXPECT_EQ(stop, c.stop);
  if (stop.empty()) {
    ASSERT_TRUE(read.returned) << read.console;
    expectSameModel(cfg, w.state().config);
  } else {
    // The reader ends the call with the stop status and prints the text after a blank;
    // applyModelSettings only returns the text, without the blank.
    EXPECT_EQ(read.status, INPOUTP::EXIT_STOP);
    EXPECT_EQ(read.console, " " + stop + "\n");
  }
}

// One range is complete for one component of power 0, and one short for two components.
const std::vector<std::pair<double, double>> R1 = {{0.0, 0.5}};

// The refused rows also fix the order of the checks. Six harmonic components come without periods,
// yet the stop must name the count and not an error in the file. Three components of power 1 are
// each within their limits but need 3 * 2 = 6 coefficients. In the last row every count is at its
// limit of 5, so only the total of unknowns can stop it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Settings,
    ::testing::Values(
        SettingsCase{"monthly_model", "monthly", {2, 1, {{0, 0.5}, {-0.01, 0.01}, {0.1, 2}, {0, 1e-3}}, 2, {1, 0.5}, 2}, ""},
        SettingsCase{"annual_takes_no_harmonics", "annual", {1, 2, {{0, 1}, {0, 2}, {0, 3}}, 3, {1, 2, 3}, 4}, ""},
        SettingsCase{"daily_without_harmonics", "daily", {3, 0, {{0, 1}, {1, 2}, {2, 3}}, 0, {}, 0}, ""},
        SettingsCase{"no_component", "monthly", {0, 0, {}, 0, {}, 0},
                     "Stop: Number of exponential components should be at least 1"},
        SettingsCase{"six_components", "monthly", {6, 0, {}, 0, {}, 0},
                     "Stop: Number of exponential components should be less or equal 5"},
        SettingsCase{"power_three", "monthly", {1, 3, {}, 0, {}, 0},
                     "Stop: Power of approximation of exponential coefficient should be less or equal 2"},
        SettingsCase{"negative_power", "monthly", {1, -1, {}, 0, {}, 0},
                     "Stop: Power of approximation of exponential coefficient should be at least 0"},
        SettingsCase{"six_coefficients", "monthly", {3, 1, {}, 0, {}, 0},
                     "Stop: Number of exponent coefficients should be less or equal 5"},
        SettingsCase{"range_missing", "monthly", {2, 0, R1, 0, {}, 0}, "Stop: error in the file config.dat"},
        SettingsCase{"six_harmonic_components", "monthly", {1, 0, R1, 6, {}, 1},
                     "Stop: Number of harmonic components should be less or equal 5"},
        SettingsCase{"negative_harmonic_components", "monthly", {1, 0, R1, -1, {}, 1},
                     "Stop: Number of harmonic components should be at least 0"},
        SettingsCase{"period_missing", "monthly", {1, 0, R1, 2, {1}, 1}, "Stop: error in the file config.dat"},
        SettingsCase{"period_zero", "monthly", {1, 0, R1, 2, {1, 0}, 1},
                     "Stop: Period of a harmonic component should not be 0"},
        SettingsCase{"six_harmonics", "monthly", {1, 0, R1, 1, {1}, 6},
                     "Stop: Number of harmonics should be less or equal 5"},
        SettingsCase{"negative_harmonics", "monthly", {1, 0, R1, 1, {1}, -1},
                     "Stop: Number of harmonics should be at least 0"},
        SettingsCase{"too_many_unknowns", "monthly",
                     {5, 0, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1}}, 5, {1, 2, 3, 4, 5}, 5},
                     "Stop: Number of linear unknowns should be less or equal 250"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Series from items --------------------------------------------------------

struct ItemsCase {
  const char* name;
  const char* resol;
  // First and last year of the period, parsed with sscanf; it must hold two integers.
  const char* years;
  // A field the resolution does not use is 0 and is not written to the file: the day for monthly
  // items, month and day for annual ones.
  std::vector<SeriesItem> items;
};

// The lines of a series file with these items; the values print as the same
// floats.
std::string seriesText(const ItemsCase& c) {
  const std::string res = c.resol;
  std::string t;
  char buf[96];
  for (const auto& it : c.items) {
    if (res == "daily")
      std::snprintf(buf, sizeof buf, "%d %d %d %.9g\n", it.year, it.month, it.day, it.value);
    else if (res == "monthly")
      std::snprintf(buf, sizeof buf, "%d %d %.9g\n", it.year, it.month, it.value);
    else
      std::snprintf(buf, sizeof buf, "%d %.9g\n", it.year, it.value);
    t += buf;
  }
  return t;
}

// The day simply counts on and does not roll into the next month: five days from 27 February 2000
// give the 27th to the 31st, two of them not in the calendar. The cases use this to produce
// invalid dates.
std::vector<SeriesItem> daily(int year, int month, int firstDay, int n, float value) {
  std::vector<SeriesItem> v;
  for (int d = 0; d < n; ++d) v.push_back({year, month, firstDay + d, value + 0.1f * d});
  return v;
}

// Keeps the order of both parts, which matters because the order of the items is itself under
// test. The left side is taken by value, so a chain of sums leaves its operands unchanged.
std::vector<SeriesItem> operator+(std::vector<SeriesItem> a, const std::vector<SeriesItem>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ItemsFill : public ::testing::TestWithParam<ItemsCase> {};

// The items go through a file and READDATA, and straight into fillSeries; skip code, messages and
// the whole series state must agree. No expected skip is written down, so a change made alike to
// both passes here.
TEST_P(ItemsFill, TheSeriesAndMessagesOfTheReader) {
  const auto& c = GetParam();
  WorkDir w;
  w.write("in/s.dat", seriesText(c));
  // Starts at -1 so that a READDATA that set nothing could not pass for 0, the code fit expects of
  // a filled series.
  std::int32_t readSkip = -1;
  const auto read = w.call([&](auto& run, auto& state) {
    state.config.RESOL.assign(c.resol);
    std::sscanf(c.years, "%d %d", &state.config.YEARS[0], &state.config.YEARS[1]);
    state.config.INDIR.assign("in/");
    state.series.CURFILE.assign("s.dat");
    INPOUTP::READDATA(state.config, state.series, run, run, readSkip);
  });
  ASSERT_TRUE(read.returned);

  // A state of its own, so that nothing READDATA stored in the working directory's state is there
  // for fillSeries to find.
  auto s = std::make_unique<testkit::State>();
  s->config.RESOL.assign(c.resol);
  std::sscanf(c.years, "%d %d", &s->config.YEARS[0], &s->config.YEARS[1]);
  INPOUTP::MessageLog log;
  const std::int32_t skip = INPOUTP::fillSeries(s->config, s->series, log, "s.dat", c.items);

  EXPECT_EQ(skip, readSkip);
  // The reader writes the "Processing file" line itself; fillSeries does not log it, so the
  // expected protocol starts with it.
  std::string console, protocol = "Processing file s.dat\n";
  for (const auto& l : log.lines())
    (l.stream == INPOUTP::MessageLog::Stream::Console ? console : protocol) +=
        (l.stream == INPOUTP::MessageLog::Stream::Console ? " " : "") + l.text + "\n";
  EXPECT_EQ(console, read.console);
  EXPECT_EQ("\n" + protocol, "\n" + w.read("Protocol.txt"));
  const auto& r = w.state();
  // Compared for skipped series too, so both ways must leave the same state behind when they give
  // a series up. The arrays are compared whole, beyond NDATA as well.
  EXPECT_EQ(s->series.NDATA, r.series.NDATA);
  EXPECT_TRUE(sameArray(s->series.TDATA, r.series.TDATA));
  EXPECT_TRUE(sameArray(s->series.YDATA, r.series.YDATA));
  EXPECT_EQ(s->series.FIRSTYR, r.series.FIRSTYR);
  EXPECT_EQ(s->series.LASTYR, r.series.LASTYR);
  EXPECT_TRUE(sameArray(s->series.MDAYS, r.series.MDAYS));
}

// The second row has 16 items, of which only the four of March 2000 lie in the period 2000 to
// 2001. The monthly row mixes months 0, 13 and -4 with June 1991 given twice, and the annual one
// puts 1995 before 1992.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemsFill,
    ::testing::Values(
        ItemsCase{"daily_with_months_outside_the_calendar", "daily", "1990 2010",
                  daily(2000, 2, 27, 5, 1.5f) + daily(2000, 13, 1, 1, 2) + daily(2001, 0, 1, 1, 2) +
                      daily(2001, 12, 30, 3, 0.3f)},
        ItemsCase{"daily_points_outside_the_period", "daily", "2000 2001",
                  daily(1999, 12, 25, 10, 4) + daily(2002, 1, 1, 2, 4) + daily(2000, 3, 1, 4, 4)},
        ItemsCase{"monthly_odd_months", "monthly", "1900 2100",
                  {{1990, 0, 0, 1}, {1990, 13, 0, 2}, {1990, -4, 0, 3}, {1991, 6, 0, 4.25f}, {1991, 6, 0, 5},
                   {1992, 1, 0, 6}, {1992, 2, 0, 7}}},
        ItemsCase{"annual", "annual", "1900 2100",
                  {{1990, 0, 0, 1}, {1991, 0, 0, 2}, {1995, 0, 0, 3}, {1992, 0, 0, 4}, {1993, 0, 0, 5.5f},
                   {1994, 0, 0, 6}, {1999, 0, 0, 7}}},
        ItemsCase{"too_few", "daily", "1990 2010", daily(2000, 1, 1, 6, 1)},
        ItemsCase{"unordered", "monthly", "1900 2100",
                  {{1995, 1, 0, 1}, {1995, 2, 0, 1}, {1995, 3, 0, 1}, {1995, 4, 0, 1}, {1995, 5, 0, 1},
                   {1995, 6, 0, 1}, {1994, 7, 0, 1}}},
        ItemsCase{"too_long", "daily", "1990 2010", daily(2000, 1, 1, 6, 1) + daily(2009, 1, 1, 1, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- One series from values to its result -------------------------------------

std::vector<SeriesItem> monthlyItems(int first, int years, double level, double decay) {
  // A decaying exponential, a yearly wave of amplitude 3 and a small pattern of 0 to 0.4 that
  // keeps the fit from being exact. Time counts in years from the start of the first year. With
  // level 30 and decay 0.2 the first December has t = 1 and the value 24.56 + 3 + 0.2 = 27.76.
  std::vector<SeriesItem> v;
  for (int y = 0; y < years; ++y)
    for (int m = 1; m <= 12; ++m) {
      const double t = y + m / 12.0;
      v.push_back({first + y, m, 0, static_cast<float>(level * std::exp(-decay * t) + 3 * std::cos(6.283185 * t) +
                                                       0.1 * ((y * 12 + m) % 5))});
    }
  return v;
}

// One constant decay coefficient searched from 0 to 0.5, and a period of one year with two
// harmonics. The period stays in the list when nhc is 0, where no harmonic component is to be
// used.
ModelSettings monthlyModel(int nhc) { return {1, 0, {{0.0, 0.5}}, nhc, {1.0}, 2}; }

// Settings, items, search and result of one series.
INPOUTP::SeriesResult fit(const INPOUTP::Config& cfg, INPOUTP::Series& s, const char* name,
                          const std::vector<SeriesItem>& items) {
  // seriesResult gets no name of its own, so the series has to carry it before the result is
  // formed.
  s.CURFILE.assign(name);
  INPOUTP::MessageLog log;
  // These checks are EXPECT because ASSERT cannot be used in a function that returns a value;
  // after a failure the rest still runs.
  EXPECT_EQ(INPOUTP::fillSeries(cfg, s, log, name, items), 0);
  const auto found = PROCS::OPTIMIZE(cfg, s);
  EXPECT_EQ(found.IFOUND, 1);
  return INPOUTP::seriesResult(cfg, s, found);
}

INPOUTP::Config monthlyConfig(int nhc) {
  INPOUTP::Config cfg;
  cfg.OUTDIR.assign("out/");
  cfg.RESOL.assign("monthly");
  cfg.YEARS[0] = 1900;
  cfg.YEARS[1] = 2100;
  // The resolution is already set at this point, as the settings depend on it. A result that tests
  // false means they were accepted.
  EXPECT_FALSE(INPOUTP::applyModelSettings(cfg, monthlyModel(nhc)));
  return cfg;
}

TEST(OneSeries, FromValuesGivesTheResultFileAndRowOfARun) {
  for (int nhc : {0, 1}) {
    SCOPED_TRACE(nhc);
    const auto items = monthlyItems(2001, 4, 30, 0.2);
    WorkDir w;
    testkit::Config file;
    // Ranges, nhc and nharm repeat monthlyModel. Change both together, or the run and the direct
    // fit will solve different problems.
    file.ranges = {"0.0 0.5"};
    file.nhc = std::to_string(nhc);
    file.nharm = "2";
    w.setUp(file, {"s.dat"});
    // Only the resolution and the items shape the text, so name and years stay empty. The printed
    // values read back as the same floats, without which the texts below could differ.
    w.write("in/s.dat", seriesText({"", "monthly", "", items}));
    ASSERT_EQ(w.run().status, 0);

    const INPOUTP::Config cfg = monthlyConfig(nhc);
    auto s = std::make_unique<INPOUTP::Series>();
    const auto r = fit(cfg, *s, "s.dat", items);
    EXPECT_EQ(r.path, "out/Res_s.dat");
    EXPECT_EQ(r.text, w.read("out/Res_s.dat"));
    ASSERT_EQ(w.lines("out/Statistics.csv").size(), 2u);
    EXPECT_EQ(r.row, w.lines("out/Statistics.csv")[1]);
  }
}

// Nothing of one series reaches the next through the series state.
TEST(OneSeries, AfterAnotherInTheSameStateAsInAFreshOne) {
  for (int nhc : {0, 1}) {
    SCOPED_TRACE(nhc);
    const INPOUTP::Config cfg = monthlyConfig(nhc);
    auto reused = std::make_unique<INPOUTP::Series>();
    auto fresh = std::make_unique<INPOUTP::Series>();
    // Twelve years come first and two after them, 144 points against 24, so the reused state still
    // has old points beyond the new count if they are not cleared. The second decay, 0.6, lies
    // above the searched range, and a fit must be found all the same.
    const auto first = fit(cfg, *reused, "a.dat", monthlyItems(1990, 12, 80, 0.05));
    const auto again = fit(cfg, *reused, "b.dat", monthlyItems(2001, 2, 10, 0.6));
    const auto alone = fit(cfg, *fresh, "b.dat", monthlyItems(2001, 2, 10, 0.6));
    // Skips the five characters of a.dat and b.dat: the numbers themselves must differ, or equal
    // results below would prove nothing about leftovers.
    EXPECT_NE(first.row.substr(5), again.row.substr(5));
    EXPECT_EQ(again.text, alone.text);
    EXPECT_EQ(again.row, alone.row);
  }
}

}  // namespace

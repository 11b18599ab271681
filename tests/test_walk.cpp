// The result walk's matching of data points to steps against the full scan
// that states the rule: for each step, the last point (largest index) whose
// time lies within the tolerance, on series whose lines are out of order,
// repeated, or have days and months outside the calendar.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "run/InOut.h"
#include "TestKit.h"

namespace {

using INPOUTP::Resolution;
using INPOUTP::SeriesItem;

// The step times of the walk over FIRSTYR..LASTYR, as the dates of data points.
std::vector<double> stepTimes(const testkit::State& s, Resolution res) {
  std::vector<double> t;
  for (long long y = s.FIRSTYR; y <= s.LASTYR; ++y) {
    const int n = res == Resolution::Daily ? (y % 4 == 0 ? 366 : 365) : res == Resolution::Monthly ? 12 : 1;
    for (int k = 1; k <= n; ++k) t.push_back(INPOUTP::pointTime(res, s.FIRSTYR, y, k));
  }
  return t;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Walks the series and checks every step's point and every point's residue
// against the full scan.
void expectWalkMatchesFullScan(testkit::State& s, Resolution res) {
  INPOUTP::resultWalk(s, s);
  const auto times = stepTimes(s, res);
  ASSERT_EQ(static_cast<int>(times.size()), s.NSTEPS);
  std::vector<double> resd(s.NDATA + 1, 0.0);
  int matched = 0;
  for (int k = 1; k <= s.NSTEPS; ++k) {
    int point = 0;
    for (int n = 1; n <= s.NDATA; ++n)
      if (std::fabs(times[k - 1] - s.TDATA(n)) < INPOUTP::MATCH_TOL) point = n;
    EXPECT_EQ(s.STEPPOINT(k), point) << "step " << k << " at " << times[k - 1];
    if (point) {
      resd[point] = ((s.YDATA(point) - s.MAINC(k)) - s.SEASC(k)) / s.MAINC(k);
      ++matched;
    }
  }
  for (int n = 1; n <= s.NDATA; ++n) EXPECT_TRUE(sameBits(s.RESD(n), resd[n])) << "point " << n;
  EXPECT_GT(matched, 0);
}

// A model with a main component of 2 and a seasonal swing, over the period.
std::unique_ptr<testkit::State> model(const char* resol) {
  auto s = std::make_unique<testkit::State>();
  s->RESOL.assign(resol);
  s->YEARS[0] = 1990;
  s->YEARS[1] = 2010;
  s->NEXP = 1;
  s->NHC = 1;
  s->NHARM = 1;
  s->OMEGA(1) = static_cast<double>(6.283185f);
  s->CBEST(1, 0, 1, 1) = 2;
  s->CBEST(1, 1, 1, 1) = 0.5;
  return s;
}

// Deterministic numbers in [0, n).
struct Picks {
  std::uint32_t state;
  int operator()(int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(n));
  }
};

struct ItemsCase {
  const char* name;
  const char* resol;
  int days, months;  // ranges of the day and the month drawn (from 1, or outside when larger)
  int lowDay, lowMonth;
};

class WalkOnItems : public ::testing::TestWithParam<ItemsCase> {};

TEST_P(WalkOnItems, FindsThePointsOfTheFullScan) {
  const auto& c = GetParam();
  auto s = model(c.resol);
  const Resolution res = s->resolution();
  Picks pick{12345};
  std::vector<SeriesItem> items;
  for (int n = 0; n < 900; ++n) {
    SeriesItem it;
    it.year = 1995 + pick(4);
    it.month = c.lowMonth + pick(c.months);
    it.day = c.lowDay + pick(c.days);
    if (res == Resolution::Daily && (it.month < 1 || it.month > 12)) it.month = 1 + pick(12);
    it.value = static_cast<float>(1 + pick(100) / 10.0);
    items.push_back(it);
    // Repeats of a date with another value, some far apart in the file.
    if (n % 7 == 0) {
      it.value += 1;
      items.push_back(it);
    }
    if (n % 50 == 0) items.insert(items.begin() + pick(static_cast<int>(items.size())), it);
  }
  // The first and the last line set the years of the walk.
  items.front().year = 1995;
  items.back().year = 1998;
  INPOUTP::MessageLog log;
  ASSERT_EQ(INPOUTP::fillSeries(*s, *s, log, "s.dat", items), 0) << (log.lines().empty() ? "" : log.lines()[0].text);
  expectWalkMatchesFullScan(*s, res);
}

INSTANTIATE_TEST_SUITE_P(
    Series, WalkOnItems,
    ::testing::Values(ItemsCase{"daily_calendar_days", "daily", 28, 12, 1, 1},
                      ItemsCase{"daily_days_beyond_the_month", "daily", 45, 12, -5, 1},
                      ItemsCase{"daily_days_beyond_the_year", "daily", 400, 12, -30, 1},
                      ItemsCase{"monthly_months_of_the_year", "monthly", 1, 12, 1, 1},
                      ItemsCase{"monthly_months_outside_the_year", "monthly", 1, 30, 1, -8},
                      ItemsCase{"annual", "annual", 1, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WalkOnTimes, EdgesOfTheToleranceNotANumberAndInfinitiesAsTheFullScan) {
  auto s = model("monthly");
  s->FIRSTYR = 2000;
  s->LASTYR = 2001;
  const double tol = INPOUTP::MATCH_TOL;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const std::vector<double> times = {
      0.5,  1.0 / 12 + 0.9 * tol, 1.0 / 12 - 0.9 * tol, 2.0 / 12 + tol, 2.0 / 12 - tol, nan, 3.0 / 12,
      inf,  -inf, 3.0 / 12 + std::nextafter(tol, 0.0), 3.0 / 12 - std::nextafter(tol, 0.0), 3.0 / 12,
      2.0,  1.0 / 12, 25.0 / 12, -1.0, 1e300, 13.0 / 12 + 0.5 * tol, 13.0 / 12 - 0.5 * tol, 5.0 / 12};
  for (double t : times) {
    ++s->NDATA;
    s->TDATA(s->NDATA) = t;
    s->YDATA(s->NDATA) = 1 + s->NDATA;
  }
  expectWalkMatchesFullScan(*s, Resolution::Monthly);
}

TEST(WalkOnTimes, ManyPointsOnOneStepGiveTheLastOfThem) {
  auto s = model("daily");
  s->FIRSTYR = 2000;
  s->LASTYR = 2000;
  for (int n = 1; n <= 2000; ++n) {
    s->TDATA(n) = n % 3 ? 40 / 365.25 : 41 / 365.25;
    s->YDATA(n) = n;
  }
  s->NDATA = 2000;
  expectWalkMatchesFullScan(*s, Resolution::Daily);
  EXPECT_EQ(s->STEPPOINT(40), 2000);
  EXPECT_EQ(s->STEPPOINT(41), 1998);
}

}  // namespace

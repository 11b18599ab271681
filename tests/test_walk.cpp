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

#include "TestKit.h"
#include "run/InOut.h"

namespace {

using INPOUTP::Resolution;
using INPOUTP::SeriesItem;

// A configuration, a series and the model walked over it.
struct Case {
  INPOUTP::Config cfg;
  INPOUTP::Series s;
  MODEL::KeptModel model;
};

// The step times of the walk over FIRSTYR..LASTYR, as the dates of data points.
std::vector<double> stepTimes(const INPOUTP::Series& s, Resolution res) {
  std::vector<double> t;
  for (long long y = s.FIRSTYR; y <= s.LASTYR; ++y) {
    const int n = res == Resolution::Daily ? (y % 4 == 0 ? 366 : 365) : res == Resolution::Monthly ? 12 : 1;
    for (int k = 1; k <= n; ++k) t.push_back(INPOUTP::pointTime(res, s.FIRSTYR, y, k));
  }
  return t;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Walks the series, checks every step's point and every point's residue
// against the full scan, and returns the walk.
std::unique_ptr<INPOUTP::ResultWalk> expectWalkMatchesFullScan(const Case& c, Resolution res) {
  const INPOUTP::Series& s = c.s;
  auto walk = std::make_unique<INPOUTP::ResultWalk>(INPOUTP::resultWalk(c.cfg, s, c.model));
  const auto& w = *walk;
  const auto times = stepTimes(s, res);
  EXPECT_EQ(static_cast<int>(times.size()), w.NSTEPS);
  if (static_cast<int>(times.size()) != w.NSTEPS) return walk;
  std::vector<double> resd(s.NDATA + 1, 0.0);
  int matched = 0;
  for (int k = 1; k <= w.NSTEPS; ++k) {
    int point = 0;
    for (int n = 1; n <= s.NDATA; ++n)
      if (std::fabs(times[k - 1] - s.TDATA(n)) < INPOUTP::MATCH_TOL) point = n;
    EXPECT_EQ(w.STEPPOINT(k), point) << "step " << k << " at " << times[k - 1];
    if (point) {
      resd[point] = ((s.YDATA(point) - w.MAINC(k)) - w.SEASC(k)) / w.MAINC(k);
      ++matched;
    }
  }
  for (int n = 1; n <= s.NDATA; ++n) EXPECT_TRUE(sameBits(w.RESD(n), resd[n])) << "point " << n;
  EXPECT_GT(matched, 0);
  return walk;
}

// A model with a main component of 2 and a seasonal swing, over the period.
std::unique_ptr<Case> model(const char* resol) {
  auto c = std::make_unique<Case>();
  c->cfg.RESOL.assign(resol);
  c->cfg.YEARS[0] = 1990;
  c->cfg.YEARS[1] = 2010;
  c->cfg.NEXP = 1;
  c->cfg.NHC = 1;
  c->cfg.NHARM = 1;
  c->cfg.OMEGA(1) = static_cast<double>(6.283185f);
  c->model.CBEST(1, 0, 1, 1) = 2;
  c->model.CBEST(1, 1, 1, 1) = 0.5;
  return c;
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
  auto m = model(c.resol);
  const Resolution res = m->cfg.resolution();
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
  ASSERT_EQ(INPOUTP::fillSeries(m->cfg, m->s, log, "s.dat", items), 0)
      << (log.lines().empty() ? "" : log.lines()[0].text);
  expectWalkMatchesFullScan(*m, res);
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
  auto m = model("monthly");
  auto* s = &m->s;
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
  expectWalkMatchesFullScan(*m, Resolution::Monthly);
}

TEST(WalkOnTimes, ManyPointsOnOneStepGiveTheLastOfThem) {
  auto m = model("daily");
  auto* s = &m->s;
  s->FIRSTYR = 2000;
  s->LASTYR = 2000;
  for (int n = 1; n <= 2000; ++n) {
    s->TDATA(n) = n % 3 ? 40 / 365.25 : 41 / 365.25;
    s->YDATA(n) = n;
  }
  s->NDATA = 2000;
  const auto walk = expectWalkMatchesFullScan(*m, Resolution::Daily);
  EXPECT_EQ(walk->STEPPOINT(40), 2000);
  EXPECT_EQ(walk->STEPPOINT(41), 1998);
}

}  // namespace

// The charts drawn from a result file: every value drawn inside the frame,
// dense series thinned without losing their extremes, the span without
// measured values set apart, and the run's calendar on the time axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Charts.h"
#include "ReportInput.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

using REPORT::Resol;

// A walk of whole years from `firstYear` with values on steps [from, to];
// `value` gives the measured value, the model is a fixed wave around 10.
REPORT::ResultFile walk(Resol r, int firstYear, int years, int from, int to, double (*value)(int)) {
  REPORT::ResultFile rf;
  rf.found = true;
  for (int y = firstYear; y < firstYear + years; ++y)
    for (int m = 1; m <= (r == Resol::Annual ? 1 : 12); ++m)
      for (int d = 1; d <= (r == Resol::Daily ? REPORT::daysInMonth(y, m) : 1); ++d) {
        REPORT::Step s;
        s.year = y, s.month = m, s.day = d;
        const int i = static_cast<int>(rf.steps.size());
        s.main = 10 - 0.001 * i;
        s.seasonal = r == Resol::Annual ? 0 : std::sin(i * 0.1);
        s.trend = s.main + s.seasonal;
        s.hasValue = i >= from && i <= to;
        if (s.hasValue) {
          s.value = value(i);
          s.residue = s.value - s.trend;
          ++rf.dataRows;
        }
        rf.steps.push_back(s);
      }
  return rf;
}

std::string svgOf(const REPORT::ResultFile& rf, Resol r) {
  std::string svg, problem;
  EXPECT_TRUE(REPORT::chartSvg(rf, r, svg, problem)) << problem;
  return svg;
}

// The points of all paths of these classes.
std::vector<std::pair<int, int>> allPoints(const std::string& svg, std::vector<std::string> classes) {
  std::vector<std::pair<int, int>> out;
  for (const std::string& cls : classes)
    for (const std::string& d : paths(svg, cls))
      for (auto p : pathPoints(d)) out.push_back(p);
  return out;
}
const std::vector<std::string> VALUES = {"values", "values dense"};

TEST(Chart, ValuesLieInsideTheFrameWithHeadroom) {
  // Many zeros and a few highs: neither the zeros nor the highs may sit on
  // the frame, where they cannot be seen.
  struct Case {
    const char* what;
    Resol resol;
    double (*value)(int);
  } cases[] = {
      {"monthly, mostly zero", Resol::Monthly, [](int i) { return i % 3 ? 0.0 : 5.0; }},
      {"daily, mostly zero", Resol::Daily, [](int i) { return i % 7 ? 0.0 : 40.0; }},
      {"annual, constant", Resol::Annual, [](int) { return 3.0; }},
      {"monthly, all zero", Resol::Monthly, [](int) { return 0.0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const REPORT::ResultFile rf = walk(c.resol, 2000, 4, 0, 1 << 20, c.value);
    const std::string svg = svgOf(rf, c.resol);
    const std::vector<std::pair<int, int>> pts = allPoints(svg, VALUES);
    ASSERT_FALSE(pts.empty());
    for (auto [x, y] : pts) {
      EXPECT_GE(y, 20) << "at x " << x;
      EXPECT_LE(y, 980) << "at x " << x;
    }
  }
}

TEST(Chart, ThinningKeepsEachColumnsExtremes) {
  // A daily series of 8 years, one spike up and one down: more steps than
  // columns, and the spikes must still be drawn.
  const REPORT::ResultFile rf = walk(Resol::Daily, 2000, 8, 0, 1 << 20, [](int i) {
    return i == 1234 ? 100.0 : i == 2100 ? -100.0 : std::sin(i * 0.7);
  });
  ASSERT_EQ(rf.steps.size(), 2922u);
  const std::string svg = svgOf(rf, Resol::Daily);
  EXPECT_EQ(measuredMarkers(svg), -1) << "this many values are drawn as a line";
  const std::vector<std::pair<int, int>> pts = allPoints(svg, VALUES);
  int top = 1000, bottom = 0, topX = -1, bottomX = -1;
  for (auto [x, y] : pts) {
    if (y < top) top = y, topX = x;
    if (y > bottom) bottom = y, bottomX = x;
  }
  EXPECT_EQ(topX, 2 * 1234 + 1);
  EXPECT_EQ(bottomX, 2 * 2100 + 1);
  // At most two points per column, and the residue bars reach the spikes too.
  EXPECT_LE(pts.size(), 2u * REPORT::CHART_COLUMNS + 2);
  const std::vector<std::pair<int, int>> bars = allPoints(svg, {"residue"});
  EXPECT_LE(bars.size(), 2u * REPORT::CHART_COLUMNS + 2);
  const auto highest = std::min_element(bars.begin(), bars.end(), [](auto a, auto b) { return a.second < b.second; });
  ASSERT_NE(highest, bars.end());
  EXPECT_NEAR(highest->first, 2 * 1234 + 1, 2 * 2922 / REPORT::CHART_COLUMNS + 2) << "the bar of the spike's column";
  EXPECT_LT(REPORT::chartScript(1, svg).size(), 60000u) << "a daily chart stays a few tens of KB";
}

TEST(Chart, FewValuesAreDotsOnePerValue) {
  const REPORT::ResultFile rf = walk(Resol::Monthly, 1991, 20, 0, 1 << 20, [](int i) { return 1.0 * (i % 5); });
  EXPECT_EQ(measuredMarkers(svgOf(rf, Resol::Monthly)), 240);
}

TEST(Chart, TheWalkBeyondTheMeasuredValuesIsDashedAndShaded) {
  // Values from step 14 to 40 of a monthly walk of 48 steps.
  const REPORT::ResultFile rf = walk(Resol::Monthly, 2000, 4, 14, 40, [](int i) { return 1.0 * i; });
  const REPORT::DataSpan span = REPORT::dataSpan(rf);
  EXPECT_EQ(span.first, 14);
  EXPECT_EQ(span.last, 40);
  const std::string svg = svgOf(rf, Resol::Monthly);
  for (const char* line : {"main", "model", "seasonal"}) {
    SCOPED_TRACE(line);
    const std::vector<std::string> solid = paths(svg, line);
    const std::vector<std::string> dashed = paths(svg, std::string(line) + " beyond");
    ASSERT_EQ(solid.size(), 1u);
    ASSERT_EQ(dashed.size(), 2u);
    const auto s = pathPoints(solid[0]), before = pathPoints(dashed[0]), after = pathPoints(dashed[1]);
    EXPECT_EQ(s.front().first, 2 * 14 + 1);
    EXPECT_EQ(s.back().first, 2 * 40 + 1);
    EXPECT_EQ(before.front().first, 1);
    EXPECT_EQ(before.back().first, 2 * 14 + 1);
    EXPECT_EQ(after.front().first, 2 * 40 + 1);
    EXPECT_EQ(after.back().first, 2 * 47 + 1);
  }
  EXPECT_NE(svg.find("<rect class=\"outside\" x=\"0\" y=\"0\" width=\"28\""), std::string::npos);
  EXPECT_NE(svg.find("<rect class=\"outside\" x=\"82\" y=\"0\" width=\"14\""), std::string::npos);
  // A walk measured throughout has neither.
  const std::string full = svgOf(walk(Resol::Monthly, 2000, 4, 0, 47, [](int i) { return 1.0 * i; }), Resol::Monthly);
  EXPECT_TRUE(paths(full, "main beyond").empty());
  EXPECT_EQ(full.find("class=\"outside\""), std::string::npos);
}

TEST(Chart, PanelsByResolution) {
  struct Case {
    Resol resol;
    std::vector<const char*> present, absent;
  } cases[] = {
      {Resol::Monthly, {"main", "model", "seasonal", "residue", "profile", "band"}, {}},
      {Resol::Daily, {"main", "model", "seasonal", "residue", "profile", "band"}, {}},
      {Resol::Annual, {"main", "residue"}, {"model", "seasonal", "profile"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.resol));
    const std::string svg = svgOf(walk(c.resol, 2000, 3, 0, 1 << 20, [](int i) { return 1.0 + i % 4; }), c.resol);
    for (const char* k : c.present) EXPECT_FALSE(paths(svg, k).empty()) << k;
    for (const char* k : c.absent) EXPECT_TRUE(paths(svg, k).empty()) << k;
  }
  // A result file without rows, or without a finite number, has no chart.
  std::string svg, problem;
  REPORT::ResultFile none;
  EXPECT_FALSE(REPORT::chartSvg(none, Resol::Monthly, svg, problem));
  EXPECT_EQ(problem, "the result file has no rows to draw");
  REPORT::ResultFile nan = walk(Resol::Annual, 2000, 3, 0, 2, [](int) { return std::nan(""); });
  for (REPORT::Step& s : nan.steps) s.main = s.trend = NAN;
  EXPECT_FALSE(REPORT::chartSvg(nan, Resol::Annual, svg, problem));
  EXPECT_EQ(problem, "the result file holds no finite number to draw");
}

// Every fourth year is a leap year in the run, 1900 too: its 29 February is
// read, the year starts that the page's dates come from count 366 days, and
// the seasonal profile gives the leap day a place of its own.
TEST(Chart, TheRunsCalendarAlsoIn1900) {
  WorkDir w;
  std::string res = "Lambda, Coeffs\n  0.1E+00,  0.1E+01\n" + std::string(REPORT::resultHeader(Resol::Daily)) + "\n";
  for (int y = 1900; y <= 1901; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= REPORT::daysInMonth(y, m); ++d) {
        char row[160];
        std::snprintf(row, sizeof row, "%5d,%5d,%5d,  0.100000E+01,  0.100000E+01,  0.000000E+00,  0.100000E+01,"
                      "  0.000000E+00\n", y, m, d);
        res += row;
      }
  w.write("Res_x", res);
  const REPORT::ResultFile rf = REPORT::readResultFile(w.path() / "Res_x", Resol::Daily);
  EXPECT_EQ(rf.notes, std::vector<std::string>{});
  ASSERT_EQ(rf.steps.size(), 731u);
  EXPECT_EQ(REPORT::stepDate(rf.steps[59], Resol::Daily), "1900-02-29");
  EXPECT_EQ(REPORT::stepDate(rf.steps[60], Resol::Daily), "1900-03-01");
  EXPECT_EQ(REPORT::walkSteps(Resol::Daily, 1900, 1901), 731);
  const std::string svg = svgOf(rf, Resol::Daily);
  EXPECT_NE(svg.find("data-first=\"1900\" data-years=\"0 366\""), std::string::npos);
}

TEST(Chart, ScriptHandsThePageTheMarkupUnchanged) {
  const std::string svg = svgOf(walk(Resol::Monthly, 2000, 2, 0, 23, [](int i) { return 1.0 * i; }), Resol::Monthly);
  const std::string script = REPORT::chartScript(12, svg);
  EXPECT_EQ(script.rfind("reduvavChart(12, \"", 0), 0u);
  EXPECT_EQ(script.find('<'), std::string::npos) << "no markup the page's parser could take for a tag";
  EXPECT_EQ(chartMarkup(script), svg);
  EXPECT_EQ(REPORT::chartFileName(12), "chart-0012.js");
}

// The thumbnail draws the measured values with the model, so that a fit that
// misses a step in the values shows: here values jump from 20 to 0 halfway
// through eight daily years, while the model stays near 10.
TEST(Chart, SparklineDrawsTheValuesWithTheModel) {
  const REPORT::ResultFile rf = walk(Resol::Daily, 2000, 8, 0, 1 << 20, [](int i) { return i < 1461 ? 20.0 : 0.0; });
  const std::string spark = REPORT::sparkline(rf);
  auto pointsOf = [&](const std::string& cls) {
    const std::string tag = "class=\"" + cls + "\" d=\"";
    const std::size_t d = spark.find(tag);
    EXPECT_NE(d, std::string::npos) << cls << " in " << spark;
    if (d == std::string::npos) return std::vector<std::pair<int, int>>{};
    const std::size_t from = d + tag.size();
    return pathPoints(spark.substr(from, spark.find('"', from) - from));
  };
  const auto values = pointsOf("values"), model = pointsOf("model");
  for (const auto* line : {&values, &model}) {
    EXPECT_LE(line->size(), 160u);
    EXPECT_GE(line->size(), line == &model ? 40u : 4u) << "the model's swing, the values' two levels";
    for (auto [x, y] : *line) {
      EXPECT_GE(x, 0);
      EXPECT_LE(x, 160);
      EXPECT_GE(y, 0);
      EXPECT_LE(y, 30);
    }
  }
  // Values at the top in the first half, at the bottom in the second; the
  // model in between throughout.
  for (auto [x, y] : values) EXPECT_TRUE(x < 80 ? y <= 3 : x > 81 ? y >= 27 : true) << x << " " << y;
  for (auto [x, y] : model) {
    EXPECT_GT(y, 8) << x;
    EXPECT_LT(y, 22) << x;
  }
  EXPECT_EQ(REPORT::sparkline(REPORT::ResultFile{}), "");
}

TEST(Chart, PaddedRangeAlwaysHasRoom) {
  struct Case {
    double lo, hi;
  } cases[] = {{0, 0}, {5, 5}, {-3, 7}, {1e300, 1e300}, {-1e-300, 1e-300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lo);
    const REPORT::Range r = REPORT::paddedRange(c.lo, c.hi);
    EXPECT_LT(r.lo, c.lo);
    EXPECT_GT(r.hi, c.hi);
  }
}

// Ticks that read: at least three, 1, 2 or 5 times a power of ten apart,
// all inside the range, over ranges a panel meets.
TEST(Chart, TicksAreRoundAndEnough) {
  struct Case {
    const char* what;
    double lo, hi;
    int intervals;
  } cases[] = {
      {"tiny", 1 - 3e-9, 1 + 4e-9, 3},
      {"huge", 0, 7.3e12, 5},
      {"negative", -5.2, -3.1, 3},
      {"zero width", 2, 2, 3},
      {"zero width at zero", 0, 0, 3},
      {"daily seasonal amplitude", -0.0031, 0.0042, 3},
      {"just over half a step", -0.03, 0.63, 3},
      {"residues around zero", -0.27, 0.02, 3},
      {"seasonal profile in %", -12.5, 9.8, 3},
      {"main panel", 103.2, 187.9, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const REPORT::Range r = REPORT::paddedRange(c.lo, c.hi);
    const REPORT::Ticks t = REPORT::tickValues(r.lo, r.hi, c.intervals, 3);
    ASSERT_GE(t.values.size(), 3u);
    EXPECT_LE(t.values.size(), 12u) << "a scale, not a fence";
    const double base = std::pow(10.0, std::floor(std::log10(t.step) + 1e-9));
    const double m = t.step / base;
    EXPECT_TRUE(std::fabs(m - 1) < 1e-9 || std::fabs(m - 2) < 1e-9 || std::fabs(m - 5) < 1e-9) << t.step;
    for (std::size_t i = 0; i < t.values.size(); ++i) {
      EXPECT_GE(t.values[i], r.lo);
      EXPECT_LE(t.values[i], r.hi);
      const double k = t.values[i] / t.step;
      EXPECT_NEAR(k, std::round(k), 1e-6) << "a multiple of the step";
      if (i) {
        EXPECT_NEAR(t.values[i] - t.values[i - 1], t.step, 1e-6 * t.step);
      }
    }
  }
  EXPECT_TRUE(REPORT::tickValues(1, 1, 3, 3).values.empty());
  EXPECT_TRUE(REPORT::tickValues(0, INFINITY, 3, 3).values.empty());
}

// Every panel of a chart carries at least three value labels, also where the
// seasonal component and the residues are small beside the values.
TEST(Chart, EveryPanelHasThreeValueLabels) {
  const auto small = [](int i) { return 10 - 0.001 * i + std::sin(i * 0.1) + 0.01 * std::sin(i * 1.7); };
  for (Resol r : {Resol::Daily, Resol::Monthly, Resol::Annual}) {
    SCOPED_TRACE(static_cast<int>(r));
    const std::string svg = svgOf(walk(r, 2000, 12, 0, 1 << 20, +small), r);
    // The labels of a panel follow its plot, up to the next panel's title.
    std::size_t at = 0;
    int panels = 0;
    while ((at = svg.find("<svg class=\"plot ", at)) != std::string::npos) {
      const std::size_t end = svg.find("class=\"ptitle\"", at);
      const std::string part = svg.substr(at, end == std::string::npos ? std::string::npos : end - at);
      int labels = 0;
      for (std::size_t k = 0; (k = part.find("class=\"ylabel\"", k)) != std::string::npos; ++k) ++labels;
      EXPECT_GE(labels, 3) << "panel " << panels;
      ++panels;
      ++at;
    }
    EXPECT_EQ(panels, r == Resol::Annual ? 2 : 4);
  }
}

}  // namespace

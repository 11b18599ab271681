#include "Charts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

namespace REPORT {

namespace {

constexpr int Y_UNITS = 1000;  // a panel's height in path units, 0 at the top

// Panel heights and gaps in pixels; the width follows the page.
constexpr int TITLE = 20, MAIN_H = 230, SEASONAL_H = 100, RESIDUE_H = 100, PROFILE_H = 140, AXIS = 22, GAP = 8;

// Positions of the days of a leap year, so that 29 February has a place of
// its own in the profile and the other days keep theirs in every year.
constexpr int LEAP_START[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void appendInt(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string shortest(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Maps values onto a panel's path units.
struct YMap {
  double lo, hi;
  int operator()(double v) const {
    const double u = (hi - v) / (hi - lo) * Y_UNITS;
    return static_cast<int>(std::lround(std::clamp(u, -10.0 * Y_UNITS, 11.0 * Y_UNITS)));
  }
};

using Value = std::function<double(int)>;  // NaN where a step has none

using Point = std::pair<int, int>;

// Drops the points of a polyline that lie within `tol` units (vertically) of
// the chord between the points kept around them; the ends stay.
std::vector<Point> simplified(const std::vector<Point>& pts, int tol) {
  if (pts.size() < 3) return pts;
  std::vector<char> keep(pts.size(), 0);
  keep.front() = keep.back() = 1;
  std::vector<std::pair<std::size_t, std::size_t>> todo = {{0, pts.size() - 1}};
  while (!todo.empty()) {
    const auto [a, b] = todo.back();
    todo.pop_back();
    if (b <= a + 1) continue;
    const double x0 = pts[a].first, y0 = pts[a].second, x1 = pts[b].first, y1 = pts[b].second;
    double worst = -1;
    std::size_t at = a;
    for (std::size_t i = a + 1; i < b; ++i) {
      const double t = x1 == x0 ? 0.5 : (pts[i].first - x0) / (x1 - x0);
      const double dev = std::fabs(pts[i].second - (y0 + t * (y1 - y0)));
      if (dev > worst) worst = dev, at = i;
    }
    if (worst > tol) {
      keep[at] = 1;
      todo.push_back({a, at});
      todo.push_back({at, b});
    }
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < pts.size(); ++i)
    if (keep[i]) out.push_back(pts[i]);
  return out;
}

constexpr int TOLERANCE = 2;  // path units, under half a pixel at the panels' heights

// Writes a subpath: its first point absolute, the others relative to the one
// before, which keeps the numbers short. A single point is drawn as a dot.
void appendSubpath(std::string& d, const std::vector<Point>& pts, Point& pen) {
  if (pts.empty()) return;
  if (d.empty()) {
    d += 'M';
    appendInt(d, pts[0].first);
    d += ' ';
    appendInt(d, pts[0].second);
  } else {
    d += 'm';
    appendInt(d, pts[0].first - pen.first);
    d += ' ';
    appendInt(d, pts[0].second - pen.second);
  }
  for (std::size_t i = 1; i < pts.size(); ++i) {
    d += i == 1 ? 'l' : ' ';
    appendInt(d, pts[i].first - pts[i - 1].first);
    d += ' ';
    appendInt(d, pts[i].second - pts[i - 1].second);
  }
  if (pts.size() == 1) d += "h0";
  pen = pts.back();
}

int columnOf(int step, int steps) {
  return steps <= CHART_COLUMNS ? step : static_cast<int>(static_cast<long long>(step) * CHART_COLUMNS / steps);
}

// The polylines of a line over steps [from, to], in half-step units of x,
// broken where a step has no value. With more steps than columns, each
// column keeps its lowest and highest point, in their order.
std::vector<std::vector<Point>> lineParts(int from, int to, int steps, const Value& value, const YMap& ym) {
  std::vector<std::vector<Point>> parts(1);
  int col = -1, minI = -1, maxI = -1;
  double minV = 0, maxV = 0;
  auto flush = [&] {
    if (minI < 0) return;
    const int a = std::min(minI, maxI), b = std::max(minI, maxI);
    parts.back().emplace_back(2 * a + 1, ym(value(a)));
    if (b != a) parts.back().emplace_back(2 * b + 1, ym(value(b)));
    minI = maxI = -1;
  };
  for (int i = from; i <= to; ++i) {
    const double v = value(i);
    if (!std::isfinite(v)) {
      flush();
      if (!parts.back().empty()) parts.emplace_back();
      col = -1;
      continue;
    }
    const int c = columnOf(i, steps);
    if (c != col) {
      flush();
      col = c;
    }
    if (minI < 0 || v < minV) minI = i, minV = v;
    if (maxI < 0 || v > maxV) maxI = i, maxV = v;
  }
  flush();
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

std::string linePath(int from, int to, int steps, const Value& value, const YMap& ym) {
  std::string d;
  Point pen{0, 0};
  for (const std::vector<Point>& part : lineParts(from, to, steps, value, ym))
    appendSubpath(d, simplified(part, TOLERANCE), pen);
  return d;
}

// One dot per step with a value.
std::string dotPath(int steps, const Value& value, const YMap& ym) {
  std::string d;
  Point pen{0, 0};
  for (int i = 0; i < steps; ++i) {
    const double v = value(i);
    if (std::isfinite(v)) appendSubpath(d, {{2 * i + 1, ym(v)}}, pen);
  }
  return d;
}

// Bars from zero to each value; with more steps than columns, one bar per
// column over the values of its steps. Each bar is a move and a vertical line.
std::string barPath(int steps, const Value& value, const YMap& ym) {
  std::string d;
  Point pen{0, 0};
  int col = -1, x = 0;
  double lo = 0, hi = 0;
  bool any = false;
  auto flush = [&] {
    if (!any) return;
    const Point start{x, ym(std::max(hi, 0.0))};
    const int end = ym(std::min(lo, 0.0));
    const bool first = d.empty();
    d += first ? 'M' : 'm';
    appendInt(d, first ? start.first : start.first - pen.first);
    d += ' ';
    appendInt(d, first ? start.second : start.second - pen.second);
    d += 'v';
    appendInt(d, end - start.second);
    pen = {x, end};
    any = false;
  };
  for (int i = 0; i < steps; ++i) {
    const double v = value(i);
    if (!std::isfinite(v)) continue;
    const int c = columnOf(i, steps);
    if (c != col) {
      flush();
      col = c;
      x = 2 * i + 1;
      lo = hi = v;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    any = true;
  }
  flush();
  return d;
}

// The finite range of some values over all steps.
struct Extent {
  double lo = std::numeric_limits<double>::infinity(), hi = -std::numeric_limits<double>::infinity();
  void add(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  bool any() const { return lo <= hi; }
};

std::string tickText(double v, double step) {
  if (v == 0) return "0";
  char buf[40];
  const double a = std::fabs(v);
  if (a >= 1e6 || a < 1e-4) {
    std::snprintf(buf, sizeof buf, "%.3g", v);
  } else {
    const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 10), v);
  }
  return buf;
}

// A panel: its frame, grid and value labels; `body` holds its paths.
void panel(std::string& svg, const char* title, const char* key, int top, int height, int xUnits, const Range& r,
           const std::string& body, const std::string& underlay, bool zero) {
  svg += "<text class=\"ptitle\" x=\"2\" y=\"";
  appendInt(svg, top - 6);
  svg += "\">";
  svg += title;
  svg += "</text><svg class=\"plot ";
  svg += key;
  svg += "\" x=\"0\" y=\"";
  appendInt(svg, top);
  svg += "\" width=\"100%\" height=\"";
  appendInt(svg, height);
  svg += "\" viewBox=\"0 0 ";
  appendInt(svg, xUnits);
  svg += " 1000\" preserveAspectRatio=\"none\" data-lo=\"" + shortest(r.lo) + "\" data-hi=\"" + shortest(r.hi) +
         "\">";
  svg += underlay;
  const YMap ym{r.lo, r.hi};
  // Labels go where they are not cut by the frame: 8 px below its top, 5 px above its bottom.
  const double perPx = (r.hi - r.lo) / height;
  const Ticks ticks = tickValues(r.lo + 5 * perPx, r.hi - 8 * perPx, height >= 200 ? 5 : 3, 3);
  std::string labels;
  for (const double v : ticks.values) {
    const int y = ym(v);
    svg += "<path class=\"grid\" d=\"M0 ";
    appendInt(svg, y);
    svg += 'H';
    appendInt(svg, xUnits);
    svg += "\"/>";
    const int px = static_cast<int>(std::lround(y * height / double(Y_UNITS)));
    labels += "<text class=\"ylabel\" x=\"-4\" y=\"";
    appendInt(labels, top + px + 4);
    labels += "\">" + tickText(v, ticks.step) + "</text>";
  }
  if (zero && r.lo < 0 && r.hi > 0) {
    svg += "<path class=\"zero\" d=\"M0 ";
    appendInt(svg, ym(0));
    svg += 'H';
    appendInt(svg, xUnits);
    svg += "\"/>";
  }
  svg += body;
  svg += "<rect class=\"frame\" x=\"0\" y=\"0\" width=\"";
  appendInt(svg, xUnits);
  svg += "\" height=\"1000\"/></svg>";
  svg += labels;
}

void pathTag(std::string& svg, const char* cls, const std::string& d) {
  if (d.empty()) return;
  svg += "<path class=\"";
  svg += cls;
  svg += "\" d=\"";
  svg += d;
  svg += "\"/>";
}

// A line solid where there are measured values and dashed before and after.
std::string spanLines(const char* cls, int steps, const DataSpan& span, const Value& value, const YMap& ym) {
  std::string out;
  const std::string solid = std::string(cls);
  const std::string dashed = solid + " beyond";
  if (span.first < 0) {
    pathTag(out, dashed.c_str(), linePath(0, steps - 1, steps, value, ym));
    return out;
  }
  if (span.first > 0) pathTag(out, dashed.c_str(), linePath(0, span.first, steps, value, ym));
  pathTag(out, solid.c_str(), linePath(span.first, span.last, steps, value, ym));
  if (span.last < steps - 1) pathTag(out, dashed.c_str(), linePath(span.last, steps - 1, steps, value, ym));
  return out;
}

// The shaded spans of the walk without measured values.
std::string outsideShade(int steps, const DataSpan& span) {
  std::string out;
  auto rect = [&](int a, int b) {
    if (b <= a) return;
    out += "<rect class=\"outside\" x=\"";
    appendInt(out, 2 * a);
    out += "\" y=\"0\" width=\"";
    appendInt(out, 2 * (b - a));
    out += "\" height=\"1000\"/>";
  };
  if (span.first < 0) {
    rect(0, steps);
  } else {
    rect(0, span.first);
    rect(span.last + 1, steps);
  }
  return out;
}

bool finiteValue(const Step& s) { return s.hasValue && std::isfinite(s.value); }

}  // namespace

std::string chartFileName(int position) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "chart-%04d.js", position);
  return buf;
}

DataSpan dataSpan(const ResultFile& result) {
  DataSpan span;
  for (std::size_t i = 0; i < result.steps.size(); ++i)
    if (finiteValue(result.steps[i])) {
      if (span.first < 0) span.first = static_cast<int>(i);
      span.last = static_cast<int>(i);
    }
  return span;
}

double niceStep(double range, int intervals) {
  if (!(range > 0) || !std::isfinite(range)) return 0;
  const double raw = range / intervals;
  const double base = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (m * base >= raw) return m * base;
  return 10 * base;
}

Ticks tickValues(double lo, double hi, int intervals, int least) {
  Ticks ticks;
  double& step = ticks.step;
  step = niceStep(hi - lo, intervals);
  if (!(step > 0) || !std::isfinite(lo) || !std::isfinite(hi)) return {};
  // Down the 1-2-5 ladder until enough ticks fall in the range; a step of a
  // fifth of the range always gives four, so the ladder is short.
  for (int rung = 0; rung < 8; ++rung) {
    const double first = std::ceil(lo / step), last = std::floor(hi / step);
    if (last - first + 1 >= least || rung == 7) {
      for (double k = first; k <= last; ++k) {
        const double t = k * step;
        ticks.values.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
      }
      return ticks;
    }
    const double base = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double m = std::round(step / base);
    step = m >= 5 ? 2 * base : m >= 2 ? base : 0.5 * base;
  }
  return ticks;
}

Range paddedRange(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return {0, 1};
  double pad = 0.06 * (hi - lo);
  if (!(pad > 0)) pad = lo == 0 ? 1 : 0.1 * std::fabs(lo);
  Range r{lo - pad, hi + pad};
  if (!std::isfinite(r.lo) || !std::isfinite(r.hi) || !(r.hi > r.lo)) return {lo - 1, hi + 1};
  return r;
}

namespace {

// What the panels of one chart share: the walk's steps, the measured span,
// the shading outside it, the width in x units, and the top of the next panel.
struct ChartFrame {
  const std::vector<Step>& st;
  int n;
  DataSpan span;
  std::string shade;
  int xUnits;
  int y;
};

// Values, the main component and the trend (main plus seasonal).
void valuesPanel(std::string& svg, ChartFrame& f, const Extent& top, int values, bool annual) {
  const Range r = paddedRange(top.lo, top.hi);
  const YMap ym{r.lo, r.hi};
  const Value value = [&](int i) { return finiteValue(f.st[i]) ? f.st[i].value : NAN; };
  // Dense values are a line under the model's lines; few are dots over them.
  std::string paths;
  const bool dense = values > 2 * CHART_COLUMNS;
  if (dense) pathTag(paths, "values dense", linePath(0, f.n - 1, f.n, value, ym));
  if (!annual)
    paths += spanLines(
        "model", f.n, f.span, [&](int i) { return f.st[i].trend; }, ym);
  paths += spanLines(
      "main", f.n, f.span, [&](int i) { return annual ? f.st[i].trend : f.st[i].main; }, ym);
  if (!dense) pathTag(paths, "values", dotPath(f.n, value, ym));
  panel(svg, annual ? "Values and main component" : "Values, main component and trend", "top", f.y, MAIN_H, f.xUnits, r,
        paths, f.shade, false);
  f.y += MAIN_H + GAP + TITLE;
}

void seasonalPanel(std::string& svg, ChartFrame& f, const Extent& seasonal) {
  const Range r =
      paddedRange(std::min(seasonal.any() ? seasonal.lo : 0.0, 0.0), std::max(seasonal.any() ? seasonal.hi : 0.0, 0.0));
  const YMap ym{r.lo, r.hi};
  panel(svg, "Seasonal component", "seasonalp", f.y, SEASONAL_H, f.xUnits, r,
        spanLines(
            "seasonal", f.n, f.span, [&](int i) { return f.st[i].seasonal; }, ym),
        f.shade, true);
  f.y += SEASONAL_H + GAP + TITLE;
}

// The residues, and the place of the time labels under them.
void residuePanel(std::string& svg, ChartFrame& f, const Extent& residue) {
  const Range r =
      paddedRange(std::min(residue.any() ? residue.lo : 0.0, 0.0), std::max(residue.any() ? residue.hi : 0.0, 0.0));
  const YMap ym{r.lo, r.hi};
  const Value res = [&](int i) { return f.st[i].hasValue ? f.st[i].residue : NAN; };
  std::string paths;
  pathTag(paths, "residue", barPath(f.n, res, ym));
  panel(svg, "Residues (value minus trend)", "residuep", f.y, RESIDUE_H, f.xUnits, r, paths, f.shade, true);
  f.y += RESIDUE_H;
  // The page writes the time labels here, for the shown part of the walk.
  svg += "<g class=\"xlabels\" data-y=\"";
  appendInt(svg, f.y + 15);
  svg += "\"></g>";
  f.y += AXIS;
}

// The seasonal profile: seasonal / main in % by time of year, the mean over
// the years and the band from the lowest to the highest year.
void profilePanel(std::string& svg, ChartFrame& f, Resol resol) {
  const int places = resol == Resol::Daily ? 366 : 12;
  std::vector<double> sum(places, 0), lo(places, INFINITY), hi(places, -INFINITY);
  std::vector<int> count(places, 0);
  for (const Step& s : f.st) {
    const double ratio = s.seasonal / s.main * 100;
    if (!std::isfinite(ratio)) continue;
    const int p = resol == Resol::Daily ? LEAP_START[s.month - 1] + s.day - 1 : s.month - 1;
    sum[p] += ratio;
    lo[p] = std::min(lo[p], ratio);
    hi[p] = std::max(hi[p], ratio);
    ++count[p];
  }
  Extent e;
  for (int p = 0; p < places; ++p)
    if (count[p]) e.add(lo[p]), e.add(hi[p]);
  f.y += GAP + TITLE;
  const Range r = e.any() ? paddedRange(std::min(e.lo, 0.0), std::max(e.hi, 0.0)) : Range{-1, 1};
  const YMap ym{r.lo, r.hi};
  std::string paths;
  if (e.any()) {
    // The band: along the highest values and back along the lowest.
    std::vector<Point> upper, lower;
    for (int p = 0; p < places; ++p)
      if (count[p]) upper.emplace_back(2 * p + 1, ym(hi[p]));
    for (int p = places - 1; p >= 0; --p)
      if (count[p]) lower.emplace_back(2 * p + 1, ym(lo[p]));
    std::vector<Point> outline = simplified(upper, TOLERANCE);
    for (const Point& q : simplified(lower, TOLERANCE)) outline.push_back(q);
    std::string band;
    Point pen{0, 0};
    appendSubpath(band, outline, pen);
    pathTag(paths, "band", band + "z");
    pathTag(paths, "profile",
            linePath(
                0, places - 1, places, [&](int p) { return count[p] ? sum[p] / count[p] : NAN; }, ym));
  }
  panel(svg, "Seasonal profile: seasonal / main in %", "profilep", f.y, PROFILE_H, 2 * places, r, paths, "", true);
  f.y += PROFILE_H;
  for (int m = 0; m < 12; ++m) {
    // Each month's name in the middle of its span.
    const double at = resol == Resol::Daily ? 0.5 * (LEAP_START[m] + (m < 11 ? LEAP_START[m + 1] : 366)) : m + 0.5;
    char pct[32];
    std::snprintf(pct, sizeof pct, "%.2f%%", 100.0 * at / places);
    svg += "<text class=\"xlabel\" x=\"";
    svg += pct;
    svg += "\" y=\"";
    appendInt(svg, f.y + 15);
    svg += "\">";
    svg += MONTHS[m];
    svg += "</text>";
  }
}

}  // namespace

bool chartSvg(const ResultFile& result, Resol resol, std::string& svg, std::string& problem) {
  if (resol == Resol::Unknown) {
    problem = "the resolution is unknown";
    return false;
  }
  const std::vector<Step>& st = result.steps;
  const int n = static_cast<int>(st.size());
  if (n == 0) {
    problem = "the result file has no rows to draw";
    return false;
  }
  const bool annual = resol == Resol::Annual;
  Extent top, seasonal, residue;
  int values = 0;
  for (const Step& s : st) {
    if (finiteValue(s)) top.add(s.value), ++values;
    top.add(s.trend);
    if (!annual) top.add(s.main), seasonal.add(s.seasonal);
    if (s.hasValue) residue.add(s.residue);
  }
  if (!top.any()) {
    problem = "the result file holds no finite number to draw";
    return false;
  }
  const DataSpan span = dataSpan(result);
  const int xUnits = 2 * n;
  const std::string shade = outsideShade(n, span);

  // Where each year of the walk starts, for the page's time labels and dates.
  std::string yearStarts;
  for (int i = 0; i < n; ++i)
    if (i == 0 || st[i].year != st[i - 1].year) {
      if (!yearStarts.empty()) yearStarts += ' ';
      appendInt(yearStarts, i);
    }

  const int height = TITLE + MAIN_H + GAP + (annual ? 0 : TITLE + SEASONAL_H + GAP) + TITLE + RESIDUE_H + AXIS +
                     (annual ? 0 : GAP + TITLE + PROFILE_H + AXIS);
  svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"100%\" height=\"";
  appendInt(svg, height);
  svg += "\" data-steps=\"";
  appendInt(svg, n);
  svg += "\" data-resol=\"";
  svg += resol == Resol::Daily ? formats::DAILY : resol == Resol::Monthly ? formats::MONTHLY : formats::ANNUAL;
  svg += "\" data-first=\"";
  appendInt(svg, st.front().year);
  svg += "\" data-years=\"" + yearStarts + "\">";

  ChartFrame f{st, n, span, shade, xUnits, TITLE};
  valuesPanel(svg, f, top, values, annual);
  if (!annual) seasonalPanel(svg, f, seasonal);
  residuePanel(svg, f, residue);
  if (!annual) profilePanel(svg, f, resol);
  svg += "</svg>";
  return true;
}

std::string chartScript(int position, const std::string& svg) {
  std::string out = "reduvavChart(";
  appendInt(out, position);
  out += ", \"";
  for (char c : svg) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '<': out += "\\u003c"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  out += "\");\n";
  return out;
}

namespace {

// One line of a thumbnail, 160 units wide and 30 high in the range r, thinned
// to at most 80 columns (the lowest and the highest point of each). Steps
// where `at` gives no finite value break the line when `breakAtGaps`, else
// the line runs on across them.
template <class Value>
std::string thumbnailPath(int n, const Range& r, Value at, bool breakAtGaps) {
  const int cols = std::min(n, 80);
  std::vector<std::vector<Point>> parts(1);
  int col = -1, minI = -1, maxI = -1;
  double minV = 0, maxV = 0;
  auto y = [&](double v) { return static_cast<int>(std::lround((r.hi - v) / (r.hi - r.lo) * 30)); };
  auto x = [&](int i) { return static_cast<int>(static_cast<long long>(i) * 160 / std::max(n - 1, 1)); };
  auto flush = [&] {
    if (minI < 0) return;
    const bool minFirst = minI <= maxI;
    parts.back().emplace_back(x(minFirst ? minI : maxI), y(minFirst ? minV : maxV));
    if (minI != maxI) parts.back().emplace_back(x(minFirst ? maxI : minI), y(minFirst ? maxV : minV));
    minI = maxI = -1;
  };
  for (int i = 0; i < n; ++i) {
    const double v = at(i);
    if (!std::isfinite(v)) {
      if (!breakAtGaps) continue;
      flush();
      if (!parts.back().empty()) parts.emplace_back();
      col = -1;
      continue;
    }
    const int c = static_cast<int>(static_cast<long long>(i) * cols / n);
    if (c != col) flush(), col = c;
    if (minI < 0 || v < minV) minI = i, minV = v;
    if (maxI < 0 || v > maxV) maxI = i, maxV = v;
  }
  flush();
  std::string d;
  Point pen{0, 0};
  for (const std::vector<Point>& part : parts) appendSubpath(d, simplified(part, 0), pen);
  return d;
}

}  // namespace

std::string sparkline(const ResultFile& result) {
  const std::vector<Step>& st = result.steps;
  const int n = static_cast<int>(st.size());
  Extent e;
  for (const Step& s : st) {
    e.add(s.trend);
    if (s.hasValue) e.add(s.value);
  }
  if (n == 0 || !e.any()) return "";
  const Range r = paddedRange(e.lo, e.hi);
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::string values = thumbnailPath(
      n, r, [&](int i) { return st[std::size_t(i)].hasValue ? st[std::size_t(i)].value : none; }, false);
  const std::string model = thumbnailPath(
      n, r, [&](int i) { return st[std::size_t(i)].trend; }, true);
  std::string svg = "<svg class=\"spark\" viewBox=\"0 0 160 30\" preserveAspectRatio=\"none\" aria-hidden=\"true\">";
  if (!values.empty()) svg += "<path class=\"values\" d=\"" + values + "\"/>";
  if (!model.empty()) svg += "<path class=\"model\" d=\"" + model + "\"/>";
  return svg + "</svg>";
}

}  // namespace REPORT

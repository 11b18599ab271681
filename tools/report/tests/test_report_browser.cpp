// The page in a real browser, headless Chromium, at a phone's width and at a
// desktop's: no sideways scroll, no console error, every chart loaded with
// its panels, the table sorted by a click and filtered by typing, hover values
// and zoom. The test sets the page's width over the DevTools protocol and runs
// a script in it that acts as a reader would and returns what it found.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

#include <unistd.h>

#include "Chromium.h"
#include "Escape.h"
#include "Report.h"
#include "ReportInput.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

struct Rgb {
  int r, g, b;
};

struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;

  bool read(const fs::path& file) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, file.c_str())) return false;
    img.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return false;
    width = static_cast<int>(img.width);
    height = static_cast<int>(img.height);
    return true;
  }
  // Pixels within a small distance of a colour.
  long near(Rgb c) const {
    long n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
      n += std::abs(rgb[i] - c.r) + std::abs(rgb[i + 1] - c.g) + std::abs(rgb[i + 2] - c.b) < 60;
    return n;
  }
};

// Drives the page as a reader would and writes "key=value" lines into
// <pre id="test-results">. The page's own script has run before it.
constexpr const char* DRIVER = R"(
new Promise(function (resolve) {
  var out = [], errors = [];
  window.addEventListener('error', function (e) { errors.push(String(e.message)); });
  function say(k, v) { out.push(k + '=' + v); }
  function wide() { return document.documentElement.scrollWidth > window.innerWidth + 1; }
  function names() {
    return Array.prototype.filter.call(document.querySelectorAll('#stats tbody tr'), function (r) { return !r.hidden; })
      .map(function (r) { return r.cells[1].textContent.trim(); }).join(' ');
  }
  function values(c) {
    return Array.prototype.map.call(document.querySelectorAll('#stats tbody tr'), function (r) {
      return r.cells[c].getAttribute('data-v');
    }).join(' ');
  }
  var boxes = Array.prototype.slice.call(document.querySelectorAll('.chartbox'));
  // Brings each chart into view in turn, and waits (at most 20 s) until it has loaded.
  var started = Date.now();
  function step() {
    var rest = boxes.filter(function (b) { return !b.querySelector('svg.chart'); });
    if (!rest.length) return check();
    if (Date.now() - started > 20000) { say('not loaded', rest[0].id); return check(); }
    rest[0].scrollIntoView();
    setTimeout(step, 20);
  }
  function check() {
    say('width', window.innerWidth);
    say('sideways scroll', wide() ? 'yes ' + document.documentElement.scrollWidth : 'no');
    say('charts', boxes.length);
    say('charts loaded', document.querySelectorAll('.chartbox svg.chart').length);
    var first = document.querySelector('.chartbox svg.chart');
    if (first) {
      first.scrollIntoView();
      var titles = Array.prototype.map.call(first.querySelectorAll('text.ptitle'), function (t) { return t.textContent; });
      say('panels', titles.join(' | '));
      say('time labels', first.querySelectorAll('g.xlabels text').length);
      var label = first.querySelector('text.ylabel');
      say('label height', label ? Math.round(label.getBoundingClientRect().height) : 0);
      var r = first.getBoundingClientRect();
      say('chart fits', r.left >= 0 && r.right <= window.innerWidth + 1 ? 'yes' : 'no ' + r.left + ' ' + r.right);
      // Hover in the middle of the top panel.
      var top = first.querySelector('svg.plot').getBoundingClientRect();
      var at = { clientX: top.left + top.width / 2, clientY: top.top + top.height / 2, bubbles: true, button: 0,
                 pointerType: 'mouse' };
      first.dispatchEvent(new PointerEvent('pointermove', at));
      var tip = first.parentNode.querySelector('.tip');
      say('hover', tip && !tip.hidden ? tip.textContent.replace(/\s+/g, ' ') : 'none');
      // Zoom: drag over the left quarter.
      var plot = first.querySelector('svg.plot');
      var from = Object.assign({}, at, { clientX: top.left + 2 });
      var to = Object.assign({}, at, { clientX: top.left + top.width / 4 });
      first.dispatchEvent(new PointerEvent('pointerdown', from));
      first.dispatchEvent(new PointerEvent('pointermove', to));
      first.dispatchEvent(new PointerEvent('pointerup', to));
      say('zoomed view', plot.getAttribute('viewBox'));
      say('zoomed labels', first.querySelectorAll('g.xlabels text').length);
      first.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      say('reset view', plot.getAttribute('viewBox'));
    }
    // Sorting by a click on a heading, twice; then by a number column.
    var heads = document.querySelectorAll('#stats thead th');
    say('list order', names());
    heads[1].click();
    say('by name', names());
    heads[1].click();
    say('by name reversed', names());
    var change = Array.prototype.findIndex.call(heads, function (th) {
      return th.textContent.indexOf('Change of the main component') === 0;
    });
    heads[change].click();
    say('by change', values(change));
    heads[0].click();
    say('by number', names());
    say('errors', errors.length ? errors.join(' / ') : 'none');
    resolve('\n' + out.join('\n') + '\n');
  }
  step();
})
)";

// Typing into the filter, after the test has typed: what it shows.
constexpr const char* FILTERED = R"(
(function () {
  var rows = Array.prototype.filter.call(document.querySelectorAll('#stats tbody tr'), function (r) { return !r.hidden; });
  var sections = Array.prototype.filter.call(document.querySelectorAll('section.series'), function (s) { return !s.hidden; });
  return '\nfiltered=' + rows.map(function (r) { return r.cells[1].textContent.trim(); }).join(' ') +
         '\nsections shown=' + sections.length + '\nfilter count=' + document.getElementById('shown').textContent +
         '\nsideways scroll after=' + (document.documentElement.scrollWidth > window.innerWidth + 1 ? 'yes' : 'no') + '\n';
})()
)";

std::map<std::string, std::string> keyValues(const std::string& text, std::map<std::string, std::string> into = {}) {
  std::istringstream lines(text);
  for (std::string l; std::getline(lines, l);) {
    const std::size_t eq = l.find('=');
    if (eq != std::string::npos) into[l.substr(0, eq)] = l.substr(eq + 1);
  }
  return into;
}

// Messages of the page on the console or about a failed load, from the
// browser's events and its log.
std::string complaints(const Chromium& c, const fs::path& log) {
  std::string out;
  for (const std::string& e : c.events)
    if (e.rfind("{\"method\":\"Runtime.exceptionThrown\"", 0) == 0 ||
        e.rfind("{\"method\":\"Runtime.consoleAPICalled\"", 0) == 0 ||
        (e.rfind("{\"method\":\"Log.entryAdded\"", 0) == 0 && e.find("\"level\":\"verbose\"") == std::string::npos))
      out += e.substr(0, 400) + "\n";
  std::istringstream lines(readFile(log));
  for (std::string l; std::getline(lines, l);)
    if (l.find(":CONSOLE") != std::string::npos) out += l + "\n";
  return out;
}

// The page's width in pixels, a phone's (below 600) or a desktop's, 900 high.
bool setWidth(Chromium& c, int width) {
  const std::string metrics = "{\"width\":" + std::to_string(width) + ",\"height\":900,\"deviceScaleFactor\":1," +
                              "\"mobile\":" + (width < 600 ? "true" : "false") + "}";
  return c.call("Emulation.setDeviceMetricsOverride", metrics) != "";
}

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
    // Five series, listed out of name order.
    copyExample(w);
    const std::string north = w.read("data/north.dat"), south = w.read("data/south.dat");
    const char* names[] = {"c.dat", "a.dat", "e.dat", "b.dat", "d.dat"};
    std::string list;
    for (int i = 0; i < 5; ++i) {
      w.write(std::string("data/") + names[i], i % 2 ? south : north);
      list += std::string(names[i]) + "\n";
    }
    w.write("files.dat", list);
    ASSERT_EQ(w.run().status, 0);
    const ReportRun r = buildReport(w);
    ASSERT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
    page = w.path() / "out" / "report" / "index.html";
  }
  WorkDir w;
  fs::path page;
};

TEST_F(Browser, WorksAtAPhonesAndADesktopsWidthAndShowsItsCharts) {
  Chromium c;
  std::string problem;
  const fs::path log = w.path() / "chromium.log";
  ASSERT_TRUE(c.start(w.path() / "profile", log, problem)) << problem;
  ASSERT_TRUE(c.openPage(problem)) << problem;
  for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable"}) ASSERT_NE(c.call(domain), "") << domain;
  const std::string url = "file://" + REPORT::urlPath(page.string());

  for (int width : {390, 1400}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(setWidth(c, width));
    c.events.clear();
    ASSERT_NE(c.call("Page.navigate", "{\"url\":" + jsonString(url) + "}"), "");
    ASSERT_TRUE(c.waitFor("Page.loadEventFired")) << "the page did not load";
    std::map<std::string, std::string> found = keyValues(c.evaluate(DRIVER, problem));
    ASSERT_FALSE(found.empty()) << problem;
    // Typing into the filter, one key at a time.
    c.evaluate("document.getElementById('filter').focus(), 'focused'", problem);
    ASSERT_NE(c.call("Input.insertText", "{\"text\":\"b\"}"), "");
    found = keyValues(c.evaluate(FILTERED, problem), found);
    EXPECT_EQ(complaints(c, log), "");

    auto at = [&](const char* k) {
      auto i = found.find(k);
      return i == found.end() ? std::string("(missing)") : i->second;
    };
    EXPECT_EQ(at("errors"), "none");
    EXPECT_EQ(at("width"), std::to_string(width));
    EXPECT_EQ(at("sideways scroll"), "no");
    EXPECT_EQ(at("not loaded"), "(missing)");
    EXPECT_EQ(at("charts"), "5");
    EXPECT_EQ(at("charts loaded"), "5");
    EXPECT_EQ(at("panels"),
              "Values, main component and trend | Seasonal component | Residues (value minus trend) | "
              "Seasonal profile: seasonal / main in %");
    EXPECT_EQ(at("chart fits"), "yes");
    EXPECT_GE(std::atoi(at("label height").c_str()), 10) << "chart text at its own size, not shrunk";
    EXPECT_GE(std::atoi(at("time labels").c_str()), 3);
    EXPECT_EQ(at("hover").rfind("2001-", 0), 0u) << at("hover");
    // The values under the pointer are those of the result file's row at
    // that date, to the chart's resolution.
    {
      const std::string hover = at("hover"), date = hover.substr(0, 7);
      double trend = NAN, model = NAN, wantTrend = NAN, wantModel = NAN;
      std::sscanf(hover.c_str() + std::min(hover.size(), hover.find("Main ") + 5), "%lf", &trend);
      std::sscanf(hover.c_str() + std::min(hover.size(), hover.find("Trend ") + 6), "%lf", &model);
      std::istringstream res(readFile(w.path() / "out" / "Res_c.dat"));
      for (std::string l; std::getline(res, l);) {
        int y = 0, m = 0;
        double v = 0, main = 0, seasonal = 0, sum = 0;
        char row[16];
        if (std::sscanf(l.c_str(), "%d,%d,%lf,%lf,%lf,%lf", &y, &m, &v, &main, &seasonal, &sum) == 6) {
          std::snprintf(row, sizeof row, "%04d-%02d", y, m);
          if (date == row) wantTrend = main, wantModel = sum;
        }
      }
      EXPECT_NEAR(trend, wantTrend, 0.1) << hover;
      EXPECT_NEAR(model, wantModel, 0.1) << hover;
    }
    // 240 months in 480 units; the left quarter is about months 0 to 60.
    const std::string zoomed = at("zoomed view");
    int from = -1, span = -1;
    ASSERT_EQ(std::sscanf(zoomed.c_str(), "%d 0 %d 1000", &from, &span), 2) << zoomed;
    EXPECT_LE(from, 4);
    EXPECT_GT(span, 100);
    EXPECT_LT(span, 140);
    EXPECT_GE(std::atoi(at("zoomed labels").c_str()), 2);
    EXPECT_EQ(at("reset view"), "0 0 480 1000");
    EXPECT_EQ(at("list order"), "c.dat a.dat e.dat b.dat d.dat");
    EXPECT_EQ(at("by name"), "a.dat b.dat c.dat d.dat e.dat");
    EXPECT_EQ(at("by name reversed"), "e.dat d.dat c.dat b.dat a.dat");
    // The change column sorts as numbers, rising: the south copies (a smaller
    // fall, so a larger change) after the north copies.
    const std::string change = at("by change");
    std::istringstream nums(change);
    std::vector<double> seen;
    for (double x; nums >> x;) seen.push_back(x);
    ASSERT_EQ(seen.size(), 5u) << change;
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << change;
    EXPECT_LT(seen.front(), seen.back()) << change;
    EXPECT_EQ(at("by number"), "c.dat a.dat e.dat b.dat d.dat");
    EXPECT_EQ(at("filtered"), "b.dat");
    EXPECT_EQ(at("sections shown"), "1");
    EXPECT_EQ(at("filter count"), "1 of 5 series shown");
    EXPECT_EQ(at("sideways scroll after"), "no");
  }

  // A screenshot of the page as it opens, for the user guide: the first
  // chart's lines show in their colours.
  constexpr int WIDTH = 1400, HEIGHT = 2400;
  ASSERT_NE(c.call("Emulation.setDeviceMetricsOverride", "{\"width\":1400,\"height\":2400,\"deviceScaleFactor\":1,"
                                                          "\"mobile\":false}"), "");
  ASSERT_NE(c.call("Page.navigate", "{\"url\":" + jsonString(url) + "}"), "");
  ASSERT_TRUE(c.waitFor("Page.loadEventFired"));
  // Waits until the charts in view have loaded.
  c.evaluate("new Promise(function (done) { var t = Date.now(); (function wait() {"
             " if (document.querySelector('#chart-0001 svg.chart') || Date.now() - t > 20000) done('ok');"
             " else setTimeout(wait, 20); })(); })", problem);
  const std::string shot = c.call("Page.captureScreenshot", "{\"format\":\"png\"}");
  const fs::path png = w.path() / "screenshot.png";
  w.write("screenshot.png", base64Decode(jsonField(shot, "data")));
  Screenshot s;
  ASSERT_TRUE(s.read(png)) << "no readable screenshot: " << shot.substr(0, 200);
  std::error_code ec;
  fs::copy_file(png, fs::current_path() / "report-screenshot.png", fs::copy_options::overwrite_existing, ec);
  EXPECT_EQ(s.width, WIDTH);
  EXPECT_EQ(s.height, HEIGHT);
  // Trend, model, seasonal component and residues show in their colours,
  // which nothing else on the page uses in such amounts.
  struct Ink {
    const char* what;
    Rgb colour;
    long least;
  } inks[] = {
      {"trend", {0x00, 0x72, 0xb2}, 1000},
      {"model", {0xe6, 0x9f, 0x00}, 1000},
      {"seasonal component", {0x00, 0x9e, 0x73}, 1000},
      {"residues", {0xc0, 0x39, 0x2b}, 200},
      {"page background", {0xff, 0xff, 0xff}, static_cast<long>(WIDTH) * HEIGHT / 2},
  };
  for (const Ink& ink : inks) EXPECT_GE(s.near(ink.colour), ink.least) << ink.what;
}

// What a page shows once its charts have loaded (at most 30 s): sideways
// scroll of the page and of each table, panels with fewer than three value
// labels, titles wider than their chart, value labels over the data.
constexpr const char* LAYOUT = R"(
new Promise(function (resolve) {
  var started = Date.now();
  (function wait() {
    var boxes = document.querySelectorAll('.chartbox'), done = document.querySelectorAll('.chartbox svg.chart');
    if (done.length < boxes.length && Date.now() - started < 30000) return setTimeout(wait, 20);
    var out = ['charts=' + boxes.length, 'charts loaded=' + done.length];
    out.push('sideways scroll=' + (document.documentElement.scrollWidth > window.innerWidth + 1 ? 'yes' : 'no'));
    var wide = [];
    Array.prototype.forEach.call(document.querySelectorAll('.wrap'), function (w, k) {
      if (w.scrollWidth > w.clientWidth + 1) wide.push(k + ':' + w.firstElementChild.className + ' ' + w.scrollWidth + '>' + w.clientWidth);
    });
    out.push('wide tables=' + (wide.join(' ') || 'none'));
    var few = [], cut = [], over = [], panels = 0;
    Array.prototype.forEach.call(done, function (svg) {
      var right = svg.getBoundingClientRect().right, left = svg.getBoundingClientRect().left, count = -1;
      Array.prototype.forEach.call(svg.children, function (e) {
        if (e.classList.contains('ptitle')) {
          if (count >= 0 && count < 3) few.push(svg.parentNode.id + ':' + count);
          count = 0;
          panels++;
          if (e.getBoundingClientRect().right > right + 1) cut.push(svg.parentNode.id + ':' + e.textContent);
        } else if (e.classList.contains('ylabel')) {
          count++;
          var r = e.getBoundingClientRect();
          if (r.right > left + 1 || r.left < 0) over.push(svg.parentNode.id + ':' + e.textContent);
        }
      });
      if (count >= 0 && count < 3) few.push(svg.parentNode.id + ':' + count);
    });
    out.push('panels=' + panels, 'few labels=' + (few.join(' ') || 'none'), 'cut titles=' + (cut.join(' | ') || 'none'));
    out.push('labels over the data or off the page=' + (over.join(' ') || 'none'));
    resolve('\n' + out.join('\n') + '\n');
  })();
})
)";

// A daily series file of `years` years from 2001: a decay with a yearly
// swing and a day-to-day wobble.
std::string dailySeries(double rate, int years) {
  std::string out;
  char line[64];
  int day = 0;
  for (int y = 2001; y < 2001 + years; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= INPOUTP::daysInMonth(y, m); ++d, ++day) {
        const double t = day / 365.25;
        const double v = 50 * std::exp(-rate * t) * (1 + 0.1 * std::sin(2 * M_PI * t)) + 0.5 * std::sin(day * 1.7);
        std::snprintf(line, sizeof line, "%d %2d %2d %.4f\n", y, m, d, v);
        out += line;
      }
  return out;
}

struct Page {
  WorkDir w;
  fs::path index;
};

// A finished run of `series` series and its report: the example's monthly
// stations over and over, or generated daily ones.
void makeBatch(Page& p, int series, bool daily) {
  copyExample(p.w);
  const std::string north = p.w.read("data/north.dat"), south = p.w.read("data/south.dat");
  if (daily) p.w.write("config.dat", "data/\nout/\n2001 2005\ndaily\n1\n0\n0.0 0.2\n1\n1.0\n2\n");
  std::string list;
  for (int i = 1; i <= series; ++i) {
    const std::string name = "station-" + std::to_string(i) + ".dat";
    p.w.write("data/" + name, daily ? dailySeries(0.02 * (i % 7 + 1), 5) : i % 2 ? north : south);
    list += name + "\n";
  }
  p.w.write("files.dat", list);
  ASSERT_EQ(p.w.run().status, 0);
  const ReportRun r = buildReport(p.w);
  ASSERT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
  p.index = p.w.path() / "out" / "report" / "index.html";
}

std::string fileUrl(const fs::path& p) { return "file://" + REPORT::urlPath(p.string()); }

// A browser with its profile and log in `dir`, on a page with its events on.
void openBrowser(Chromium& c, const WorkDir& dir) {
  std::string problem;
  ASSERT_TRUE(c.start(dir.path() / "profile", dir.path() / "chromium.log", problem)) << problem;
  ASSERT_TRUE(c.openPage(problem)) << problem;
  ASSERT_NE(c.call("Page.enable"), "");
}

// Opens a page and waits for its load; the load event of the page before is
// no sign of this one.
bool navigate(Chromium& c, const fs::path& index) {
  c.events.clear();
  return c.call("Page.navigate", "{\"url\":" + jsonString(fileUrl(index)) + "}") != "" &&
         c.waitFor("Page.loadEventFired");
}

// The example, a daily batch, an annual one and the refined example at a
// phone's and a desktop's width: nothing scrolls sideways, every panel has a
// scale, no title is cut.
// The example's screenshots at both widths go to the build tree for the guide.
TEST(BrowserLayout, FitsAtBothWidthsWithScalesOnEveryPanel) {
  if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  Page example, daily;
  copyExample(example.w);
  ASSERT_EQ(example.w.run().status, 0);
  ASSERT_EQ(buildReport(example.w).status, REPORT::STATUS_CLEAN);
  example.index = example.w.path() / "out" / "report" / "index.html";
  makeBatch(daily, 4, true);
  // The refined example: its tables of coefficients and of the statistics' intervals.
  Page refined;
  copyExample(refined.w);
  ASSERT_EQ(refined.w.runProgram({"--refine", "-q"}).status, 0);
  ASSERT_EQ(buildReport(refined.w).status, REPORT::STATUS_CLEAN);
  refined.index = refined.w.path() / "out" / "report" / "index.html";
  Page annual;
  copyExample(annual.w);
  std::string config = annual.w.read("config.dat");
  config.replace(config.find("monthly"), 7, "annual ");
  annual.w.write("config.dat", config);
  // Yearly means of the monthly example.
  for (const char* name : {"data/north.dat", "data/south.dat"}) {
    std::istringstream in(annual.w.read(name));
    std::map<int, std::pair<double, int>> years;
    int y = 0, m = 0;
    double v = 0;
    while (in >> y >> m >> v) years[y].first += v, ++years[y].second;
    std::string out;
    for (auto& [year, sum] : years) out += std::to_string(year) + " " + std::to_string(sum.first / sum.second) + "\n";
    annual.w.write(name, out);
  }
  ASSERT_EQ(annual.w.run().status, 0);
  ASSERT_EQ(buildReport(annual.w).status, REPORT::STATUS_CLEAN);
  annual.index = annual.w.path() / "out" / "report" / "index.html";
  // The annual page's words describe its own panels only.
  const std::string annualPage = readFile(annual.index), monthlyPage = readFile(example.index);
  EXPECT_NE(annualPage.find("an annual run has no seasonal component"), std::string::npos);
  EXPECT_EQ(annualPage.find("seasonal profile"), std::string::npos);
  EXPECT_NE(monthlyPage.find("the seasonal profile"), std::string::npos);

  WorkDir browser;
  Chromium c;
  std::string problem;
  openBrowser(c, browser);
  if (::testing::Test::HasFatalFailure()) return;
  for (int width : {390, 1400}) {
    ASSERT_TRUE(setWidth(c, width));
    for (const auto& [what, page, charts, panels] :
         {std::tuple{"example", &example, 2, 8}, std::tuple{"daily", &daily, 4, 16},
          std::tuple{"annual", &annual, 2, 4}, std::tuple{"refined", &refined, 2, 8}}) {
      SCOPED_TRACE(std::string(what) + " at " + std::to_string(width));
      ASSERT_TRUE(navigate(c, page->index));
      const auto found = keyValues(c.evaluate(LAYOUT, problem));
      ASSERT_FALSE(found.empty()) << problem;
      auto at = [&](const char* k) {
        auto i = found.find(k);
        return i == found.end() ? std::string("(missing)") : i->second;
      };
      EXPECT_EQ(at("charts"), std::to_string(charts));
      EXPECT_EQ(at("charts loaded"), std::to_string(charts));
      EXPECT_EQ(at("panels"), std::to_string(panels));
      EXPECT_EQ(at("sideways scroll"), "no");
      EXPECT_EQ(at("wide tables"), "none");
      EXPECT_EQ(at("few labels"), "none");
      EXPECT_EQ(at("cut titles"), "none");
      EXPECT_EQ(at("labels over the data or off the page"), "none");
      if (page == &example) {
        // The top of the page down to the first chart.
        const int height = width < 600 ? 3600 : 2400;
        const std::string clip = "{\"x\":0,\"y\":0,\"width\":" + std::to_string(width) +
                                 ",\"height\":" + std::to_string(height) + ",\"scale\":1}";
        const std::string shot = c.call("Page.captureScreenshot",
                                        "{\"format\":\"png\",\"captureBeyondViewport\":true,\"clip\":" + clip + "}");
        const std::string file = "report-" + std::to_string(width) + ".png";
        browser.write(file, base64Decode(jsonField(shot, "data")));
        Screenshot s;
        ASSERT_TRUE(s.read(browser.path() / file)) << shot.substr(0, 200);
        EXPECT_EQ(s.width, width);
        EXPECT_EQ(s.height, height);
        std::error_code ec;
        fs::copy_file(browser.path() / file, fs::current_path() / file, fs::copy_options::overwrite_existing, ec);
      }
    }
  }
}

// The overview finds the bad fits: on a batch with a step-change series and
// one kept at the edge of the search's reach, "Worst fit first" puts the step
// first, "With notes only" shows the edge series alone, its mark carries the
// warning as tooltip and as text, and each thumbnail draws the values and the
// model; by the keyboard, at a phone's and a desktop's width.
// The three steps of the reader: look at the overview and go to the button;
// after Enter, see the order and go to the switch; after Space, see the
// filtered rows, and switch back.
constexpr const char* OVERVIEW_START = R"(
(function () {
  var out = [];
  out.push('thumbnails=' + document.querySelectorAll('#stats svg.spark').length);
  out.push('with values=' + document.querySelectorAll('#stats svg.spark path.values').length);
  out.push('with model=' + document.querySelectorAll('#stats svg.spark path.model').length);
  document.getElementById('worst').focus();
  return '\n' + out.join('\n') + '\n';
})()
)";
constexpr const char* OVERVIEW_SORTED = R"(
(function () {
  window.names = function () {
    return Array.prototype.filter.call(document.querySelectorAll('#stats tbody tr'), function (r) { return !r.hidden; })
      .map(function (r) { return r.cells[1].textContent.trim(); }).join(' ');
  };
  var out = ['worst first=' + names()];
  out.push('sideways scroll sorted=' + (document.documentElement.scrollWidth > window.innerWidth + 1 ? 'yes' : 'no'));
  document.getElementById('noted').focus();
  return '\n' + out.join('\n') + '\n';
})()
)";
constexpr const char* OVERVIEW_FILTERED = R"(
(function () {
  var out = [];
  function say(k, v) { out.push(k + '=' + v); }
  say('noted only', names());
  say('count', document.getElementById('shown').textContent);
  say('sections shown', Array.prototype.filter.call(document.querySelectorAll('section.series'),
                                                    function (s) { return !s.hidden; }).length);
  var mark = document.querySelector('#stats tbody tr:not([hidden]) td.marks span.reach');
  say('mark', mark ? mark.firstChild.textContent : 'none');
  say('tooltip', mark ? mark.getAttribute('title') : 'none');
  say('hidden text', mark ? mark.querySelector('.sr').textContent : 'none');
  var r = mark ? mark.getBoundingClientRect() : null;
  say('mark in view', r && r.left >= 0 && r.right <= window.innerWidth + 1 ? 'yes' : 'no');
  say('sideways scroll', document.documentElement.scrollWidth > window.innerWidth + 1 ? 'yes' : 'no');
  document.getElementById('noted').click();
  say('all again', names());
  return '\n' + out.join('\n') + '\n';
})()
)";

TEST(BrowserOverview, FindsTheBadFitAndTheNotedSeries) {
  if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  Page p;
  p.w.write("config.dat", "data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.15\n1\n1.0\n2\n");
  // A station that drops to less than half its level in 2001 (a new
  // instrument, say): a decay with a seasonal swing follows it poorly.
  std::string step;
  char line[64];
  for (int y = 1991; y <= 2010; ++y)
    for (int m = 1; m <= 12; ++m) {
      std::snprintf(line, sizeof line, "%d %d %.4f\n", y, m, (y < 2001 ? 50.0 : 20.0) + 0.3 * std::sin(7.0 * m + y));
      step += line;
    }
  const char* names[] = {"calm.dat", "step.dat", "edge.dat", "slow.dat"};
  const std::string files[] = {testkit::decayingStation(0.05), step, testkit::decayingStation(0.1),
                               testkit::decayingStation(0.02)};
  std::string list;
  for (int i = 0; i < 4; ++i)
    p.w.write(std::string("data/") + names[i], files[i]), list += std::string(names[i]) + "\n";
  p.w.write("files.dat", list);
  p.w.mkdir("out");
  const auto run = p.w.runProgram({"-q"});
  ASSERT_EQ(run.status, 0);
  const std::string warning =
      "edge.dat: a0 of component 1 is 0.0825, at the top of what the search reached (0 to "
      "0.0825 of the range 0 to 0.15); move the range or use --refine";
  ASSERT_EQ(run.errors, "reduvav: warning: " + warning + "\n");
  ASSERT_EQ(buildReport(p.w).status, REPORT::STATUS_CLEAN);
  p.index = p.w.path() / "out" / "report" / "index.html";

  WorkDir browser;
  Chromium c;
  std::string problem;
  openBrowser(c, browser);
  if (::testing::Test::HasFatalFailure()) return;
  for (int width : {390, 1400}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(setWidth(c, width));
    ASSERT_TRUE(navigate(c, p.index));
    // A key pressed on the focused control, as the keyboard sends it.
    auto press = [&](const char* key, const char* code, int keyCode, const char* text) {
      for (const char* type : {"keyDown", "keyUp"}) {
        std::string event = std::string("{\"type\":\"") + type + "\",\"key\":\"" + key + "\",\"code\":\"" + code +
                            "\",\"windowsVirtualKeyCode\":" + std::to_string(keyCode);
        if (std::string(type) == "keyDown" && *text) event += std::string(",\"text\":\"") + text + "\"";
        ASSERT_NE(c.call("Input.dispatchKeyEvent", event + "}"), "");
      }
    };
    auto found = keyValues(c.evaluate(OVERVIEW_START, problem));
    press("Enter", "Enter", 13, "\\r");
    found = keyValues(c.evaluate(OVERVIEW_SORTED, problem), found);
    press(" ", "Space", 32, " ");
    found = keyValues(c.evaluate(OVERVIEW_FILTERED, problem), found);
    ASSERT_FALSE(found.empty()) << problem;
    auto at = [&](const char* k) {
      auto i = found.find(k);
      return i == found.end() ? std::string("(missing)") : i->second;
    };
    EXPECT_EQ(at("thumbnails"), "4");
    EXPECT_EQ(at("with values"), "4");
    EXPECT_EQ(at("with model"), "4");
    EXPECT_EQ(at("worst first").rfind("step.dat ", 0), 0u) << at("worst first");
    EXPECT_EQ(at("sideways scroll sorted"), "no");
    EXPECT_EQ(at("noted only"), "edge.dat");
    EXPECT_EQ(at("count"), "1 of 4 series shown");
    EXPECT_EQ(at("sections shown"), "1");
    EXPECT_EQ(at("mark"), "edge");
    EXPECT_EQ(at("tooltip"), warning);
    EXPECT_EQ(at("hidden text"), ": " + warning);
    EXPECT_EQ(at("mark in view"), "yes");
    EXPECT_EQ(at("sideways scroll"), "no");
    EXPECT_EQ(at("all again").size(), std::string("step.dat calm.dat edge.dat slow.dat").size()) << at("all again");
  }
  // The step's r² is low, the others' near 1.
  const std::string page = readFile(p.index);
  for (int k = 1; k <= 4; ++k) {
    const std::size_t row = page.find("<tr id=\"row-000" + std::to_string(k) + "\"");
    ASSERT_NE(row, std::string::npos);
    const std::size_t r2 = page.find("title=\"from the result file", row);
    ASSERT_NE(r2, std::string::npos);
    const double v = std::strtod(page.c_str() + page.rfind("data-v=\"", r2) + 8, nullptr);
    if (k == 2)
      EXPECT_LT(v, 0.8);
    else
      EXPECT_GT(v, 0.95) << names[k - 1];
  }
}

// A printed page of a 200-series batch holds every chart: the panels' titles
// are text in the PDF, one set per chart, and no chart is still waiting.
TEST(BrowserPrint, ShowsEveryChartOfALargeBatch) {
  if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  if (!onPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (Debian package poppler-utils)";
  Page batch;
  makeBatch(batch, 200, false);
  const fs::path pdf = batch.w.path() / "report.pdf", text = batch.w.path() / "report.txt";
  const std::string print = std::string("chromium --headless --disable-gpu --no-first-run ") +
                            (geteuid() == 0 ? "--no-sandbox " : "") +
                            "--user-data-dir=" + testkit::shellQuoted((batch.w.path() / "profile").string()) +
                            " --no-pdf-header-footer" + " --print-to-pdf=" + testkit::shellQuoted(pdf.string()) + " " +
                            testkit::shellQuoted(fileUrl(batch.index)) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(("timeout 120 " + print).c_str()), 0) << print;
  ASSERT_EQ(
      std::system(
          ("pdftotext -raw " + testkit::shellQuoted(pdf.string()) + " " + testkit::shellQuoted(text.string())).c_str()),
      0);
  const std::string words = readFile(text);
  auto count = [&](const std::string& what) {
    int n = 0;
    for (std::size_t at = 0; (at = words.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  };
  EXPECT_EQ(count("Residues (value minus trend)"), 200);
  EXPECT_EQ(count("Seasonal component\n"), 200);
  EXPECT_EQ(count("is loading"), 0);
  EXPECT_EQ(count("when it comes into view"), 0);
}

// Above 500 series the charts load as they come into view, and all of them
// before the page is printed.
TEST(BrowserPrint, ALargerBatchLoadsAsItScrollsAndAllBeforePrinting) {
  if (!onPath("chromium")) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";
  Page batch;
  makeBatch(batch, 501, false);
  WorkDir browser;
  Chromium c;
  std::string problem;
  openBrowser(c, browser);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_NE(c.call("Page.navigate", "{\"url\":" + jsonString(fileUrl(batch.index)) + "}"), "");
  ASSERT_TRUE(c.waitFor("Page.loadEventFired"));
  const auto found = keyValues(c.evaluate(R"(
new Promise(function (resolve) {
  function loaded() { return document.querySelectorAll('.chartbox svg.chart').length; }
  // The first chart brought into view and a second for those near it, then a print.
  var far = loaded();
  document.getElementById('chart-0001').scrollIntoView();
  setTimeout(function () {
    var atStart = loaded(), started = Date.now();
    window.dispatchEvent(new Event('beforeprint'));
    (function wait() {
      if (loaded() < 501 && Date.now() - started < 30000) return setTimeout(wait, 20);
      resolve('\nfar from the charts=' + far + '\nat the start=' + atStart + '\nbefore printing=' + loaded() + '\n');
    })();
  }, 1000);
})
)",
                                          problem));
  ASSERT_FALSE(found.empty()) << problem;
  const int atStart = std::atoi(found.at("at the start").c_str());
  EXPECT_EQ(found.at("far from the charts"), "0") << "the overview of 501 rows is in view";
  EXPECT_GT(atStart, 0) << "the charts in view";
  EXPECT_LT(atStart, 50) << "not the charts far below";
  EXPECT_EQ(found.at("before printing"), "501");
}

}  // namespace

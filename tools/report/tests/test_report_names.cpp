// Series names may hold any bytes: on the page they are text, in links they
// are encoded, and they never name a chart file nor enter one.
#include <gtest/gtest.h>

#include "Escape.h"
#include "Report.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

TEST(Escape, EachPlaceGetsItsOwnForm) {
  struct Case {
    std::string raw, readable, html, url;
  } cases[] = {
      {"north.dat", "north.dat", "north.dat", "north.dat"},
      {"<b>&'\"", "<b>&'\"", "&lt;b&gt;&amp;&#39;&quot;", "%3Cb%3E%26%27%22"},
      {"a b/c%d:e", "a b/c%d:e", "a b/c%d:e", "a%20b/c%25d%3Ae"},
      {"x\r", "x\xE2\x90\x8D", "x\xE2\x90\x8D", "x%0D"},           // carriage return shown as U+240D
      {"\xFF" "a", "\xEF\xBF\xBD" "a", "\xEF\xBF\xBD" "a", "%FFa"},  // not UTF-8: U+FFFD
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "%C3%A9t%C3%A9"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD", "%C0%AF"},  // an overlong slash is no slash
      {"`x` @y", "`x` @y", "`x` @y", "%60x%60%20%40y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(REPORT::readableText(c.raw), c.readable);
    EXPECT_EQ(REPORT::html(c.raw), c.html);
    EXPECT_EQ(REPORT::urlPath(c.raw), c.url);
  }
}

TEST(HostileNames, StayTextAndChartFilesComeFromThePosition) {
  const std::string names[] = {
      "<img src=x onerror=alert(1)>'\".dat",
      "a b%20&c.dat",
      "sub/x.dat",
      "quote'); system('touch PWNED'); ('.dat",
      "\xFF.dat",
  };
  WorkDir w;
  copyExample(w);
  const std::string series = w.read("data/north.dat");
  std::string list;
  for (const std::string& n : names) {
    w.write("data/" + n, series);
    list += n + "\n";
  }
  w.write("files.dat", list);
  w.mkdir("out/Res_sub");
  ASSERT_EQ(w.run().status, 0);

  const ReportRun r = buildReport(w);
  EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
  const fs::path dir = w.path() / "out" / "report";
  const std::string page = readFile(dir / "index.html");
  EXPECT_EQ(page.find("<img src=x"), std::string::npos);
  EXPECT_EQ(brokenLinks(dir, page), "");
  EXPECT_FALSE(fs::exists(w.path() / "PWNED"));
  EXPECT_FALSE(fs::exists(dir / "PWNED"));

  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, std::size(names) + 1) << "index.html and one chart per series, nothing else";
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    char chart[32];
    std::snprintf(chart, sizeof chart, "chart-%04zu.js", i + 1);
    const std::string script = readFile(dir / chart);
    EXPECT_EQ(measuredMarkers(chartMarkup(script)), 237);
    std::string linkText(">");
    linkText.append(REPORT::html(names[i])).append("</a>");
    EXPECT_NE(page.find(linkText), std::string::npos);
    // The chart is the same for every copy of the series: no name enters it.
    EXPECT_EQ(script.substr(script.find(',')), readFile(dir / "chart-0001.js").substr(script.find(',')));
  }
}

}  // namespace

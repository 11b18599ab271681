// The report of the shipped example: the page, a chart per series with one
// marker per measured value, and links that all lead somewhere.
#include <gtest/gtest.h>

#include <algorithm>

#include "Report.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

struct ExampleSeries {
  int position;
  const char* name;
};
constexpr ExampleSeries SERIES[] = {{1, "north.dat"}, {2, "south.dat"}};

class ExampleReport : public ::testing::Test {
 protected:
  void SetUp() override {
    copyExample(w);
    ASSERT_EQ(w.run().status, 0);
  }
  WorkDir w;
};

TEST_F(ExampleReport, PageChartsAndLinksExist) {
  const ReportRun r = buildReport(w);
  EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
  const fs::path dir = w.path() / "out" / "report";
  ASSERT_TRUE(fs::is_regular_file(dir / "index.html")) << r.messages;
  const std::string page = readFile(dir / "index.html");

  EXPECT_EQ(brokenLinks(dir, page), "");
  for (const ExampleSeries& s : SERIES) {
    SCOPED_TRACE(s.name);
    char chart[32], anchor[32];
    std::snprintf(chart, sizeof chart, "chart-%04d.js", s.position);
    std::snprintf(anchor, sizeof anchor, "series-%04d", s.position);
    // The table row links the name to the chart's section, which shows the chart.
    EXPECT_NE(page.find("<a href=\"#" + std::string(anchor) + "\">" + s.name + "</a>"), std::string::npos);
    const std::size_t section = page.find("id=\"" + std::string(anchor) + "\"");
    ASSERT_NE(section, std::string::npos);
    EXPECT_NE(page.find("data-src=\"" + std::string(chart) + "\"", section), std::string::npos);
    EXPECT_NE(page.find("href=\"../Res_" + std::string(s.name) + "\"", section), std::string::npos);

    const std::string svg = chartMarkup(readFile(dir / chart));
    ASSERT_NE(svg, "");
    EXPECT_EQ(measuredMarkers(svg), monthlyPoints(w.path() / "data" / s.name, 1991, 2010));
  }
  // The coefficients are named by the model's shape in config.dat: one
  // component, a linear exponent, one seasonal component of two harmonics.
  {
    const std::size_t section = page.find("id=\"series-0001\"");
    const std::size_t table = page.find("<table class=\"coef\">", section);
    ASSERT_NE(table, std::string::npos);
    const std::string rows = page.substr(table, page.find("</table>", table) - table);
    std::size_t at = 0;
    for (const char* name : {"a0", "a1", "amplitude", "cos_1_1", "sin_1_1", "cos_1_2", "sin_1_2"}) {
      SCOPED_TRACE(name);
      at = rows.find(std::string("<code>") + name + "</code>", at);
      EXPECT_NE(at, std::string::npos) << "in this order";
    }
    // The values as the result file's first line holds them.
    EXPECT_NE(rows.find(">0.03467</td>"), std::string::npos) << rows;
    EXPECT_NE(rows.find(">47.91</td>"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("half_life"), std::string::npos) << "the exponent is not constant";
  }
  // The statistics columns are spelled out; the file's own names stay beside them.
  for (const char* words :
       {"Change of the main component over the period", "Average change per year", "Change over the first year",
        "Change over the last year", "Seasonal swing", "Time of the seasonal peak", "Spread of the residues"})
    EXPECT_NE(page.find(std::string("<th>") + words), std::string::npos) << words;
  // The page may be shared: it names the working directory, not the machine's path to it.
  EXPECT_EQ(page.find(w.path().parent_path().string()), std::string::npos);
  EXPECT_NE(page.find("Working directory <code>" + w.path().filename().string() + "</code>"), std::string::npos);
}

TEST_F(ExampleReport, CommandWritesTheReportOfTheCurrentOrNamedDirectory) {
  const fs::path page = w.path() / "out" / "report" / "index.html";
  struct Case {
    const char* what;
    fs::path cwd;
    std::vector<std::string> args;
  } cases[] = {
      {"no argument: the current directory", w.path(), {}},
      {"the working directory as argument", fs::temp_directory_path(), {w.path().string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(page.parent_path());
    const ReportRun r = runReportProgram(c.cwd, c.args);
    EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
    EXPECT_NE(r.messages.find("wrote " + page.string()), std::string::npos) << r.messages;
    EXPECT_TRUE(fs::is_regular_file(page));
    EXPECT_TRUE(fs::is_regular_file(page.parent_path() / "chart-0002.js"));
  }
}

TEST(ReportCommand, HelpVersionAndWrongArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // start of standard output
    const char* err;  // within standard error
  } cases[] = {
      {{"--help"}, 0, "Writes report/index.html", ""},
      {{"-h"}, 0, "Writes report/index.html", ""},
      {{"--version"}, 0, "reduvav-report ", ""},
      {{"--bogus"}, REPORT::STATUS_NO_REPORT, "", "usage: reduvav-report [--help] [--version] [DIRECTORY]\n"},
      {{"a", "b"}, REPORT::STATUS_NO_REPORT, "", "usage: reduvav-report [--help] [--version] [DIRECTORY]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ReportRun r = runReportProgram(fs::temp_directory_path(), c.args);
    EXPECT_EQ(r.status, c.status) << r.messages;
    EXPECT_EQ(r.output.rfind(c.out, 0), 0u) << r.output;
    if (*c.err) {
      EXPECT_NE(r.messages.find(c.err), std::string::npos) << r.messages;
      EXPECT_EQ(std::count(r.messages.begin(), r.messages.end(), '\n'), 1) << "one line: " << r.messages;
      EXPECT_EQ(r.output, "");
    } else {
      EXPECT_EQ(r.messages, "");
    }
  }
  // The version line is the program name and one version word.
  const std::string v = runReportProgram(fs::temp_directory_path(), {"--version"}).output;
  EXPECT_EQ(std::count(v.begin(), v.end(), ' '), 1) << v;
  EXPECT_EQ(std::count(v.begin(), v.end(), '\n'), 1) << v;
}

TEST_F(ExampleReport, ChartsOfAnEarlierLongerListAreRemoved) {
  ASSERT_EQ(buildReport(w).status, REPORT::STATUS_CLEAN);
  w.write("files.dat", "north.dat\n");
  ASSERT_EQ(w.run().status, 0);
  const ReportRun r = buildReport(w);
  EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
  EXPECT_TRUE(w.exists("out/report/chart-0001.js"));
  EXPECT_FALSE(w.exists("out/report/chart-0002.js"));
  EXPECT_EQ(readFile(w.path() / "out/report/index.html").find("south.dat"), std::string::npos);
}

}  // namespace

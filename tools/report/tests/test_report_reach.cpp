// A series whose exponent coefficient was kept at the edge of the search's
// reach is flagged in the overview and on its section, by the same rule as
// the run's warning; a refined run's results are not.
#include <gtest/gtest.h>

#include <string>

#include "Report.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

// The page's part from one marker up to the next section.
std::string sectionOf(const std::string& page, const std::string& id) {
  const std::size_t at = page.find("id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("<section", at + 1) - at);
}

std::string rowOf(const std::string& page, const std::string& id) {
  const std::size_t at = page.find("<tr id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  return page.substr(at, page.find("</tr>", at) - at);
}

TEST(ReachFlag, MarksTheSeriesAtTheEdgeOnly) {
  WorkDir w;
  w.write("config.dat", "data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.15\n1\n1.0\n2\n");
  w.write("files.dat", "above.dat\ninside.dat\n");
  w.write("data/above.dat", testkit::decayingStation(0.1));
  w.write("data/inside.dat", testkit::decayingStation(0.08));
  w.mkdir("out");
  const std::string warning = "above.dat: a0 of component 1 is 0.0825, at the top of what the search reached (0 "
                              "to 0.0825 of the range 0 to 0.15); move the range or use --refine";
  for (const bool refined : {false, true}) {
    SCOPED_TRACE(refined ? "refined" : "default");
    const auto run = refined ? w.runProgram({"--refine", "-q"}) : w.runProgram({"-q"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, refined ? "" : "reduvav: warning: " + warning + "\n");
    const ReportRun r = buildReport(w);
    EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
    const std::string page = readFile(w.path() / "out" / "report" / "index.html");
    const bool flagged = !refined;
    EXPECT_EQ(rowOf(page, "row-0001").find("class=\"reach\"") != std::string::npos, flagged);
    EXPECT_EQ(sectionOf(page, "series-0001").find("<li>Warning: " + warning + "</li>") != std::string::npos,
              flagged);
    EXPECT_EQ(rowOf(page, "row-0002").find("class=\"reach\""), std::string::npos);
    EXPECT_EQ(sectionOf(page, "series-0002").find("Warning:"), std::string::npos);
  }
  // A plain run after the refined one leaves the refined tables behind; the
  // result files are the plain run's, and so is the flag.
  ASSERT_EQ(w.runProgram({"-q"}).status, 0);
  ASSERT_TRUE(w.exists("out/Coefficients.csv"));
  buildReport(w);
  const std::string page = readFile(w.path() / "out" / "report" / "index.html");
  EXPECT_NE(rowOf(page, "row-0001").find("class=\"reach\""), std::string::npos);
}

TEST(ReachFlag, NoneForTheExampleAndCountWordsAgree) {
  WorkDir w;
  copyExample(w);
  w.write("files.dat", "north.dat\n");
  ASSERT_EQ(w.run().status, 0);
  const ReportRun r = runReportProgram(w.path(), {});
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_NE(r.messages.find("(1 series, 1 chart)"), std::string::npos) << r.messages;
  const std::string page = readFile(w.path() / "out" / "report" / "index.html");
  EXPECT_EQ(page.find("class=\"reach\""), std::string::npos);
}

}  // namespace

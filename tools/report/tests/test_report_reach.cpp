// A series whose exponent coefficient was kept at the edge of the search's
// reach is flagged in the overview and on its section, by the same rule as
// the run's warning; a refined run's results are not. So is a series whose
// result file leaves more in its residues than its values hold, and one
// whose data do not determine the fit's coefficients.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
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
  const std::string warning =
      "above.dat: a0 of component 1 is 0.0825, at the top of what the search reached (0 "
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
    EXPECT_EQ(sectionOf(page, "series-0001").find("<li>Warning: " + warning + "</li>") != std::string::npos, flagged);
    EXPECT_EQ(rowOf(page, "row-0002").find("class=\"reach\""), std::string::npos);
    EXPECT_EQ(sectionOf(page, "series-0002").find("Warning:"), std::string::npos);
    EXPECT_EQ(page.find("standard errors") != std::string::npos, refined);
    EXPECT_EQ(page.find("Fit (Fit.csv)") != std::string::npos, refined);
    EXPECT_EQ(page.find("from another run"), std::string::npos);
  }
  // A plain run after the refined one leaves the refined tables behind; the
  // result files are the plain run's, and so are the flag and the
  // coefficients shown: the refined ones are left out, with the reason.
  ASSERT_EQ(w.runProgram({"-q"}).status, 0);
  ASSERT_TRUE(w.exists("out/Coefficients.csv"));
  ASSERT_TRUE(w.exists("out/Fit.csv"));
  buildReport(w);
  const std::string page = readFile(w.path() / "out" / "report" / "index.html");
  EXPECT_NE(rowOf(page, "row-0001").find("class=\"reach\""), std::string::npos);
  // inside.dat's refined fit is its grid fit to the file's digits, so its tables still belong.
  const std::string above = sectionOf(page, "series-0001"), inside = sectionOf(page, "series-0002");
  EXPECT_EQ(above.find("standard errors"), std::string::npos);
  EXPECT_EQ(above.find("Fit (Fit.csv)"), std::string::npos);
  EXPECT_NE(above.find("Fitted coefficients (the result file"), std::string::npos);
  EXPECT_NE(above.find("A refined fit from another run was left out: the exponent coefficients of this series in "
                       "Coefficients.csv (a0 = 0.1000)"),
            std::string::npos)
      << above;
  EXPECT_NE(above.find("are not those of its result file (a0 = 0.08250)"), std::string::npos) << above;
  EXPECT_NE(page.find("The refined tables Coefficients.csv, Fit.csv and Uncertainty.csv were left out for 1 of 2 "
                      "treated series"),
            std::string::npos);
  EXPECT_NE(inside.find("standard errors"), std::string::npos);
  EXPECT_EQ(inside.find("A refined fit from another run"), std::string::npos);
  // Its statistics, though, are the grid fit's, not the refined fit's that
  // Uncertainty.csv gives intervals for.
  EXPECT_NE(inside.find("Uncertainty.csv was left out for this series"), std::string::npos);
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

// The result file with every residue of a measured row set to `residue`.
std::string withResidues(const std::string& file, const std::string& residue) {
  std::istringstream in(file);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const std::size_t last = line.rfind(", ");
    if (std::count(line.begin(), line.end(), ',') == 6 && line.find("Year") == std::string::npos)
      line = line.substr(0, last + 2) + residue;
    out += line + "\n";
  }
  return out;
}

TEST(FitFlag, MarksAResultWorseThanNoModel) {
  WorkDir w;
  copyExample(w);
  w.write("files.dat", "north.dat\n");
  ASSERT_EQ(w.run().status, 0);
  const std::string original = w.read("out/Res_north.dat");
  // Values of the example are about 10 to 60: residues of 1000 leave more, of 0.1 less.
  for (const auto& [residue, flagged] : {std::pair{" 0.100000E+04", true}, std::pair{" 0.100000E+00", false}}) {
    SCOPED_TRACE(residue);
    w.write("out/Res_north.dat", withResidues(original, residue));
    const ReportRun r = buildReport(w);
    EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
    const std::string page = readFile(w.path() / "out" / "report" / "index.html");
    EXPECT_EQ(rowOf(page, "row-0001").find(">worse than no model<span class=\"sr\">") != std::string::npos, flagged);
    const std::string section = sectionOf(page, "series-0001");
    EXPECT_EQ(section.find("<li>Warning: north.dat: the fit&#39;s residual sum of squares ") != std::string::npos,
              flagged)
        << section;
  }
}

// January values only: the yearly harmonic has one phase at every point.
// The run warns, and the report says the same of the series from its files;
// a series with values in every month gets neither.
TEST(FitFlag, MarksAFitTheDataDoNotDetermine) {
  WorkDir w;
  w.write("config.dat", "data/\nout/\n1990 2009\nmonthly\n1\n0\n0.0 0.2\n1\n1.0\n1\n");
  w.write("files.dat", "jan.dat\nall.dat\n");
  std::string jan;
  for (int y = 1990; y < 2010; ++y)
    jan += std::to_string(y) + " 1 " + std::to_string(50 * std::exp(-0.03 * (y - 1990))) + "\n";
  w.write("data/jan.dat", jan);
  w.write("data/all.dat", testkit::decayingStation(0.05));
  w.mkdir("out");
  const auto run = w.runProgram({"-q"});
  ASSERT_EQ(run.status, 0);
  const std::string prefix = "reduvav: warning: jan.dat: the fit's linear system is ";
  ASSERT_EQ(run.errors.rfind(prefix, 0), 0u) << run.errors;
  const ReportRun r = buildReport(w);
  EXPECT_EQ(r.status, REPORT::STATUS_CLEAN) << r.messages;
  const std::string page = readFile(w.path() / "out" / "report" / "index.html");
  EXPECT_NE(rowOf(page, "row-0001").find(">undetermined<span class=\"sr\">"), std::string::npos);
  // The coefficients are read back with six digits: the rule's verdict, not
  // its figure, is what the report and the run share.
  const std::string section = sectionOf(page, "series-0001");
  EXPECT_NE(section.find("<li>Warning: jan.dat: the fit&#39;s linear system is "), std::string::npos) << section;
  EXPECT_NE(section.find("its coefficients are not determined by the data</li>"), std::string::npos) << section;
  EXPECT_EQ(rowOf(page, "row-0002").find(">undetermined<span class=\"sr\">"), std::string::npos);
  EXPECT_EQ(sectionOf(page, "series-0002").find("Warning:"), std::string::npos);
}

}  // namespace

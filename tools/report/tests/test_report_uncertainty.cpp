// A refined run's statistics with their standard errors and 95 % intervals
// (Uncertainty.csv): per series, and the total reduction in the overview;
// only when the table is the run's.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Format.h"
#include "Report.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

// The slice starts with `from` itself and stops before the next `to`. With no later `to` it runs
// to the end of the page, so the last section needs no closing marker. A missing `from` gives an
// empty string.
std::string between(const std::string& page, const std::string& from, const std::string& to) {
  const std::size_t at = page.find(from);
  if (at == std::string::npos) return "";
  return page.substr(at, page.find(to, at + 1) - at);
}

// The comma after the name keeps a longer name with the same start from matching. Fields are split
// at every comma, with no handling of quotes. An empty field in the middle is kept as "", but one
// after a final comma is dropped, so a row ending in a comma comes out one field short.
std::vector<std::vector<std::string>> rowsOf(const std::string& csv, const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(name + ",", 0) != 0) continue;
    std::vector<std::string> f;
    std::istringstream fields(l);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    rows.push_back(f);
  }
  return rows;
}

// Builds the report anew from whatever files the directory holds now, so each call shows the
// latest change. The status must be clean even when a table was left out.
std::string page(const WorkDir& w) {
  EXPECT_EQ(buildReport(w).status, REPORT::STATUS_CLEAN);
  return readFile(w.path() / "out" / "report" / "index.html");
}

constexpr const char* CAPTION = "Statistics with their standard errors and 95 % intervals (Uncertainty.csv)";

// One work directory goes through three states in order: a refined run, the same run with one
// altered value, then a plain run over the leftover table.
TEST(UncertaintyOnThePage, EachStatisticOfARefinedRunWithItsInterval) {
  WorkDir w;
  copyExample(w);
  ASSERT_EQ(w.runProgram({"--refine", "-q"}).status, 0);
  // Kept in memory as the source of the expected figures, and to put the file back after the
  // altered copy.
  const std::string table = w.read("out/Uncertainty.csv");
  const auto north = rowsOf(table, "north.dat");
  ASSERT_FALSE(north.empty()) << table;
  const std::string refined = page(w);
  const std::string row = between(refined, "<tr id=\"row-0001\"", "</tr>");
  const std::string section = between(refined, "id=\"series-0001\"", "<section");
  EXPECT_NE(section.find(CAPTION), std::string::npos);
  const std::string shown = between(section, CAPTION, "</table>");
  int delta = 0;
  for (const auto& r : north) {
    ASSERT_EQ(r.size(), 7u);
    // Skipped before the conversions below, since std::stod throws on a field that holds no
    // number.
    if (r[6] != "delta") continue;
    ++delta;
    const double error = std::stod(r[3]), lower = std::stod(r[4]), upper = std::stod(r[5]);
    if (r[1] == "total reduction") {
      EXPECT_NE(row.find("<span class=\"ci\">&plusmn; " + REPORT::shareErrorText(error) + "</span><span class=\"ci\">" +
                         REPORT::shareIntervalText(lower, upper, error, true) + "</span>"),
                std::string::npos)
          << row;
      EXPECT_NE(shown.find("&plusmn; " + REPORT::shareErrorText(error)), std::string::npos) << shown;
    }
  }
  // Shows that the loop above did not pass by skipping its rows.
  EXPECT_GE(delta, 4) << table;
  int rows = 0;
  for (std::size_t at = 0; (at = shown.find("<tr><td>", at)) != std::string::npos; ++at) ++rows;
  EXPECT_EQ(rows, static_cast<int>(north.size()));
  EXPECT_NE(shown.find("<td>none</td>"), std::string::npos) << "the residual component has no interval";

  // A table whose values are not the statistics' comes from another run: it
  // is left out for that series, with the reason.
  std::string swapped = table;
  const std::string total = north[0][2];
  ASSERT_EQ(north[0][1], "total reduction");
  // 26 is the length of "north.dat,total reduction,": 10 characters up to the first comma and 16
  // more up to the second. Only the value changes, to that of the series' next row.
  swapped.replace(swapped.find("north.dat,total reduction," + total), 26 + total.size(),
                  "north.dat,total reduction," + north[1][2]);
  w.write("out/Uncertainty.csv", swapped);
  const std::string tampered = page(w);
  const std::string first = between(tampered, "id=\"series-0001\"", "<section");
  EXPECT_EQ(first.find(CAPTION), std::string::npos);
  EXPECT_NE(first.find("Uncertainty.csv was left out for this series: its values are not those of its row of "
                       "Statistics.csv"),
            std::string::npos);
  EXPECT_EQ(between(tampered, "<tr id=\"row-0001\"", "</tr>").find("class=\"ci\""), std::string::npos);
  EXPECT_NE(between(tampered, "id=\"series-0002\"", "<section").find(CAPTION), std::string::npos);

  // A plain run after the refined one leaves the table in place; it is left
  // out with the other refined tables where they are not the run's.
  w.write("out/Uncertainty.csv", table);
  ASSERT_EQ(w.runProgram({"-q"}).status, 0);
  // Without the leftover file, the missing caption below would prove nothing.
  ASSERT_TRUE(w.exists("out/Uncertainty.csv"));
  const std::string plain = page(w);
  EXPECT_EQ(between(plain, "id=\"series-0001\"", "<section").find(CAPTION), std::string::npos);
  EXPECT_NE(plain.find("so Coefficients.csv, Fit.csv and Uncertainty.csv come from another run"), std::string::npos);
  EXPECT_EQ(between(plain, "<tr id=\"row-0001\"", "</tr>").find("class=\"ci\""), std::string::npos);
}

}  // namespace

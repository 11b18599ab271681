// The overview's r² and residual standard deviation: the definitions of
// Fit.csv, from a result file's rows or from Fit.csv itself; and the notes the
// protocol holds on a series' refinement.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "FitQuality.h"
#include "Report.h"
#include "ReportInput.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

// A model of one component: NPOW powers of t, NHC harmonic components with
// NHARM harmonics, each exponent coefficient searched in [0, 0.2].
INPOUTP::Config model(int npow, int nhc, int nharm, int nexp = 1) {
  INPOUTP::Config cfg;
  cfg.NEXP = nexp, cfg.NPOW = npow, cfg.NHC = nhc, cfg.NHARM = nharm;
  for (int i = 1; i <= nexp; ++i)
    for (int p = 0; p <= npow; ++p) cfg.ECLO(i, p) = 0, cfg.ECHI(i, p) = 0.2;
  return cfg;
}

TEST(FitQuality, CountsTheFreeParametersAsTheRefinementDoes) {
  struct Case {
    const char* what;
    INPOUTP::Config cfg;
    std::vector<std::vector<double>> lines;
    int parameters;
  } cases[] = {
      {"every coefficient free", model(1, 1, 2), {{0.05, 0.01, 40, 9, 6, -0.04, -0.002}}, 7},
      {"an exponent coefficient on its bound", model(1, 1, 2), {{0.2, 0.01, 40, 9, 6, -0.04, -0.002}}, 6},
      {"within six digits of its bound", model(0, 0, 0), {{0.200000001, 3}}, 1},
      {"a zero amplitude without powers of t", model(0, 1, 1), {{0.05, 0, 1, 2}}, 3},
      {"a component of zeros without powers of t", model(0, 1, 1, 2), {{0.05, 4, 1, 2}, {0.1, 0, 0, 0}}, 4},
      {"a component of zeros with a power of t", model(1, 0, 0), {{0.05, 0.01, 0}}, 1},
      {"a line of another shape", model(1, 1, 2), {{0.05, 0.01, 40}}, -1},
      {"another number of lines", model(0, 0, 0), {{0.05, 3}, {0.1, 2}}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(REPORT::freeParameters(c.lines, c.cfg), c.parameters) << c.what;
}

// Five values 1..5 about their mean 3 (total squares 10), residues whose
// squares sum to 1, a model of three free parameters: r² = 0.9, sigma = sqrt(1/2).
TEST(FitQuality, FromTheValuesAndResiduesOfAResultFile) {
  std::vector<REPORT::Step> steps;
  const double residues[] = {0.5, -0.5, 0.5, -0.5, 0};
  for (int i = 0; i < 5; ++i) {
    REPORT::Step s;
    s.hasValue = true;
    s.value = i + 1;
    s.residue = residues[i];
    steps.push_back(s);
  }
  REPORT::Step gap;  // a step without a measured value counts for nothing
  gap.residue = 100;
  steps.insert(steps.begin() + 2, gap);
  const std::vector<std::vector<double>> line = {{0.05, 0.01, 3}};
  const REPORT::FitQuality q = REPORT::fitQualityOf(steps, line, model(1, 0, 0));
  EXPECT_EQ(q.points, 5);
  EXPECT_EQ(q.parameters, 3);
  EXPECT_DOUBLE_EQ(q.r2, 0.9);
  EXPECT_DOUBLE_EQ(q.sigma, std::sqrt(0.5));
  // Without the run's model the parameters, and so sigma, are unknown; r² is not.
  const REPORT::FitQuality unknown = REPORT::fitQualityOf(steps, line, std::nullopt);
  EXPECT_DOUBLE_EQ(unknown.r2, 0.9);
  EXPECT_TRUE(std::isnan(unknown.sigma));
  // No degree of freedom left.
  steps.resize(3);
  EXPECT_TRUE(std::isnan(REPORT::fitQualityOf(steps, line, model(1, 0, 0)).sigma));
  EXPECT_TRUE(std::isnan(REPORT::fitQualityOf({}, line, model(1, 0, 0)).r2));
}

// The data-v of the overview's r² and residual SD cells of a row.
std::pair<double, double> overviewFit(const std::string& page, const std::string& row) {
  std::size_t at = page.find("<tr id=\"" + row + "\"");
  EXPECT_NE(at, std::string::npos) << row;
  double found[2] = {NAN, NAN};
  for (int k = 0; k < 2 && at != std::string::npos; ++k) {
    at = page.find(k == 0 ? "title=\"from" : "<td class=\"num\" data-v=\"", at);
    const std::size_t v = page.rfind("data-v=\"", at) + 8;
    found[k] = std::strtod(page.c_str() + (k == 0 ? v : at + 24), nullptr);
    at += 10;
  }
  return {found[0], found[1]};
}

// The row of Fit.csv of a series: sigma and r².
std::pair<double, double> fitCsv(const WorkDir& w, const std::string& name) {
  std::istringstream in(readFile(w.path() / "out" / "Fit.csv"));
  for (std::string l; std::getline(in, l);)
    if (l.rfind(name + ",", 0) == 0) {
      std::vector<std::string> f;
      std::istringstream fields(l);
      for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
      return {std::stod(f[6]), std::stod(f[5])};
    }
  ADD_FAILURE() << name << " not in Fit.csv";
  return {NAN, NAN};
}

// A refined run's overview shows Fit.csv's figures; a plain run's, from its
// result files, the same to the result file's digits where the refinement
// barely moves the grid's fit (the example's stations).
TEST(FitQuality, TheOverviewOfARefinedRunIsItsFitTable) {
  WorkDir w;
  copyExample(w);
  ASSERT_EQ(w.runProgram({"--refine", "-q"}).status, 0);
  ASSERT_EQ(buildReport(w).status, REPORT::STATUS_CLEAN);
  const std::string refinedPage = readFile(w.path() / "out" / "report" / "index.html");
  const std::pair<double, double> fit[] = {fitCsv(w, "north.dat"), fitCsv(w, "south.dat")};
  for (int k = 0; k < 2; ++k) {
    const auto [r2, sigma] = overviewFit(refinedPage, k == 0 ? "row-0001" : "row-0002");
    EXPECT_NEAR(r2, fit[k].first, 1e-8 * std::fabs(fit[k].first)) << k;
    EXPECT_NEAR(sigma, fit[k].second, 1e-8 * fit[k].second) << k;
  }
  EXPECT_NE(refinedPage.find("title=\"from Fit.csv, 237 points, 7 parameters\""), std::string::npos);

  ASSERT_EQ(w.runProgram({"-q"}).status, 0);
  std::error_code ec;
  fs::remove(w.path() / "out" / "Fit.csv", ec);
  fs::remove(w.path() / "out" / "Coefficients.csv", ec);
  ASSERT_EQ(buildReport(w).status, REPORT::STATUS_CLEAN);
  const std::string plainPage = readFile(w.path() / "out" / "report" / "index.html");
  for (int k = 0; k < 2; ++k) {
    const auto [r2, sigma] = overviewFit(plainPage, k == 0 ? "row-0001" : "row-0002");
    EXPECT_NEAR(r2, fit[k].first, 1e-5) << k;
    EXPECT_NEAR(sigma, fit[k].second, 1e-4 * fit[k].second) << k;
  }
  EXPECT_NE(plainPage.find("title=\"from the result file&#39;s values and residues, 237 points, 7 parameters\""),
            std::string::npos);
}

// The protocol's notes on a series' refinement are the series' own, without
// their prefix, and a mark with their text in the overview.
TEST(RefinementNotes, FromTheProtocolToTheOverview) {
  WorkDir w;
  w.write("files.dat", "a.dat\nb.dat\n");
  w.write("Protocol.txt",
          "File config.dat: successfully processed\nFile files.dat: successfully processed\nProcessing file a.dat\n"
          "Refined fit of a.dat: a0 of component 1 fixed at its range bound 0.2\nFile a.dat successfully processed\n"
          "Processing file b.dat\nRefined fit of a.dat: stray\nRefined fit of b.dat: flat data: grid result kept\n"
          "File b.dat successfully processed\nDone\n");
  const REPORT::Protocol p = REPORT::readProtocol(w.path() / "Protocol.txt", {"a.dat", "b.dat"});
  ASSERT_EQ(p.entries.size(), 2u);
  EXPECT_EQ(p.entries[0].refinementNotes, std::vector<std::string>{"a0 of component 1 fixed at its range bound 0.2"});
  EXPECT_EQ(p.entries[1].refinementNotes, std::vector<std::string>{"flat data: grid result kept"});

  WorkDir run;
  run.write("config.dat", "data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.05\n1\n1.0\n2\n");
  run.write("files.dat", "fast.dat\nslow.dat\n");
  run.write("data/fast.dat", testkit::decayingStation(0.1));
  run.write("data/slow.dat", testkit::decayingStation(0.02));
  run.mkdir("out");
  ASSERT_EQ(run.runProgram({"--refine", "-q"}).status, 0);
  const std::string protocol = run.read("Protocol.txt");
  const std::string note = "a0 of component 1 fixed at its range bound 0.05";
  ASSERT_NE(protocol.find("Refined fit of fast.dat: " + note), std::string::npos) << protocol;
  ASSERT_EQ(buildReport(run).status, REPORT::STATUS_CLEAN);
  const std::string page = readFile(run.path() / "out" / "report" / "index.html");
  const std::size_t row = page.find("<tr id=\"row-0001\" data-noted=\"\">");
  ASSERT_NE(row, std::string::npos);
  const std::string fast = page.substr(row, page.find("</tr>", row) - row);
  EXPECT_NE(fast.find("title=\"Refined fit: " + note + "\">refinement<span class=\"sr\">: Refined fit: " + note),
            std::string::npos)
      << fast;
  EXPECT_NE(page.find("<tr id=\"row-0002\">"), std::string::npos) << "no note on the slow station";
  EXPECT_NE(page.find("<li>Refined fit: " + note + "</li>"), std::string::npos);
}

}  // namespace

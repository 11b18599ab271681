// gnuplot runs: a chart that gnuplot fails on costs only that chart, in any
// number of parallel gnuplot processes; a gnuplot that cannot draw at all is
// given up at once.
#include <gtest/gtest.h>

#include "Charts.h"
#include "ReportTestKit.h"

using namespace reporttest;

namespace {

REPORT::ResultFile twoMonthlyYears() {
  REPORT::ResultFile rf;
  rf.found = true;
  for (int k = 0; k < 24; ++k) {
    REPORT::Step s;
    s.year = 2000 + k / 12;
    s.month = k % 12 + 1;
    s.hasValue = k % 5 != 0;
    s.main = 10 - 0.1 * k;
    s.seasonal = (k % 12 < 6) ? 1 : -1;
    s.trend = s.main + s.seasonal;
    s.value = s.trend + 0.2;
    s.residue = 0.2;
    rf.dataRows += s.hasValue;
    rf.steps.push_back(s);
  }
  return rf;
}

TEST(DrawCharts, AFailingChartCostsOnlyItself) {
  if (!onPath("gnuplot")) GTEST_SKIP() << "gnuplot is not installed (Debian package gnuplot-nox)";
  const REPORT::ResultFile rf = twoMonthlyYears();
  for (int processes : {1, 2, 4}) {
    SCOPED_TRACE(processes);
    WorkDir w;
    fs::create_directories(w.path() / REPORT::CHART_DATA_DIR);
    std::vector<REPORT::ChartJob> jobs;
    for (int p = 1; p <= 5; ++p) {
      REPORT::ChartJob job;
      std::string problem;
      ASSERT_TRUE(REPORT::prepareChart(w.path(), p, "series", rf, REPORT::Resol::Monthly, job, problem)) << problem;
      jobs.push_back(job);
    }
    jobs[2].commands = "set output 'chart-0003.svg'\nthis is no gnuplot command\n";
    const REPORT::ChartRun run = REPORT::drawCharts(w.path(), jobs, "gnuplot", processes);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.problem, "");
    ASSERT_EQ(run.outcomes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const bool failing = i == 2;
      EXPECT_EQ(run.outcomes[i].drawn, !failing) << run.outcomes[i].problem;
      EXPECT_EQ(fs::exists(w.path() / REPORT::chartFileName(i + 1)), !failing);
      if (failing) EXPECT_NE(run.outcomes[i].problem.find("gnuplot failed on this chart: "), std::string::npos);
      else EXPECT_EQ(measuredMarkers(readFile(w.path() / REPORT::chartFileName(i + 1))), rf.dataRows);
    }
  }
}

TEST(DrawCharts, AGnuplotThatDrawsNothingIsGivenUpAtOnce) {
  struct Case {
    const char* program;
    bool started;
    const char* problem;
  } cases[] = {
      {"false", true, "gnuplot fails before drawing anything"},
      {"reduvav-test-no-such-gnuplot", false, "gnuplot was not found (install the Debian package gnuplot-nox)"},
  };
  const REPORT::ResultFile rf = twoMonthlyYears();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    WorkDir w;
    fs::create_directories(w.path() / REPORT::CHART_DATA_DIR);
    std::vector<REPORT::ChartJob> jobs(30);
    std::string problem;
    for (int p = 1; p <= 30; ++p)
      ASSERT_TRUE(REPORT::prepareChart(w.path(), p, "s", rf, REPORT::Resol::Monthly, jobs[p - 1], problem));
    const REPORT::ChartRun run = REPORT::drawCharts(w.path(), jobs, c.program, 2);
    EXPECT_EQ(run.started, c.started);
    EXPECT_NE(run.problem.find(c.problem), std::string::npos) << run.problem;
    for (const REPORT::ChartOutcome& o : run.outcomes) {
      EXPECT_FALSE(o.drawn);
      EXPECT_FALSE(o.problem.empty());
    }
  }
}

}  // namespace

// The charts of the report: one SVG per series, drawn by gnuplot from a data
// file that the report writes. Chart and data file names come from the
// series' position in the list only, never from its name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ReportInput.h"

namespace REPORT {

std::string chartFileName(int position);  // chart-0001.svg
inline constexpr const char* CHART_DATA_DIR = "chart-data";

struct ChartJob {
  int position = 0;
  std::string commands;  // gnuplot commands that draw this chart
};

// Writes the data file of one series under reportDir/chart-data and returns
// the commands for its chart in `job`. False, with the reason in `problem`,
// when there is nothing to draw or the data file cannot be written.
bool prepareChart(const std::filesystem::path& reportDir, int position, std::string_view name,
                  const ResultFile& result, Resol resol, ChartJob& job, std::string& problem);

struct ChartOutcome {
  int position = 0;
  bool drawn = false;
  std::string problem;
};

struct ChartRun {
  bool started = false;   // gnuplot could be run at all
  std::string problem;    // why no chart at all was drawn, if so
  std::vector<ChartOutcome> outcomes;  // one per chart asked for, in order
};

// Draws the charts with the gnuplot program found on PATH under the name
// `gnuplot`, started without a shell in reportDir, at most `processes` at a
// time. A chart that gnuplot fails on is reported and the others are still
// drawn.
ChartRun drawCharts(const std::filesystem::path& reportDir, const std::vector<ChartJob>& jobs,
                    const std::string& gnuplot, int processes);

}  // namespace REPORT

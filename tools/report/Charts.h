// The charts of the report, written as SVG without any outside program: the
// panels of one series, a sparkline for the overview, and the script file
// that hands a chart to the page when it scrolls into view. Chart file names
// come from the series' position in the list only, never from its name.
#pragma once

#include <string>
#include <vector>

#include "ReportInput.h"

namespace REPORT {

std::string chartFileName(int position);  // chart-0001.js

// Lines drawn over a series' time axis are thinned to at most this many
// columns (a minimum and a maximum each), about the chart's width in pixels.
inline constexpr int CHART_COLUMNS = 600;

// Where the measured values lie in the calendar walk: the first and the last
// step with a finite value, or -1 when there is none.
struct DataSpan {
  int first = -1, last = -1;
};
DataSpan dataSpan(const ResultFile& result);

// A round tick step that gives about `intervals` intervals over `range`.
double niceStep(double range, int intervals);

// Round tick values (1, 2 or 5 times a power of ten apart) within [lo, hi]:
// the widest step of about `intervals` intervals that still gives at least
// `least` ticks. No values when the range is empty or not finite.
struct Ticks {
  double step = 0;
  std::vector<double> values;
};
Ticks tickValues(double lo, double hi, int intervals, int least);

// The lower and upper end of a panel's value axis: the data's range with
// headroom on both sides, so that no point lies on the frame.
struct Range {
  double lo = 0, hi = 1;
};
Range paddedRange(double lo, double hi);

// The SVG of one series: values, trend and model; the seasonal component; the
// residues; the seasonal profile over the year. False, with the reason in
// `problem`, when there is nothing to draw.
bool chartSvg(const ResultFile& result, Resol resol, std::string& svg, std::string& problem);

// The chart file: a call of the page's reduvavChart(position, markup).
std::string chartScript(int position, const std::string& svg);

// A small inline SVG of the measured values (path class "values") with the
// model (class "model", the column Trend) over the period, for a table row;
// empty when there is nothing to draw.
std::string sparkline(const ResultFile& result);

}  // namespace REPORT

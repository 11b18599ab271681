// The statistics row of a walked series: reductions of the main component,
// seasonal variations and phase shift, and the residual component.
#pragma once

#include <string>
#include <string_view>

#include "model/Config.h"
#include "model/Series.h"

namespace INPOUTP {

// The figures of a row. SEASVAR and PHSHIFT are the series' own.
struct StatisticsValues {
  double TOTRED = 0, AVGRED = 0, REDFIRST = 0, REDLAST = 0, SEASVAR = 0, PHSHIFT = 0, RESCOMP = 0;
};

// Takes SEASC relative to MAINC (with harmonic components), sets IMAXY,
// SEASVAR and PHSHIFT, and returns the figures of the statistics row. The
// result text is taken before this.
StatisticsValues statisticsValues(const Config& cfg, Series& s);

// The row of Statistics.csv with the figures under a name, without its line feed.
std::string statisticsRow(const Config& cfg, const StatisticsValues& v, std::string_view name);

}  // namespace INPOUTP

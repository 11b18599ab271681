// The statistics row of a walked series: reductions of the main component,
// seasonal variations and phase shift, and the residual component.
#pragma once

#include <string>
#include <string_view>

#include "model/Config.h"
#include "model/Series.h"
#include "output/ResultWalk.h"

namespace INPOUTP {

// The figures of a row; SEASVAR and PHSHIFT are 0 without harmonic components.
struct StatisticsValues {
  double TOTRED = 0, AVGRED = 0, REDFIRST = 0, REDLAST = 0, SEASVAR = 0, PHSHIFT = 0, RESCOMP = 0;
};

// The figures of the statistics row of a walked series.
StatisticsValues statisticsValues(const Config& cfg, const Series& s, const ResultWalk& walk);

// The row of Statistics.csv with the figures under a name, without its line feed.
std::string statisticsRow(const Config& cfg, const StatisticsValues& v, std::string_view name);

// Both for a walked series, under its entry.
std::string statisticsRow(const Config& cfg, const Series& s, const ResultWalk& walk);

}  // namespace INPOUTP

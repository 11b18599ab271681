// The statistics row of a walked series: reductions of the main component,
// seasonal variations and phase shift, and the residual component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/Config.h"
#include "model/Series.h"
#include "output/ResultWalk.h"

namespace INPOUTP {

// The figures of a row; SEASVAR and PHSHIFT are 0 without harmonic components.
struct StatisticsValues {
  double TOTRED = 0, AVGRED = 0, REDFIRST = 0, REDLAST = 0, SEASVAR = 0, PHSHIFT = 0, RESCOMP = 0;
};

// The main and the seasonal component at the steps of a walk (from 1), as
// the statistics of the two read them, wherever they are held.
struct WalkComponents {
  double DT = 0;
  std::int32_t NSTEPS = 0;
  const double* main = nullptr;
  const double* seasonal = nullptr;
  double MAINC(int k) const { return main[k - 1]; }
  double SEASC(int k) const { return seasonal[k - 1]; }
};

// The figures of the statistics row of a walked series.
StatisticsValues statisticsValues(const Config& cfg, const Series& s, const ResultWalk& walk);

// The step of each year's seasonal peak and trough as the statistics find
// them (the first largest and the first smallest ratio of the year), from 1
// within the year, 0 for none; no years without harmonic components.
struct SeasonalExtremes {
  std::vector<int> peak, trough;
  bool operator==(const SeasonalExtremes&) const = default;
};

// The mean time of the years' seasonal peaks within their years, each peak
// time first brought within half a year of the one before (a year without a
// peak, NaN, is counted and makes the mean NaN). The whole walk's statistics
// and the delta method's moved ones both take it from here, so that they
// give the same bits.
class PhaseShiftMean {
 public:
  void add(double f) {
    ++counted_;
    if (counted_ == 1) previous_ = f;
    if (previous_ + 0.5 < f) f = f - 1;
    if (previous_ - 0.5 > f) f = f + 1;
    sum_ += f;
    previous_ = f;
  }
  double mean() const { return sum_ / counted_; }

 private:
  int counted_ = 0;
  double sum_ = 0, previous_ = 0;
};

// The figures of the main and the seasonal component alone, as
// statisticsValues has them for a walk with these components; RESCOMP 0.
// With `extremes`, each year's peak and trough into it (its room kept).
StatisticsValues componentStatistics(const Config& cfg, const Series& s, const WalkComponents& walk,
                                     SeasonalExtremes* extremes = nullptr);

// The row of Statistics.csv with the figures under a name, without its line feed.
std::string statisticsRow(const Config& cfg, const StatisticsValues& v, std::string_view name);

// Both for a walked series, under its entry.
std::string statisticsRow(const Config& cfg, const Series& s, const ResultWalk& walk);

}  // namespace INPOUTP

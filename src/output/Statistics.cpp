// The statistics row of a walked series.
#include "output/Statistics.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Names.h"
#include "io/SeriesReader.h"

namespace INPOUTP {

namespace {

using LIMITS::MAXYEARS;

double residualComponent(const Series& s, const ResultWalk& w) {
  double sum = 0;
  for (int n = 1; n <= s.NDATA; ++n) sum += w.RESD(n) * w.RESD(n);
  return sum > 0 ? std::sqrt(sum / static_cast<double>(s.NDATA - 1)) : 0.0;
}

// Total and average reduction of the main component over the walk of NYRS
// years, and its reductions in the first and in the last year of NPY steps.
void reductions(const WalkComponents& w, int NYRS, int NPY, StatisticsValues& v) {
  const int N = w.NSTEPS;
  const auto MAINC = [&w](int k) { return w.MAINC(k); };
  if (MAINC(1) != 0) {
    v.AVGRED = 1 - std::pow(MAINC(N) / MAINC(1), 1 / (static_cast<double>(NYRS) - w.DT));
    v.TOTRED = (MAINC(1) - MAINC(N)) / MAINC(1);
  }
  if (N <= NPY) {
    // A walk of one year: its first and its last year are the whole walk.
    v.REDFIRST = v.REDLAST = v.TOTRED;
  } else {
    if (MAINC(1) != 0) v.REDFIRST = (MAINC(1) - MAINC(NPY + 1)) / MAINC(1);
    if (MAINC(N - NPY) != 0) v.REDLAST = (MAINC(N - NPY) - MAINC(N)) / MAINC(N - NPY);
  }
}

// A year's peak and trough: the first step (from 1) of its largest quotient
// above -1e10 and of its smallest below 1e10 (0 for none) with the two
// values, or the start values where there is none. The same as a scan of
// the quotients with strict comparisons from those start values: the
// largest and the smallest number are found first, NaNs passed over, and
// then the first step that equals each.
struct YearExtremes {
  int peak = 0, trough = 0;
  double vmax = -1e10, vmin = 1e10;
};

// The first index of x, which the values hold (zeros of either sign equal).
int firstEqual(const double* values, int len, double x) {
  int q = 0;
#if defined(__SSE2__)
  const __m128d xs = _mm_set1_pd(x);
  for (; q + 2 <= len; q += 2) {
    const int equal = _mm_movemask_pd(_mm_cmpeq_pd(_mm_loadu_pd(values + q), xs));
    if (equal != 0) return q + ((equal & 1) ? 0 : 1);
  }
#endif
  while (!(values[q] == x)) ++q;
  return q;
}

YearExtremes yearExtremes(const double* seasonal, const double* main, int len, double* ratio) {
  YearExtremes e;
  if (len < 32) {
    // A year of months: the scan itself costs less than the two searches.
    for (int q = 0; q < len; ++q) {
      const double v = seasonal[q] / main[q];
      if (v > e.vmax) e.vmax = v, e.peak = q + 1;
      if (v < e.vmin) e.vmin = v, e.trough = q + 1;
    }
    return e;
  }
  double top = -1e10, bottom = 1e10;
  int q = 0;
#if defined(__SSE2__)
  // Lane by lane: max(v, top) is v > top ? v : top, so a NaN leaves top.
  __m128d tops = _mm_set1_pd(top), bottoms = _mm_set1_pd(bottom);
  for (; q + 2 <= len; q += 2) {
    const __m128d v = _mm_div_pd(_mm_loadu_pd(seasonal + q), _mm_loadu_pd(main + q));
    _mm_storeu_pd(ratio + q, v);
    tops = _mm_max_pd(v, tops);
    bottoms = _mm_min_pd(v, bottoms);
  }
  double lanes[2];
  _mm_storeu_pd(lanes, tops);
  top = lanes[1] > lanes[0] ? lanes[1] : lanes[0];
  _mm_storeu_pd(lanes, bottoms);
  bottom = lanes[1] < lanes[0] ? lanes[1] : lanes[0];
#endif
  for (; q < len; ++q) {
    const double v = ratio[q] = seasonal[q] / main[q];
    if (v > top) top = v;
    if (v < bottom) bottom = v;
  }
  if (top > -1e10) {
    e.peak = firstEqual(ratio, len, top);
    e.vmax = ratio[e.peak++];
  }
  if (bottom < 1e10) {
    e.trough = firstEqual(ratio, len, bottom);
    e.vmin = ratio[e.trough++];
  }
  return e;
}

// The seasonal component relative to the main one, cut into the walk's
// calendar years (twelve months, or the days of each year).
struct SeasonalYears {
  Resolution res;
  std::int32_t firstYear;
  int years;
  double DT;
  const WalkComponents& walk;
  FArray<std::int32_t, Dim{1, MAXYEARS}> IMAXY;  // step of the peak in each year, 0 for none

  SeasonalYears(Resolution r, const Series& s, const WalkComponents& w)
      : res(r), firstYear(s.FIRSTYR), years(s.LASTYR - s.FIRSTYR + 1), DT(w.DT), walk(w) {}

  // Taken at each reading rather than kept: the same quotient either way.
  double relative(int k) const { return walk.SEASC(k) / walk.MAINC(k); }

  int length(int year) const {
    const long long y = static_cast<long long>(firstYear) + year - 1;
    return res == Resolution::Monthly ? 12 : isLeap(y) ? 366 : 365;
  }

  // Half the swing of each year, averaged; finds each year's peak, and its
  // trough into `extremes` with its peak. A year without a number in it has
  // no swing.
  double variations(SeasonalExtremes* extremes) {
    double swing = 0;
    int offset = 0;
    double ratio[366];
    for (int w = 1; w <= years; ++w) {
      const int len = length(w);
      const YearExtremes e = yearExtremes(walk.seasonal + offset, walk.main + offset, len, ratio);
      IMAXY(w) = e.peak;
      const int trough = e.trough;
      const double vmax = e.vmax, vmin = e.vmin;
      // Every number is above the start of the peak or below that of the
      // trough, so a number in the year moved one of them; a NaN moves none.
      const bool number = e.peak != 0 || e.trough != 0;
      if (extremes) {
        extremes->peak.push_back(IMAXY(w));
        extremes->trough.push_back(trough);
      }
      swing += number ? (vmax - vmin) * 0.5 : std::numeric_limits<double>::quiet_NaN();
      offset += len;
    }
    return swing / years;
  }

  // The time of each year's peak within its year (a parabola through the
  // peak and its neighbours), kept within half a year of the one before and
  // averaged. Needs the peaks of variations().
  double phaseShift() const {
    PhaseShiftMean phase;
    int offset = 0;
    for (int w = 1; w <= years; ++w) {
      const int len = length(w);
      const int m = IMAXY(w);
      const int woff = offset;
      offset += len;
      // The neighbour of a peak at the very start or end of the walk is missing.
      if ((w == 1 && m == 1) || (w == years && m == len)) continue;
      double f;
      if (m == 0) {
        f = std::numeric_limits<double>::quiet_NaN();  // a year without a peak
      } else {
        const int K = woff + m;
        const double a = relative(K - 1), b = relative(K), d = relative(K + 1);
        const double x = 0.25 * (d - a) / (0.5 * a + 0.5 * d - b);
        f = (m - 0.5 - x) * DT;
      }
      phase.add(f);
    }
    return phase.mean();
  }
};

}  // namespace

StatisticsValues componentStatistics(const Config& cfg, const Series& s, const WalkComponents& w,
                                     SeasonalExtremes* extremes) {
  const Resolution res = cfg.resolution();
  const int NYRS = s.LASTYR - s.FIRSTYR + 1;
  const int NPY = res == Resolution::Daily ? 365 : res == Resolution::Monthly ? 12 : 1;
  StatisticsValues v;
  reductions(w, NYRS, NPY, v);
  if (extremes) {
    extremes->peak.clear();
    extremes->trough.clear();
  }
  if (cfg.NHC > 0 && res != Resolution::Annual) {
    SeasonalYears seasonal(res, s, w);
    v.SEASVAR = seasonal.variations(extremes);
    v.PHSHIFT = seasonal.phaseShift();
  }
  return v;
}

StatisticsValues statisticsValues(const Config& cfg, const Series& s, const ResultWalk& w) {
  StatisticsValues v = componentStatistics(cfg, s, {w.DT, w.NSTEPS, w.MAINC.data(), w.SEASC.data()});
  v.RESCOMP = residualComponent(s, w);
  return v;
}

std::string statisticsRow(const Config& cfg, const StatisticsValues& v, std::string_view name) {
  std::string row;
  names::appendCsvField(row, name);
  auto put = [&](double x) {
    row += ',';
    TEXT::appendE14(row, x);
  };
  put(v.TOTRED);
  put(v.AVGRED);
  put(v.REDFIRST);
  put(v.REDLAST);
  if (cfg.resolution() != Resolution::Annual) {
    put(v.SEASVAR);
    put(v.PHSHIFT);
  }
  put(v.RESCOMP);
  return row;
}

std::string statisticsRow(const Config& cfg, const Series& s, const ResultWalk& walk) {
  return statisticsRow(cfg, statisticsValues(cfg, s, walk), s.CURFILE.trimmed());
}

}  // namespace INPOUTP

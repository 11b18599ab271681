// The statistics row of a walked series.
#include "output/Statistics.h"

#include <cmath>
#include <limits>

#include "base/Names.h"
#include "io/SeriesReader.h"

namespace INPOUTP {

StatisticsValues statisticsValues(const Config& cfg, Series& R) {
  const Resolution res = cfg.resolution();
  const int N = R.NSTEPS;
  const int NYRS = R.LASTYR - R.FIRSTYR + 1;
  const int NPY = res == Resolution::Daily ? 365 : res == Resolution::Monthly ? 12 : 1;

  double sum = 0;
  for (int n = 1; n <= R.NDATA; ++n) sum += R.RESD(n) * R.RESD(n);
  const double RESCOMP = sum > 0 ? std::sqrt(sum / static_cast<double>(R.NDATA - 1)) : 0.0;

  double TOTRED = 0, AVGRED = 0, REDFIRST = 0, REDLAST = 0;
  if (R.MAINC(1) != 0) {
    AVGRED = 1 - std::pow(R.MAINC(N) / R.MAINC(1), 1 / (static_cast<double>(NYRS) - R.DT));
    TOTRED = (R.MAINC(1) - R.MAINC(N)) / R.MAINC(1);
  }
  if (N <= NPY) {
    // A walk of one year: its first and its last year are the whole walk.
    REDFIRST = REDLAST = TOTRED;
  } else {
    if (R.MAINC(1) != 0) REDFIRST = (R.MAINC(1) - R.MAINC(NPY + 1)) / R.MAINC(1);
    if (R.MAINC(N - NPY) != 0) REDLAST = (R.MAINC(N - NPY) - R.MAINC(N)) / R.MAINC(N - NPY);
  }

  if (cfg.NHC > 0 && res != Resolution::Annual) {
    for (int s = 1; s <= N; ++s) R.SEASC(s) = R.SEASC(s) / R.MAINC(s);
    auto windowLength = [&](int w) {
      const long long y = static_cast<long long>(R.FIRSTYR) + w - 1;
      return res == Resolution::Monthly ? 12 : isLeap(y) ? 366 : 365;
    };
    double swing = 0;
    int offset = 0;
    for (int w = 1; w <= NYRS; ++w) {
      const int len = windowLength(w);
      double vmax = -1e10, vmin = 1e10;
      bool number = false;  // the start values above are no ratio of the year
      R.IMAXY(w) = 0;
      for (int q = 1; q <= len; ++q) {
        const double v = R.SEASC(offset + q);
        if (!std::isnan(v)) number = true;
        if (v > vmax) {
          vmax = v;
          R.IMAXY(w) = q;
        }
        if (v < vmin) vmin = v;
      }
      swing += number ? (vmax - vmin) * 0.5 : std::numeric_limits<double>::quiet_NaN();
      offset += len;
    }
    R.SEASVAR = swing / NYRS;

    int years = 0;
    double phaseSum = 0, previous = 0;
    offset = 0;
    for (int w = 1; w <= NYRS; ++w) {
      const int len = windowLength(w);
      const int m = R.IMAXY(w);
      const int woff = offset;
      offset += len;
      // The neighbour of a peak at the very start or end of the walk is missing.
      if ((w == 1 && m == 1) || (w == NYRS && m == len)) continue;
      double f;
      if (m == 0) {
        f = std::numeric_limits<double>::quiet_NaN();  // a window without a peak
      } else {
        const int K = woff + m;
        const double a = R.SEASC(K - 1), b = R.SEASC(K), d = R.SEASC(K + 1);
        const double x = 0.25 * (d - a) / (0.5 * a + 0.5 * d - b);
        f = (m - 0.5 - x) * R.DT;
      }
      ++years;
      if (years == 1) previous = f;
      if (previous + 0.5 < f) f = f - 1;
      if (previous - 0.5 > f) f = f + 1;
      phaseSum += f;
      previous = f;
    }
    R.PHSHIFT = phaseSum / years;
  }

  StatisticsValues v;
  v.TOTRED = TOTRED;
  v.AVGRED = AVGRED;
  v.REDFIRST = REDFIRST;
  v.REDLAST = REDLAST;
  v.SEASVAR = R.SEASVAR;
  v.PHSHIFT = R.PHSHIFT;
  v.RESCOMP = RESCOMP;
  return v;
}

std::string statisticsRow(const Config& cfg, const StatisticsValues& v, std::string_view name) {
  std::string row;
  NAMES::appendCsvField(row, name);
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

}  // namespace INPOUTP

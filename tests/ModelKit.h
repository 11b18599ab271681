// Unit fixtures of the fit and the search: a fresh state with a model
// shape set up as the configuration reader derives it, series times laid out
// as the series reader computes them, and the model evaluated directly from
// its definition to make noise-free synthetic series.
#pragma once

#include <cmath>
#include <vector>

#include "TestKit.h"
#include "model/Model.h"

namespace modelkit {

using testkit::State;

enum class Res { Annual, Monthly, Daily };

struct Shape {
  int nexp = 1;
  int npow = 0;
  int nhc = 0;
  int nharm = 0;
  double periods[LIMITS::MAXHC] = {};  // years, one per harmonic component
};

// Starts from a fresh state and sets the model shape with its derived fields
// (NECOEF, OMEGA from the single-precision 2 pi, NUNK, IPOS numbering).
inline void setShape(State& R, const Shape& s) {
  R = State{};
  R.config.NEXP = s.nexp;
  R.config.NPOW = s.npow;
  R.config.NECOEF = (s.npow + 1) * s.nexp;
  R.config.NHC = s.nhc;
  R.config.NHARM = s.nharm;
  for (int j = 1; j <= s.nhc; ++j) R.config.OMEGA(j) = static_cast<double>(6.283185f) / s.periods[j - 1];
  R.config.NUNK = (2 * s.nhc * s.nharm + 1) * s.nexp;
  MODEL::numberUnknowns(R.config);
}

// A walk's shape: the model's, periods of 1, 1/2, 1/3 ... years, the
// resolution and the years of the series.
struct WalkShape {
  const char* resol;
  int nexp, npow, nhc, nharm;
  int firstYear, lastYear;
};
inline void setWalkShape(State& R, const WalkShape& w) {
  Shape shape;
  shape.nexp = w.nexp;
  shape.npow = w.npow;
  shape.nhc = w.nhc;
  shape.nharm = w.nharm;
  for (int j = 0; j < w.nhc; ++j) shape.periods[j] = 1.0 / (j + 1);
  setShape(R, shape);
  R.config.RESOL.assign(w.resol);
  R.series.FIRSTYR = w.firstYear;
  R.series.LASTYR = w.lastYear;
}

// Search range of coefficient (i, p) with its first step.
inline void setRange(INPOUTP::Config& R, int i, int p, double lo, double hi) {
  R.ECLO(i, p) = lo;
  R.ECHI(i, p) = hi;
  R.ECSTEP(i, p) = (hi - lo) / 20;
}

// Times of a gap-free series of `years` years from January of its first year,
// one point per year, month or day, as the series reader computes them for a
// first year divisible by 4 (the leap years are at offsets 0, 4, 8, ...).
inline std::vector<double> seriesTimes(Res res, int years) {
  std::vector<double> t;
  static const int mdays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int y = 0; y < years; ++y) {
    switch (res) {
      case Res::Annual: t.push_back(static_cast<double>(y + 1)); break;
      case Res::Monthly:
        for (int m = 1; m <= 12; ++m) t.push_back(y + m / 12.0);
        break;
      case Res::Daily: {
        int days = 0;
        for (int m = 0; m < 12; ++m) days += (m == 1 && y % 4 == 0) ? 29 : mdays[m];
        for (int d = 1; d <= days; ++d) t.push_back(y + d / 365.25);
        break;
      }
    }
  }
  return t;
}

// The model value of the current shape at time t for the given coefficients.
inline double modelValue(const INPOUTP::Config& R, const INPOUTP::ExpCoefs& ec, const INPOUTP::ConstArray<double>& c,
                         double t) {
  double sum = 0;
  for (int i = 1; i <= R.NEXP; ++i) {
    double lambda = ec(i, 0);
    if (R.NPOW == 1) lambda = ec(i, 1) * t + ec(i, 0);
    if (R.NPOW == 2) lambda = (ec(i, 1) * t + ec(i, 0)) + ec(i, 2) * t * t;
    double inner = c(i, 0, 1, 1);
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k) {
        const double w = k * R.OMEGA(j);
        inner += c(i, j, 1, k) * std::cos(w * t) + c(i, j, 2, k) * std::sin(w * t);
      }
    sum += std::exp(-(lambda * t)) * inner;
  }
  return sum;
}

// Loads the series (t, value) into the state.
inline void setSeries(INPOUTP::Series& R, const std::vector<double>& t, const std::vector<double>& y) {
  R.NDATA = static_cast<int>(t.size());
  for (int n = 1; n <= R.NDATA; ++n) {
    R.TDATA(n) = t[n - 1];
    R.YDATA(n) = y[n - 1];
  }
}

// Loads a noise-free series of the model with these coefficients.
inline void setModelSeries(State& R, const std::vector<double>& t, const INPOUTP::ExpCoefs& ec,
                           const INPOUTP::ConstArray<double>& c) {
  std::vector<double> y;
  for (double tn : t) y.push_back(modelValue(R.config, ec, c, tn));
  setSeries(R.series, t, y);
}

}  // namespace modelkit

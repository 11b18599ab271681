/*
 * The measures start from a residual sum of squares the caller already has; only R squared goes
 * back to the values.
 */
#include "model/FitMeasures.h"

#include <cmath>
#include <limits>

namespace MODEL {

double totalSquares(const std::vector<double>& values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  double mean = 0;
  for (double v : values) mean += v;
  mean /= double(values.size());
  double s = 0;
  for (double v : values) s += (v - mean) * (v - mean);
  return s;
}

double residualSigma(double ssq, int points, int parameters) {
  return points > parameters ? std::sqrt(ssq / (points - parameters)) : std::numeric_limits<double>::quiet_NaN();
}

// Without values the nan carries through; a total of 0 gives minus infinity for a positive ssq.
double rSquared(double ssq, const std::vector<double>& values) { return 1 - ssq / totalSquares(values); }

}  // namespace MODEL

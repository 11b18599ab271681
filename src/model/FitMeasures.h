// How well a model fits its points, as Fit.csv states it: the residual
// standard deviation in the values' units and the share of the values'
// variance that the model explains. The refinement and the report take both
// from here, so that they mean the same.
#pragma once

#include <vector>

namespace MODEL {

// The sum of squares of the values about their mean; nan without values.
double totalSquares(const std::vector<double>& values);

// sqrt(ssq / (points - parameters)); nan without a degree of freedom.
double residualSigma(double ssq, int points, int parameters);

// 1 - ssq / totalSquares(values).
double rSquared(double ssq, const std::vector<double>& values);

}  // namespace MODEL

// The rows of Coefficients.csv and Fit.csv: each refined coefficient with its
// standard error and 95 % interval, and the statistics of each refined fit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refine/Refine.h"

namespace coeftable {

// The shortest text that reads back as the same double; nan, inf and -inf
// for the values that are not finite.
std::string number(double v);

// The 0.975 quantile of Student's t with dof degrees of freedom, the factor
// of a two-sided 95 % interval; nan below one degree of freedom.
double tQuantile975(int dof);

// The quantiles of tQuantile975 already computed, by degrees of freedom:
// nearly every series of a batch, and every replicate of one, has the same
// number. One object per thread: it is not shared.
class TQuantiles {
 public:
  double at975(int dof);

 private:
  static constexpr std::size_t KEPT = 64;  // degrees of freedom remembered; others computed each time
  std::vector<std::pair<int, double>> known_;
};

// The Coefficients.csv rows of one series, in the order: per component its
// exponent coefficients a0.., the amplitude, its cos_J_K and sin_J_K pairs,
// and with constant exponents the half-life ln 2 / a0. t975 is
// tQuantile975 of the fit's residual degrees of freedom, taken once per
// series by the caller, who needs it again for the statistics' intervals.
std::vector<std::string> coefficientRows(std::string_view file, const refine::RefineProblem& pr,
                                         const refine::RefineResult& res, double t975);

// The Fit.csv row of one series.
std::string fitRow(std::string_view file, const refine::RefineProblem& pr, const refine::RefineResult& res);

}  // namespace coeftable

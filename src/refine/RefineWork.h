// The work areas the refinements of one thread's series pass on to each
// other: the series of a batch are mostly of one size, so that the areas of
// one serve the next without a new allocation.
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "refine/Refine.h"

namespace refine {

// What the variable projection of one series works in; their contents are
// never read before they are written, so that a series finds them as freshly
// sized.
struct ProjectionAreas {
  Eigen::MatrixXd phi, part, jacobian, gram, gramInverse, factor, factorInverse;
  Eigen::VectorXd consts, residuals, values, work, tf, w, keptConsts, envNow, envKept, scale, rhs;
};

struct RefineWork {
  ProjectionAreas projection;
  RefineProblem problem;       // the series' problem, filled anew for each
  std::vector<double> values;  // the series' values while they are scaled
};

}  // namespace refine

// The work areas the refinements of one thread's series pass on to each
// other: the series of a batch are mostly of one size, so that the areas of
// one serve the next without a new allocation.
#pragma once

#include <Eigen/Dense>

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
};

}  // namespace refine

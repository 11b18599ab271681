// Doubts about a kept fit that the search's own figures do not show: a
// residual sum of squares above the sum of the squared values (the fit is
// worse than no model at all), and a linear system whose unknowns the data
// do not determine. They are judged once for the kept candidate, after the
// search, and change nothing of its results.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"

namespace PROCS {

// The condition number of the column-scaled design matrix above which the
// unknowns count as not determined: its square, the condition of the normal
// equations the search solves, then passes 1 / DBL_EPSILON, and the
// elimination keeps no correct digit of them.
constexpr double ILL_CONDITION = 6.7e7;

struct FitDoubts {
  double ssq = 0;         // residual sum of squares of the kept fit
  double sumSquares = 0;  // sum of the squared values
  int unknowns = 0;       // linear unknowns of the model
  int rank = 0;           // numerical rank of the design matrix
  double condition = 0;   // largest over smallest singular value, columns scaled to unit length
  bool worseThanNone() const { return ssq > sumSquares; }
  bool singular() const { return rank < unknowns; }
  bool illConditioned() const { return !singular() && !(condition <= ILL_CONDITION); }
};

// The doubts of the kept model at the series' points.
FitDoubts fitDoubts(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& kept);

// The warnings of a series, without the program's prefix, for example
// "north.dat: the fit's residual sum of squares 12.5 exceeds the sum of the
// squared values 3.1: worse than no model".
std::vector<std::string> doubtWarnings(std::string_view series, const FitDoubts& d);

// The warning for a residual sum above the sum of the squared values; the
// report judges this one from a result file.
std::string worseThanNoneWarning(std::string_view series, double ssq, double sumSquares);

}  // namespace PROCS

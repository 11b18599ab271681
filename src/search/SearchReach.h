// What the nested-interval search can reach of each coefficient's range, and
// which kept coefficients sit at its edge. The first pass lays its 11 values
// from the lower end to the middle of the range and each later pass narrows
// around the best value, so the search never gets above about 55 % of the
// range: a coefficient kept there (or at the lower end) is where the search
// stopped, not where the data put it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/Config.h"

namespace PROCS {

// The values the search can reach for one coefficient.
struct SearchReach {
  double low = 0;         // the configured lower end
  double high = 0;        // the highest value a pass can lay
  double top = 0;         // the top of the second pass's interval: a coefficient kept
                          // at or above it was held at the top in every pass
  bool searched = false;  // false for a range the search lays no pass over
};

// The reach of coefficient p of component i, in the search's own arithmetic.
SearchReach searchReach(const INPOUTP::Config& cfg, int i, int p);

enum class ReachEdge { Low, High };

// A kept coefficient at the edge of the reach.
struct EdgeCoefficient {
  int component = 0;  // 1..NEXP
  int power = 0;      // 0..NPOW
  double value = 0;
  ReachEdge edge = ReachEdge::High;
  SearchReach reach;
};

// The kept coefficients that sit at the edge of the reach: within a small
// tolerance of the top or of the lower end, so that coefficients read back
// from a result file (six significant digits) give the same answer. Only
// for the grid's results: a refined fit is not held to the grid.
std::vector<EdgeCoefficient> edgeCoefficients(const INPOUTP::Config& cfg, const INPOUTP::ExpCoefs& kept);

// The text of the warning for a series, without the program's prefix:
// "north.dat: a0 of component 1 is 0.0825, at the top of what the search
// reached (0 to 0.0825 of the range 0 to 0.15); move the range or use --refine".
std::string edgeWarning(std::string_view series, const INPOUTP::Config& cfg, const EdgeCoefficient& c);

// All warnings of a series, in coefficient order.
std::vector<std::string> reachWarnings(std::string_view series, const INPOUTP::Config& cfg,
                                       const INPOUTP::ExpCoefs& kept);

}  // namespace PROCS

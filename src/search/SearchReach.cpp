// The reach of the nested-interval search and the coefficients at its edge.
#include "search/SearchReach.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/Model.h"

namespace PROCS {

using INPOUTP::Config;

SearchReach searchReach(const Config& cfg, int i, int p) {
  SearchReach r;
  r.low = cfg.ECLO(i, p);
  double lo = cfg.ECLO(i, p), hi = cfg.ECHI(i, p), step = cfg.ECSTEP(i, p);
  // Written as a negation so that a NaN step is rejected too; `searched` then keeps its default
  // and edgeCoefficients skips the coefficient.
  if (!(step > MODEL::STEPMIN) || !std::isfinite(step) || !std::isfinite(lo)) return r;
  r.searched = true;
  // Follow a coefficient whose best value is the top of every pass, narrowed
  // as the search narrows (exact comparisons, the same operations).
  r.high = 10 * step + lo;
  for (int pass = 1; pass < 200 && step > MODEL::STEPMIN; ++pass) {
    const double best = 10 * step + lo;
    r.high = std::max(r.high, best);
    // Equal only when rounding absorbs 10 * step into lo.
    if (best == lo) {
      hi = lo + step;
    } else if (best == hi) {
      // The top digit is already the interval's end, so hi stays: 0 to 10 by 1 narrows to 9 to 10
      // by 0.1.
      lo = hi - step;
    } else {
      // With hi = 12, lo = 0 and step 1, the best is 10 and the next interval 9 to 11, so the
      // reach can pass the first grid's last value.
      lo = best - step;
      hi = best + step;
    }
    step = (hi - lo) / 10;
    if (pass == 1) r.top = hi;
  }
  // The loop narrows the step after taking `best`, so the last interval's top is still to be
  // counted.
  r.high = std::max(r.high, 10 * step + lo);
  return r;
}

namespace {

// Coefficients read back from a result file carry six significant digits.
double tolerance(double edge, double firstStep) { return 1e-5 * std::fabs(edge) + 1e-6 * firstStep; }

// Six significant digits and an exponent fit easily in the 32 characters.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

}  // namespace

std::vector<EdgeCoefficient> edgeCoefficients(const Config& cfg, const INPOUTP::ExpCoefs& kept) {
  std::vector<EdgeCoefficient> out;
  for (int i = 1; i <= cfg.NEXP; ++i)
    for (int p = 0; p <= cfg.NPOW; ++p) {
      const SearchReach r = searchReach(cfg, i, p);
      const double v = kept(i, p);
      if (!r.searched || !std::isfinite(v)) continue;
      const double step = cfg.ECSTEP(i, p);
      // For a top of 10 and a first step of 1 the tolerance is 1.01e-4, so 9.9999 counts as High.
      // This test comes first, so a value near both edges is reported once, as High.
      if (v >= r.top - tolerance(r.top, step))
        out.push_back({i, p, v, ReachEdge::High, r});
      else if (v <= r.low + tolerance(r.low, step))
        out.push_back({i, p, v, ReachEdge::Low, r});
    }
  return out;
}

std::string edgeWarning(std::string_view series, const Config& cfg, const EdgeCoefficient& c) {
  std::string s(series);
  s += ": a" + std::to_string(c.power) + " of component " + std::to_string(c.component) + " is " + number(c.value) +
       (c.edge == ReachEdge::High ? ", at the top of" : ", at the lower end of") + " what the search reached (" +
       number(c.reach.low) + " to " + number(c.reach.high) + " of the range " + number(cfg.ECLO(c.component, c.power)) +
       " to " + number(cfg.ECHI(c.component, c.power)) + "); move the range or use --refine";
  return s;
}

// Keeps the order of edgeCoefficients, by component and then power; empty when no coefficient lies
// at an edge.
std::vector<std::string> reachWarnings(std::string_view series, const Config& cfg, const INPOUTP::ExpCoefs& kept) {
  std::vector<std::string> out;
  for (const auto& c : edgeCoefficients(cfg, kept)) out.push_back(edgeWarning(series, cfg, c));
  return out;
}

}  // namespace PROCS

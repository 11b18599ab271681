// The component fit and the nested-interval search.
#include "search/Procs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "io/RunContext.h"
#include "model/Evaluation.h"
#include "model/Model.h"
#include "search/FastSearch.h"
#include "search/Gauss.h"

namespace PROCS {

using INPOUTP::Config;
using INPOUTP::Series;

void CALCCONST(const Config& R, Series& s, double& SSQ) {
  auto& W = s.WORK.get();
  auto& SYS = s.SYS.get();
  const int nexp = R.NEXP, nhc = R.NHC, nharm = R.NHARM, nunk = R.NUNK, ndata = s.NDATA;

  // Envelopes.
  for (int i = 1; i <= nexp; ++i)
    for (int n = 1; n <= ndata; ++n) {
      W.BASIS(i, 0, 1, 1, n) = MODEL::envelope(s.ECOEF, R.NPOW, i, s.TDATA(n));
    }
  // Harmonic basis functions, each with its envelope computed anew.
  for (int i = 1; i <= nexp; ++i)
    for (int j = 1; j <= nhc; ++j)
      for (int k = 1; k <= nharm; ++k)
        for (int n = 1; n <= ndata; ++n) {
          const double t = s.TDATA(n);
          const double e = MODEL::envelope(s.ECOEF, R.NPOW, i, t);
          const MODEL::Harmonic h = MODEL::harmonic(R.OMEGA(j), k, t);
          W.BASIS(i, j, 1, k, n) = MODEL::harmonicBasis(h.cos, e);
          W.BASIS(i, j, 2, k, n) = MODEL::harmonicBasis(h.sin, e);
        }
  // Design rows.
  for (int i = 1; i <= nexp; ++i)
    for (int n = 1; n <= ndata; ++n) W.XMAT(R.IPOS(i, 0, 1, 1), n) = W.BASIS(i, 0, 1, 1, n);
  for (int i = 1; i <= nexp; ++i)
    for (int j = 1; j <= nhc; ++j)
      for (int k = 1; k <= nharm; ++k)
        for (int n = 1; n <= ndata; ++n) {
          W.XMAT(R.IPOS(i, j, 1, k), n) = W.BASIS(i, j, 1, k, n);
          W.XMAT(R.IPOS(i, j, 2, k), n) = W.BASIS(i, j, 2, k, n);
        }
  // Normal equations as mean products over the whole matrix.
  SYS.AMAT.fill(0.0);
  for (int p = 1; p <= nunk; ++p)
    for (int q = 1; q <= nunk; ++q)
      for (int n = 1; n <= ndata; ++n) SYS.AMAT(p, q) += W.XMAT(p, n) * W.XMAT(q, n);
  for (int p = 1; p <= nunk; ++p)
    for (int n = 1; n <= ndata; ++n) SYS.AMAT(nunk + 1, p) += W.XMAT(p, n) * s.YDATA(n);
  const double count = static_cast<double>(ndata);
  double* a = SYS.AMAT.data();
  for (std::size_t e = 0; e < SYS.AMAT.count; ++e) a[e] = a[e] / count;

  GAUSS::SOLVE(SYS, nunk);

  // Read back: unknowns the solver did not reach stay 0.
  W.SOL.fill(0.0);
  for (int r = 1; r <= SYS.NRANK; ++r) W.SOL(SYS.IPERM(r)) = SYS.AMAT(nunk + 1, r);
  MODEL::constantsFromSolution(R, &W.SOL(1), s.CONSTS);
  // Fitted values and the plain residual sum. Each term goes to every point
  // in turn, in the fit's order: MODEL::fittedValue's bits at each point.
  W.FIT.fill(0.0);
  MODEL::forEachTerm(MODEL::unknownLayout(R), [&](const MODEL::Term& t) {
    const double c = MODEL::constantOf(s.CONSTS, t);
    for (int n = 1; n <= ndata; ++n) W.FIT(n) += c * W.BASIS(t.i, t.j, t.c, t.k, n);
  });
  double sum = 0;
  for (int n = 1; n <= ndata; ++n) {
    const double r = s.YDATA(n) - W.FIT(n);
    sum += r * r;
  }
  SSQ = sum;
}

namespace {

void referencePass(const Config& R, Series& s, const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep,
                   SearchResult& found) {
  const long ntry = MODEL::candidatesPerPass(R);
  for (long n = 0; n < ntry; ++n) {
    MODEL::setCandidate(R, n, curlo, curstep, s.ECOEF);
    CALCCONST(R, s, s.SSQ);
    if (s.SSQ < found.SSQBEST) {
      found.SSQBEST = s.SSQ;
      found.ECBEST = s.ECOEF;
      found.CBEST = s.CONSTS;
      found.IFOUND = 1;
    }
  }
}

// The finest step of the searched coefficients; NaN when any of them is NaN.
double finestStep(const Config& R, const INPOUTP::ExpCoefs& curstep) {
  double s = std::numeric_limits<double>::max();
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) {
      const double v = curstep(i, p);
      if (std::isnan(v)) return v;
      if (v < s) s = v;
    }
  return s;
}

// With the refined fit and constant exponent coefficients the grid only has
// to find the valley of the optimum: for one component the first pass over
// the whole range does, for more one narrower pass after it, and the
// refinement's steps take it from there. An exponent polynomial's landscape
// has many narrow valleys, and its grid goes on down to REFINE_STEP_FRACTION
// of the first step.
int refinedPasses(const Config& R) { return R.NEXP == 1 ? 1 : 2; }

// Nested intervals: each pass lays 11 values over every coefficient's interval,
// then narrows every interval around the best candidate so far.
template <class Pass>
SearchResult search(const Config& R, INPOUTP::FitMode mode, const std::atomic<bool>* cancel, Pass pass) {
  INPOUTP::ExpCoefs CURLO = R.ECLO, CURHI = R.ECHI, CURSTEP = R.ECSTEP;
  SearchResult found;
  found.SSQBEST = std::numeric_limits<double>::infinity();
  const double coarse = MODEL::REFINE_STEP_FRACTION * finestStep(R, R.ECSTEP);
  const bool refined = mode == INPOUTP::FitMode::Refined;
  const double stepMin = refined && std::isfinite(coarse) ? std::max(MODEL::STEPMIN, coarse) : MODEL::STEPMIN;
  const int passLimit = refined && R.NPOW == 0 ? refinedPasses(R) : -1;
  for (bool firstPass = true;; firstPass = false) {
    if (!(finestStep(R, CURSTEP) > stepMin)) return found;
    if (found.NPASSES == passLimit) return found;
    if (cancel && cancel->load(std::memory_order_relaxed)) throw INPOUTP::RunEnd{INPOUTP::EXIT_INTERRUPTED};
    ++found.NPASSES;
    pass(CURLO, CURSTEP, found);
    // Without a kept candidate there is nothing to narrow around.
    if (firstPass && !found.IFOUND) return found;
    const INPOUTP::ExpCoefs oldLo = CURLO, oldHi = CURHI, oldStep = CURSTEP;
    for (int i = 1; i <= R.NEXP; ++i)
      for (int p = 0; p <= R.NPOW; ++p) {
        const double best = found.ECBEST(i, p);
        if (best == CURLO(i, p)) {
          CURHI(i, p) = CURLO(i, p) + CURSTEP(i, p);
        } else if (best == CURHI(i, p)) {
          CURLO(i, p) = CURHI(i, p) - CURSTEP(i, p);
        } else {
          CURLO(i, p) = best - CURSTEP(i, p);
          CURHI(i, p) = best + CURSTEP(i, p);
        }
      }
    for (int i = 1; i <= LIMITS::MAXEXP; ++i)
      for (int p = 0; p <= LIMITS::MAXPOW; ++p) CURSTEP(i, p) = (CURHI(i, p) - CURLO(i, p)) / 10;
    // Only infinite steps can leave a pass without any change; stop there.
    bool same = true;
    for (int i = 1; i <= LIMITS::MAXEXP; ++i)
      for (int p = 0; p <= LIMITS::MAXPOW; ++p)
        same = same && CURLO(i, p) == oldLo(i, p) && CURHI(i, p) == oldHi(i, p) && CURSTEP(i, p) == oldStep(i, p);
    if (same) return found;
  }
}

}  // namespace

SearchResult referenceSearch(const Config& R, Series& s, INPOUTP::FitMode mode) {
  return search(R, mode, nullptr, [&](const INPOUTP::ExpCoefs& lo, const INPOUTP::ExpCoefs& step, SearchResult& found) {
    referencePass(R, s, lo, step, found);
  });
}

SearchResult OPTIMIZE(const Config& R, Series& s, const SearchOptions& options) {
  if (options.path == SearchPath::Reference) return referenceSearch(R, s, options.mode);
  FAST::beginSearch(R, s, options.threads);
  // The refined fit needs the kept candidate alone, not the sums of all.
  const bool screen = options.mode == INPOUTP::FitMode::Refined && R.NPOW == 0;
  return search(R, options.mode, options.cancel,
                [&](const INPOUTP::ExpCoefs& lo, const INPOUTP::ExpCoefs& step, SearchResult& found) {
                  if (screen)
                    FAST::screenedPass(s, lo, step, found);
                  else
                    FAST::pass(s, lo, step, found);
                });
}

}  // namespace PROCS

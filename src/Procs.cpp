/*
 * Fits the linear constants of a series for given exponent coefficients and searches those
 * coefficients on a grid that shrinks from pass to pass. OPTIMIZE hands search either
 * referencePass or FAST::pass; search owns the intervals, the pass evaluates the candidates, and
 * the two meet in RUN, where SSQBEST, ECBEST, CBEST and IFOUND are reset before the first pass and
 * carried through the later ones. CALCCONST reads RUN.ECOEF, leaves its result in RUN.CONSTS, and
 * uses WORK and GAUSS::SYS as scratch, so two calls must not overlap.
 */
#include "Procs.h"

#include <cmath>
#include <limits>

#include "FastSearch.h"
#include "Gauss.h"
#include "InOut.h"

namespace PROCS {

using INPOUTP::RUN;
using GAUSS::SYS;
using INPOUTP::lambda;

FitWork WORK;

void constantsFromSolution(const double* sol, INPOUTP::ConstArray<double>& C) {
  const auto& R = RUN;
  const int nexp = R.NEXP, nhc = R.NHC, nharm = R.NHARM;
  // IPOS numbers the unknowns from 1 while sol is a plain pointer, hence the - 1. Cells of C
  // beyond nexp, nhc and nharm are not written and keep what they held.
  for (int i = 1; i <= nexp; ++i) C(i, 0, 1, 1) = sol[R.IPOS(i, 0, 1, 1) - 1];
  for (int i = 1; i <= nexp; ++i)
    for (int j = 1; j <= nhc; ++j)
      for (int k = 1; k <= nharm; ++k) {
        C(i, j, 1, k) = sol[R.IPOS(i, j, 1, k) - 1];
        C(i, j, 2, k) = sol[R.IPOS(i, j, 2, k) - 1];
      }
  // With constant exponents a component may not enter with a negative
  // amplitude: it drops out with its harmonics, nothing is solved again.
  if (R.NPOW == 0)
    for (int i = 1; i <= nexp; ++i)
      if (C(i, 0, 1, 1) < 0) {
        // A NaN amplitude fails the test above and stays, so SSQ becomes NaN and the candidate
        // cannot win in referencePass.
        C(i, 0, 1, 1) = 0;
        for (int j = 1; j <= nhc; ++j)
          for (int c = 1; c <= 2; ++c)
            for (int k = 1; k <= nharm; ++k) C(i, j, c, k) = 0;
      }
}

void CALCCONST(double& SSQ) {
  auto& R = RUN;
  auto& W = WORK;
  const int nexp = R.NEXP, nhc = R.NHC, nharm = R.NHARM, nunk = R.NUNK, ndata = R.NDATA;

  // Envelopes.
  for (int i = 1; i <= nexp; ++i)
    for (int n = 1; n <= ndata; ++n) {
      const double t = R.TDATA(n);
      const double lam = lambda(R.ECOEF, R.NPOW, i, t);
      W.BASIS(i, 0, 1, 1, n) = std::exp(-(lam * t));
    }
  // Harmonic basis functions, each with its envelope computed anew.
  for (int i = 1; i <= nexp; ++i)
    for (int j = 1; j <= nhc; ++j)
      for (int k = 1; k <= nharm; ++k)
        for (int n = 1; n <= ndata; ++n) {
          const double t = R.TDATA(n);
          const double lam = lambda(R.ECOEF, R.NPOW, i, t);
          const double e = std::exp(-(lam * t));
          const double w = k * R.OMEGA(j);
          W.BASIS(i, j, 1, k, n) = std::cos(w * t) * e;
          W.BASIS(i, j, 2, k, n) = std::sin(w * t) * e;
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
  // Both halves of the symmetric matrix are summed in full, point by point in rising n.
  for (int p = 1; p <= nunk; ++p)
    for (int q = 1; q <= nunk; ++q)
      for (int n = 1; n <= ndata; ++n) SYS.AMAT(p, q) += W.XMAT(p, n) * W.XMAT(q, n);
  // The right-hand sides, the products with the data, share the array with the matrix at first
  // index nunk + 1, where the solution is read back after SOLVE.
  for (int p = 1; p <= nunk; ++p)
    for (int n = 1; n <= ndata; ++n) SYS.AMAT(nunk + 1, p) += W.XMAT(p, n) * R.YDATA(n);
  const double count = static_cast<double>(ndata);
  double* a = SYS.AMAT.data();
  // Matrix and right-hand sides are divided alike, so the solution stays the same up to rounding.
  // With ndata = 0 this is 0 / 0 and gives NaN.
  for (std::size_t e = 0; e < SYS.AMAT.count; ++e) a[e] = a[e] / count;

  GAUSS::SOLVE();

  // Read back: unknowns the solver did not reach stay 0.
  W.SOL.fill(0.0);
  // IPERM(r) names the unknown that solved position r stands for, so this puts the values back in
  // the order of IPOS.
  for (int r = 1; r <= SYS.NRANK; ++r) W.SOL(SYS.IPERM(r)) = SYS.AMAT(nunk + 1, r);
  // Must come before the fit: the residuals are then those of the constants really kept, after
  // negative amplitudes have been dropped, and not those of the raw solution.
  constantsFromSolution(&W.SOL(1), R.CONSTS);
  // Fitted values and the plain residual sum.
  W.FIT.fill(0.0);
  // All envelopes are added first, then the harmonics, cosine before sine. The order decides the
  // rounding, and the fast search has to match these sums bit for bit.
  for (int i = 1; i <= nexp; ++i)
    for (int n = 1; n <= ndata; ++n) W.FIT(n) += R.CONSTS(i, 0, 1, 1) * W.BASIS(i, 0, 1, 1, n);
  for (int i = 1; i <= nexp; ++i)
    for (int j = 1; j <= nhc; ++j)
      for (int k = 1; k <= nharm; ++k) {
        for (int n = 1; n <= ndata; ++n) W.FIT(n) += R.CONSTS(i, j, 1, k) * W.BASIS(i, j, 1, k, n);
        for (int n = 1; n <= ndata; ++n) W.FIT(n) += R.CONSTS(i, j, 2, k) * W.BASIS(i, j, 2, k, n);
      }
  double sum = 0;
  for (int n = 1; n <= ndata; ++n) {
    const double r = R.YDATA(n) - W.FIT(n);
    sum += r * r;
  }
  SSQ = sum;
}

void setCandidate(long n, const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep,
                  INPOUTP::ExpCoefs& ecoef) {
  auto& R = RUN;
  FArray<int, Dim{1, LIMITS::MAXECOEF}> IDIG;
  long r = n;
  // For example n = 25 with two coefficients gives the digits 25 % 11 = 3 and 25 / 11 = 2, so the
  // first lies 3 steps and the second 2 steps above its lower end.
  for (int m = 1; m <= R.NECOEF; ++m) {
    IDIG(m) = static_cast<int>(r % 11);
    r /= 11;
  }
  int m = 1;
  // Digits are dealt out with p running fastest, so NECOEF must cover NEXP * (NPOW + 1)
  // coefficients, or unset digits would be read.
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p, ++m) ecoef(i, p) = IDIG(m) * curstep(i, p) + curlo(i, p);
}

namespace {

using PassFn = void (*)(const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep);

void referencePass(const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep) {
  auto& R = RUN;
  const long ntry = candidatesPerPass();
  for (long n = 0; n < ntry; ++n) {
    setCandidate(n, curlo, curstep, R.ECOEF);
    CALCCONST(R.SSQ);
    // The strict comparison keeps the lowest n among equal sums and turns away NaN and infinity,
    // since SSQBEST starts at infinity. ECOEF ends up at the last candidate, not the best.
    if (R.SSQ < R.SSQBEST) {
      R.SSQBEST = R.SSQ;
      R.ECBEST = R.ECOEF;
      R.CBEST = R.CONSTS;
      R.IFOUND = 1;
    }
  }
}

// The finest step of the searched coefficients; NaN when any of them is NaN.
double finestStep(const INPOUTP::ExpCoefs& curstep) {
  auto& R = RUN;
  double s = std::numeric_limits<double>::max();
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) {
      const double v = curstep(i, p);
      if (std::isnan(v)) return v;
      if (v < s) s = v;
    }
  return s;
}

// Nested intervals: each pass lays 11 values over every coefficient's interval,
// then narrows every interval around the best candidate so far.
void search(PassFn pass) {
  auto& R = RUN;
  // The search narrows copies, so the configured limits and steps in RUN stay as they were for the
  // next series.
  INPOUTP::ExpCoefs CURLO = R.ECLO, CURHI = R.ECHI, CURSTEP = R.ECSTEP;
  R.SSQBEST = std::numeric_limits<double>::infinity();
  R.ECBEST.fill(0.0);
  R.CBEST.fill(0.0);
  R.IFOUND = 0;
  R.NPASSES = 0;
  for (bool firstPass = true;; firstPass = false) {
    // Written as "not greater" so that a NaN step ends the search too. If the steps are too fine
    // from the start, no pass runs and IFOUND stays 0.
    if (!(finestStep(CURSTEP) > STEPMIN)) return;
    ++R.NPASSES;
    pass(CURLO, CURSTEP);
    // Without a kept candidate there is nothing to narrow around.
    if (firstPass && !R.IFOUND) return;
    const INPOUTP::ExpCoefs oldLo = CURLO, oldHi = CURHI, oldStep = CURSTEP;
    for (int i = 1; i <= R.NEXP; ++i)
      for (int p = 0; p <= R.NPOW; ++p) {
        const double best = R.ECBEST(i, p);
        // With the interval 0 to 10 and step 1, a best value of 0 gives 0 to 1, 10 gives 9 to 10,
        // and 4 gives 3 to 5. If the pass found nothing better, ECBEST is still the earlier best
        // and the interval closes in on it again.
        if (best == CURLO(i, p)) {
          CURHI(i, p) = CURLO(i, p) + CURSTEP(i, p);
        } else if (best == CURHI(i, p)) {
          CURLO(i, p) = CURHI(i, p) - CURSTEP(i, p);
        } else {
          CURLO(i, p) = best - CURSTEP(i, p);
          CURHI(i, p) = best + CURSTEP(i, p);
        }
      }
    // Eleven values have ten gaps. An inner best leaves an interval two steps wide, so the next
    // step is a fifth of the last; at an end it is a tenth.
    for (int i = 1; i <= LIMITS::MAXEXP; ++i)
      for (int p = 0; p <= LIMITS::MAXPOW; ++p) CURSTEP(i, p) = (CURHI(i, p) - CURLO(i, p)) / 10;
    // Only infinite steps can leave a pass without any change; stop there.
    bool same = true;
    for (int i = 1; i <= LIMITS::MAXEXP; ++i)
      for (int p = 0; p <= LIMITS::MAXPOW; ++p)
        same = same && CURLO(i, p) == oldLo(i, p) && CURHI(i, p) == oldHi(i, p) &&
               CURSTEP(i, p) == oldStep(i, p);
    if (same) return;
  }
}

}  // namespace

long candidatesPerPass() {
  long ntry = 1;
  for (int m = 1; m <= RUN.NECOEF; ++m) ntry *= 11;
  return ntry;
}

void OPTIMIZE_REFERENCE() { search(referencePass); }

namespace {
// Holds for the whole process and stays as set until useSearchPath is called again.
SearchPath selectedPath = SearchPath::Fast;
}

void useSearchPath(SearchPath path) { selectedPath = path; }

void OPTIMIZE() {
  if (selectedPath == SearchPath::Reference) {
    OPTIMIZE_REFERENCE();
    return;
  }
  FAST::beginSearch();
  search(FAST::pass);
}

}  // namespace PROCS

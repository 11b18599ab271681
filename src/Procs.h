// Module PROCS: the least-squares fit of the component constants for fixed
// exponent coefficients (CALCCONST) and the grid search over the exponent
// coefficients (OPTIMIZE).
#pragma once

#include "Arrays.h"
#include "InOut.h"
#include "Limits.h"

namespace PROCS {

// Work areas of the fit, used by CALCCONST alone.
struct FitWork {
  // BASIS(i, j, c, k, n): the envelope of component i at (i, 0, 1, 1, n), the
  // cosine and sine functions of its harmonic (j, k) at c = 1 and c = 2.
  FArray<double, Dim{1, LIMITS::MAXEXP}, Dim{0, LIMITS::MAXHC}, Dim{1, 2},
         Dim{1, LIMITS::MAXHARM}, Dim{1, LIMITS::MAXDATA}>
      BASIS;
  FArray<double, Dim{1, LIMITS::MAXUNK}, Dim{1, LIMITS::MAXDATA}> XMAT;  // basis function of unknown m at point n
  FArray<double, Dim{1, LIMITS::MAXUNK}> SOL;   // solution, by unknown number
  FArray<double, Dim{1, LIMITS::MAXDATA}> FIT;  // fitted value at each point
};

extern FitWork WORK;

// Fits the constants of the current series for the coefficients in ECOEF into
// CONSTS and returns the residual sum of squares through SSQ.
void CALCCONST(double& SSQ);

// The component constants from the solution of the normal equations, by
// unknown number (sol[m - 1] is unknown m), into C: the amplitude of each
// component and its harmonic pairs. With NPOW = 0 a component with a negative
// amplitude is left out, its harmonics with it.
void constantsFromSolution(const double* sol, INPOUTP::ConstArray<double>& C);

// Candidate n of a pass: its base-11 digits, the first coefficient's digit
// least significant, set ECOEF(i, p) = digit * CURSTEP(i, p) + CURLO(i, p).
void setCandidate(long n, const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep,
                  INPOUTP::ExpCoefs& ecoef);

// Searches the exponent coefficients of the current series and keeps the best
// candidate in ECBEST, CBEST and SSQBEST; IFOUND tells whether one was kept.
void OPTIMIZE();

// The search evaluating every candidate with CALCCONST one after another:
// the reference that the fast search must reproduce bit for bit.
void OPTIMIZE_REFERENCE();

// Which evaluation of a pass OPTIMIZE uses: the fast one (the default) or
// the reference. Both give the same bits; the choice is for tests and timing.
enum class SearchPath { Fast, Reference };
void useSearchPath(SearchPath path);

// 11 to the power NECOEF: the candidates of one pass.
long candidatesPerPass();

// The search threshold on the finest step: 1e-10 as a single-precision value.
constexpr double STEPMIN = static_cast<double>(1e-10f);

}  // namespace PROCS

// Module PROCS: the least-squares fit of the component constants for fixed
// exponent coefficients (CALCCONST) and the grid search over the exponent
// coefficients (OPTIMIZE).
#pragma once

#include <atomic>

#include "base/Arrays.h"
#include "base/Limits.h"
#include "model/Config.h"
#include "model/Series.h"
#include "search/SearchResult.h"

namespace PROCS {

// Work areas of the fit, used by CALCCONST alone.
struct FitWork {
  // BASIS(i, j, c, k, n): the envelope of component i at (i, 0, 1, 1, n), the
  // cosine and sine functions of its harmonic (j, k) at c = 1 and c = 2.
  FArray<double, Dim{1, LIMITS::MAXEXP}, Dim{0, LIMITS::MAXHC}, Dim{1, 2}, Dim{1, LIMITS::MAXHARM},
         Dim{1, LIMITS::MAXDATA}>
      BASIS;
  FArray<double, Dim{1, LIMITS::MAXUNK}, Dim{1, LIMITS::MAXDATA}> XMAT;  // basis function of unknown m at point n
  FArray<double, Dim{1, LIMITS::MAXUNK}> SOL;                            // solution, by unknown number
  FArray<double, Dim{1, LIMITS::MAXDATA}> FIT;                           // fitted value at each point
};

// Fits the constants of the series for the coefficients in ECOEF into
// CONSTS and returns the residual sum of squares through SSQ.
void CALCCONST(const INPOUTP::Config& cfg, INPOUTP::Series& s, double& SSQ);

// Which evaluation of a pass the search uses: the fast one (the default) or
// the reference. Both give the same bits; the choice is for tests and timing.
enum class SearchPath { Fast, Reference };

struct SearchOptions {
  SearchPath path = SearchPath::Fast;
  // Threads of a pass of the fast search; 0: OpenMP's default (OMP_NUM_THREADS
  // if set, else all hardware threads). Passes of few candidates use fewer.
  int threads = 0;
  // The refined fit's grid stops at a coarser step.
  INPOUTP::FitMode mode = INPOUTP::FitMode::Grid;
  // Once it is true, the search ends before its next pass by throwing
  // RunEnd{EXIT_INTERRUPTED}.
  const std::atomic<bool>* cancel = nullptr;
};

// Searches the exponent coefficients of the series and returns the best
// candidate; IFOUND tells whether one was kept.
SearchResult OPTIMIZE(const INPOUTP::Config& cfg, INPOUTP::Series& s, const SearchOptions& options = {});

// The search evaluating every candidate with CALCCONST one after another:
// the reference that the fast search must reproduce bit for bit.
SearchResult referenceSearch(const INPOUTP::Config& cfg, INPOUTP::Series& s,
                             INPOUTP::FitMode mode = INPOUTP::FitMode::Grid);

}  // namespace PROCS

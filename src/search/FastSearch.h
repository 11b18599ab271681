// The fast evaluation of the candidates of one search pass. Every candidate
// goes through the same floating-point operations as with CALCCONST, so its
// sum, its constants and the kept candidate are the same to the bit; what
// candidates share (cosines and sines, envelopes, blocks of the normal
// equations that depend on one or two components only) is computed once, and
// the candidates of a pass are spread over threads. The tables and the
// threads' work areas belong to the series searched.
#pragma once

#include "model/Config.h"
#include "model/Series.h"
#include "search/SearchResult.h"

namespace PROCS::FAST {

// A thread pays for waking it only with candidates enough to share.
constexpr long MIN_CANDIDATES_PER_THREAD = 16;
// The threads a pass of this many candidates can use.
int usefulPassThreads(long candidates);

// Prepares the tables of the series and the work areas of up to `threads`
// threads (0: OpenMP's default); called at the start of every search.
void beginSearch(const INPOUTP::Config& cfg, INPOUTP::Series& s, int threads);

// Evaluates every candidate of the pass laid over CURLO with the steps
// CURSTEP and keeps the best one exactly as the sequential pass would: the
// earliest of the smallest sums, if it is strictly below the SSQBEST found
// so far. ECOEF, SSQ and CONSTS are left as the last candidate of the pass
// left them.
void pass(INPOUTP::Series& s, const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep, SearchResult& found);

// The same choice as pass() makes with the exact fit of only those candidates
// that an approximate sum of squares (search/Screening.h) leaves a chance,
// for constant exponent coefficients, with up to two components or on one
// thread; otherwise, or where the approximation fails, pass() itself. ECOEF
// is left as the last candidate, SSQ and CONSTS as they were.
void screenedPass(INPOUTP::Series& s, const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep,
                  SearchResult& found);

// The steps of a pass, for checking single candidates: the tables of the pass
// laid over CURLO with the steps CURSTEP, then the fit of candidate n, which
// returns its residual sum of squares and gives its constants.
void preparePass(INPOUTP::Series& s, const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep);
double fitCandidate(INPOUTP::Series& s, long n, INPOUTP::ConstArray<double>& consts);

}  // namespace PROCS::FAST

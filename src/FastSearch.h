// The fast evaluation of the candidates of one search pass. Every candidate
// goes through the same floating-point operations as with CALCCONST, so its
// sum, its constants and the kept candidate are the same to the bit; what
// candidates share (cosines and sines, envelopes, blocks of the normal
// equations that depend on one or two components only) is computed once, and
// the candidates of a pass are spread over all threads.
#pragma once

#include "InOut.h"

namespace PROCS::FAST {

// Prepares the tables of the current series and the work areas of the
// threads; called at the start of every search.
void beginSearch();

// Evaluates every candidate of the pass laid over CURLO with the steps
// CURSTEP and keeps the best one exactly as the sequential pass would: the
// earliest of the smallest sums, if it is strictly below SSQBEST. ECOEF, SSQ
// and CONSTS are left as the last candidate of the pass left them.
void pass(const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep);

// The steps of a pass, for checking single candidates: the tables of the pass
// laid over CURLO with the steps CURSTEP, then the fit of candidate n, which
// returns its residual sum of squares and gives its constants.
void preparePass(const INPOUTP::ExpCoefs& curlo, const INPOUTP::ExpCoefs& curstep);
double fitCandidate(long n, INPOUTP::ConstArray<double>& consts);

}  // namespace PROCS::FAST

// What both search paths and the writer share about the model: the exponent
// polynomial, the candidates of a pass, the numbering of the linear unknowns
// and reading the constants back from a solution.
#pragma once

#include <cmath>

#include "model/Config.h"

namespace MODEL {

using INPOUTP::ConstArray;
using INPOUTP::ExpCoefs;

// The numbering of the model's linear unknowns, the one every part of the
// program uses: the NEXP amplitudes first, then per component i, harmonic
// component j and harmonic k (innermost) the cosine (c = 1), then the sine
// (c = 2). Numbers run from 1. Within component i, basis r is its envelope
// for r = 0 and the cosine or sine of (j, k) for r = ((j-1)*NHARM + k-1)*2 + c.
struct UnknownLayout {
  int nexp = 0, nhc = 0, nharm = 0;

  int harmonicsPerComponent() const { return 2 * nhc * nharm; }
  int basesPerComponent() const { return 1 + harmonicsPerComponent(); }
  int count() const { return nexp * basesPerComponent(); }
  int basis(int j, int c, int k) const { return j == 0 ? 0 : ((j - 1) * nharm + (k - 1)) * 2 + c; }
  // The unknown of basis r of component i.
  int number(int i, int r) const { return r == 0 ? i : nexp + (i - 1) * harmonicsPerComponent() + r; }
  int number(int i, int j, int c, int k) const { return number(i, basis(j, c, k)); }
  // The component unknown m belongs to.
  int owner(int m) const { return m <= nexp ? m : (m - nexp - 1) / harmonicsPerComponent() + 1; }
};

inline UnknownLayout unknownLayout(const INPOUTP::Config& cfg) { return {cfg.NEXP, cfg.NHC, cfg.NHARM}; }

// A model of one series as the walk and the writer take it: exponent
// coefficients ECBEST, linear constants CBEST and the residual sum of
// squares SSQBEST they leave at the points.
struct KeptModel {
  ExpCoefs ECBEST{};
  ConstArray<double> CBEST{};
  double SSQBEST = 0;
};

// The exponent polynomial a0 + a1 t + a2 t^2 of power npow at time t,
// bracketed as the model writes it for each power; every evaluation of the
// model (the search, the refinement and the walk) takes it from here.
inline double lambda(int npow, double a0, double a1, double a2, double t) {
  switch (npow) {
    case 0: return a0;
    case 1: return a1 * t + a0;
    default: return (a1 * t + a0) + a2 * t * t;
  }
}

// The envelope exp(-lambda(t) t) of a component.
inline double envelope(int npow, double a0, double a1, double a2, double t) {
  return std::exp(-(lambda(npow, a0, a1, a2, t) * t));
}

// The same for component i of the exponent coefficients ec.
inline double lambda(const ExpCoefs& ec, int npow, int i, double t) {
  return lambda(npow, ec(i, 0), ec(i, 1), ec(i, 2), t);
}
inline double envelope(const ExpCoefs& ec, int npow, int i, double t) {
  return std::exp(-(lambda(ec, npow, i, t) * t));
}

// Harmonic k of a period of angular frequency omega at time t: the cosine and
// sine that a component's harmonic basis functions take.
struct Harmonic {
  double cos, sin;
};
inline Harmonic harmonic(double omega, int k, double t) {
  const double w = k * omega;
  return {std::cos(w * t), std::sin(w * t)};
}

// The value of a harmonic basis function at a point: its cosine or sine times
// the component's envelope. The walk of the kept model multiplies in another
// order, (envelope times coefficient) times cosine, kept for its digits
// (MODEL::walkParts in model/Evaluation.h).
inline double harmonicBasis(double trig, double env) { return trig * env; }

// Numbers the linear unknowns (IPOS) of the model shape NEXP, NHC, NHARM as
// UnknownLayout does.
void numberUnknowns(INPOUTP::Config& cfg);

// 11 to the power NECOEF: the candidates of one pass.
long candidatesPerPass(const INPOUTP::Config& cfg);

// The search threshold on the finest step: 1e-10 as a single-precision value.
constexpr double STEPMIN = static_cast<double>(1e-10f);

// With the refined fit the grid only has to bring each coefficient close to
// the optimum: the refinement converges from there in a few steps, and the
// passes below this fraction of the first step would only repeat its work
// (each costs a whole pass of candidates, the refinement a few fits).
constexpr double REFINE_STEP_FRACTION = 1e-3;

// Candidate n of a pass: its base-11 digits, the first coefficient's digit
// least significant, set ECOEF(i, p) = digit * CURSTEP(i, p) + CURLO(i, p).
void setCandidate(const INPOUTP::Config& cfg, long n, const ExpCoefs& curlo, const ExpCoefs& curstep, ExpCoefs& ecoef);

// The component constants from the solution of the normal equations, by
// unknown number (sol[m - 1] is unknown m), into C: the amplitude of each
// component and its harmonic pairs. With NPOW = 0 a component with a negative
// amplitude is left out, its harmonics with it.
void constantsFromSolution(const INPOUTP::Config& cfg, const double* sol, ConstArray<double>& C);

}  // namespace MODEL

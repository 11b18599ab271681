// The one evaluation of the model: its terms in the order the fit adds them,
// the value of each term's basis at a time point, and the two sums made of
// them. The component fit, the fast search, the fit doubts and the result
// walk all evaluate the model through here. Everything is inline: the search
// calls it for every candidate.
//
// Two orders of operations, each kept for the bits of what it gives:
// - the fit's order (fittedValue): from 0, constant times basis value, the
//   basis value being the cosine or sine times the envelope; the component
//   fit, the fast search and the refinement sum the model so;
// - the walk's order (walkParts): the main and the seasonal component
//   apart, each from 0, a harmonic term as (envelope times constant) times
//   its cosine or sine; the result files have always been written so.
#pragma once

#include "base/Limits.h"
#include "model/Config.h"
#include "model/Model.h"

namespace MODEL {

// A term of the model: basis r of component i (as UnknownLayout numbers the
// bases), whose constant is C(i, j, c, k), with j = 0 and c = k = 1 for the
// amplitude, and whose linear unknown is `unknown`.
struct Term {
  int i, j, c, k;
  int r;
  int unknown;
};

// Visits the terms in the fit's order: the amplitudes of all components, then
// per component, harmonic component and harmonic the cosine, then the sine.
// That is the ascending order of their unknowns.
template <class Visit>
inline void forEachTerm(const UnknownLayout& layout, Visit&& visit) {
  for (int i = 1; i <= layout.nexp; ++i) visit(Term{i, 0, 1, 1, 0, layout.number(i, 0)});
  for (int i = 1; i <= layout.nexp; ++i)
    for (int j = 1; j <= layout.nhc; ++j)
      for (int k = 1; k <= layout.nharm; ++k)
        for (int c = 1; c <= 2; ++c) {
          const int r = layout.basis(j, c, k);
          visit(Term{i, j, c, k, r, layout.number(i, r)});
        }
}

// The constant of a term.
inline double constantOf(const ConstArray<double>& C, const Term& term) { return C(term.i, term.j, term.c, term.k); }

// What the bases are made of at one time point: each component's envelope,
// and each harmonic's cosine and sine, which all components share. Only the
// entries of the model's shape are set.
struct PointValues {
  double env[LIMITS::MAXEXP + 1];
  Harmonic trig[LIMITS::MAXHC + 1][LIMITS::MAXHARM + 1];
};

inline void pointValues(const INPOUTP::Config& cfg, const ExpCoefs& ec, double t, PointValues& out) {
  for (int i = 1; i <= cfg.NEXP; ++i) out.env[i] = envelope(ec, cfg.NPOW, i, t);
  for (int j = 1; j <= cfg.NHC; ++j)
    for (int k = 1; k <= cfg.NHARM; ++k) out.trig[j][k] = harmonic(cfg.OMEGA(j), k, t);
}

// The cosine (c = 1) or sine (c = 2) of a harmonic term.
inline double trigOf(const PointValues& v, const Term& term) {
  const Harmonic& h = v.trig[term.j][term.k];
  return term.c == 1 ? h.cos : h.sin;
}

// The value of a term's basis function at the point.
inline double basisValue(const PointValues& v, const Term& term) {
  return term.r == 0 ? v.env[term.i] : harmonicBasis(trigOf(v, term), v.env[term.i]);
}

// The fitted value at one point, in the fit's order: from 0, each term's
// constant times its basis value, added in forEachTerm's order. constant(term)
// and basis(term) give them from wherever the caller holds them. A sum over
// basis columns that adds the terms in this order to every point (the fast
// search's) gives the same bits.
template <class Constant, class Basis>
inline double fittedValue(const UnknownLayout& layout, Constant&& constant, Basis&& basis) {
  double fit = 0;
  forEachTerm(layout, [&](const Term& term) { fit += constant(term) * basis(term); });
  return fit;
}

// The main and the seasonal component of the model at a point.
struct ModelParts {
  double main = 0, seasonal = 0;
};

// The parts in the walk's order: the main component from 0 over the
// amplitudes times their envelopes, the seasonal one from 0 over the harmonic
// terms, each (envelope times constant) times its cosine or sine, both in
// forEachTerm's order.
inline ModelParts walkParts(const UnknownLayout& layout, const ConstArray<double>& C, const PointValues& v) {
  ModelParts parts;
  forEachTerm(layout, [&](const Term& term) {
    if (term.r == 0)
      parts.main += constantOf(C, term) * v.env[term.i];
    else
      parts.seasonal += v.env[term.i] * constantOf(C, term) * trigOf(v, term);
  });
  return parts;
}

// walkParts' terms with their constants in its order, listed once for a walk
// over many points with one model (INPOUTP::componentsAtSteps), whose sums
// are then the same products added in the same order.
struct WalkTerms {
  struct Amplitude {
    int i;
    double c;
  };
  struct Seasonal {
    int i;
    int r;  // its basis, 1 + the place of its cosine or sine among a point's
    double c;
  };
  int amplitudes = 0, seasonals = 0;
  Amplitude amplitude[LIMITS::MAXEXP];
  Seasonal seasonal[LIMITS::MAXEXP * LIMITS::MAXHC * LIMITS::MAXHARM * 2];
};

inline WalkTerms walkTerms(const UnknownLayout& layout, const ConstArray<double>& C) {
  WalkTerms terms;
  forEachTerm(layout, [&](const Term& term) {
    if (term.r == 0)
      terms.amplitude[terms.amplitudes++] = {term.i, constantOf(C, term)};
    else
      terms.seasonal[terms.seasonals++] = {term.i, term.r, constantOf(C, term)};
  });
  return terms;
}

}  // namespace MODEL

// The refined fit: bounded nonlinear least squares of the whole model, started
// from the grid optimum, with standard errors of every free parameter.
#pragma once

#include <string>
#include <vector>

#include "model/Model.h"
#include "model/PointTrig.h"

namespace refine {

// One series and the model shape, in plain values. Exponent coefficients are
// in search order (component i outer, power p inner); the linear unknowns in
// the program's numbering: the NEXP amplitudes, then per component i,
// harmonic component j and harmonic k (innermost) the cosine, then the sine.
struct RefineProblem {
  int nexp = 1, npow = 0, nhc = 0, nharm = 0;
  std::vector<double> omega;          // angular frequency per harmonic component
  std::vector<double> lo, hi, start;  // per exponent coefficient: range and grid optimum
  std::vector<double> startConsts;    // linear unknowns of the grid optimum
  std::vector<double> t, y;           // the points
  double gridSsq = 0;                 // residual sum of squares of the grid optimum
  // The harmonics at the points when already computed; taken only where it
  // holds these harmonics at these times.
  const MODEL::PointTrig* trig = nullptr;
};

struct RefineResult {
  bool refined = false;               // false: the grid result is kept
  std::vector<double> coefs, consts;  // the model kept, numbered as in the problem
  double ssq = 0;
  std::vector<double> coefErr, constErr;  // standard errors, nan where undefined or fixed
  // Covariance of all parameters (exponent coefficients, then linear unknowns),
  // row-major; nan in the rows and columns of fixed parameters.
  std::vector<double> covariance;
  std::vector<std::string> notes;  // protocol lines: what was fixed, dropped or kept
  int points = 0, parameters = 0;  // n and the free parameters p
  double sigma = 0, r2 = 0, aic = 0, bic = 0;
};

// The numbering of the problem's linear unknowns; their index in the vectors
// here is the unknown's number less one.
inline MODEL::UnknownLayout unknownLayout(const RefineProblem& pr) { return {pr.nexp, pr.nhc, pr.nharm}; }
int exponentCount(const RefineProblem& pr);  // NEXP * (NPOW + 1)
int unknownCount(const RefineProblem& pr);   // NEXP * (2 * NHC * NHARM + 1)
// Index of the cosine (c = 1) or sine (c = 2) unknown of component i,
// harmonic component j, harmonic k (all from 1) among the linear unknowns.
int harmonicIndex(const RefineProblem& pr, int i, int j, int c, int k);

// The model's values at the points, the terms summed as the component fit
// sums them; nan throughout when any is not finite.
std::vector<double> modelValues(const RefineProblem& pr, const std::vector<double>& coefs,
                                const std::vector<double>& consts);

// Residual sum of squares of a model, the terms summed as the component fit
// sums them.
double modelSsq(const RefineProblem& pr, const std::vector<double>& coefs, const std::vector<double>& consts);

// The linear unknowns that fit the points best for fixed exponent
// coefficients (QR with column pivoting; unknowns beyond the rank are 0).
std::vector<double> linearFit(const RefineProblem& pr, const std::vector<double>& coefs);

// A result of the values scaled by 2^-exponent put back in the units of the
// values: the linear unknowns, their errors and covariances, ssq, sigma, aic
// and bic. Exponent coefficients and r2 do not depend on the scale.
void unscaleResult(RefineResult& res, int exponent);

// The largest relative rise of the sum of squares that rounding explains. A
// sum of at most 3000 squares, each with its rounding, moves by some 1e-12 of
// itself, and the refinement stops within 1e-12 of the coefficients' size,
// which changes the sum at the optimum by far less; a rise by more than
// 1e-6 is a refinement that went astray.
constexpr double ROUNDING_RISE = 1e-6;

// The protocol note when the refinement would raise the sum of squares from
// startSsq to ssq: a rise by rounding, or one beyond ROUNDING_RISE, which is
// named a divergence.
std::string riseNote(double startSsq, double ssq);

// work: areas passed on from the last series of the thread, or none.
struct RefineWork;
RefineResult refineFit(const RefineProblem& pr, RefineWork* work = nullptr);

}  // namespace refine

// Approximate residual sums of squares of every candidate of a pass of
// constant exponent coefficients, for the refined fit's grid, which only has
// to find the candidate that the fit of each would keep. A candidate's normal
// equations are sums of the squared envelope, or of two envelopes' product,
// times products of the harmonic factors, which do not depend on the
// candidate and are tabulated once per series; its sum of squares is the
// quadratic form of its constants, without a pass over the residuals. Each
// sum comes with a margin that holds the rounding of both its own arithmetic
// and that of the candidate's exact fit, so that the candidates that can
// still be the best are known and only those need the exact fit.
#pragma once

#include <vector>

namespace PROCS::FAST {

struct ScreenedSum {
  double ssq = 0;       // the approximate sum of squares
  double margin = 0;    // the exact fit's sum lies within ssq +- margin
  bool unsure = false;  // no margin holds (a system near singular, an amplitude near 0, overflow): fit it
};

class Screening {
 public:
  // Whether the tables of a series of this shape are small enough to keep.
  static bool worthwhile(int nexp, int nb, int ndata);

  // The tables of a series: nb bases per component (the envelope, then
  // cosines and sines), trig[n*ldTrig + r] the cosine or sine of basis
  // r >= 1 at point n, t and y the points.
  void takeSeries(int nexp, int nb, int ndata, const double* trig, int ldTrig, const double* t, const double* y);

  // The sums of the 11^nexp candidates of a pass, numbered as the search
  // numbers them (component 1's digit least significant): values[(i-1)*11 + d]
  // the coefficient of component i at digit d, steps[i-1] the step between
  // its digits. `amplitudeRule`: a component with a negative amplitude drops
  // out with its harmonics, as the search's fit has it.
  void screen(const double* values, const double* steps, bool amplitudeRule, std::vector<ScreenedSum>& out);

 private:
  int nexp_ = 0, nb_ = 0, nbp_ = 0, nq_ = 0, nqp_ = 0, nd_ = 0;
  double yy_ = 0;
  std::vector<double> t_;
  std::vector<double> gram_;   // gram[n*nqp + q]: the product of the factors of pair q of bases
  std::vector<double> gramTrig_;   // the factors gram was made of, as takeSeries had them
  int gramNb_ = -1, gramLd_ = -1;  // and their shape; -1: no gram
  std::vector<double> yTrig_;  // yTrig[n*nbp + r]: y times the factor of basis r
  // Pass tables.
  std::vector<double> env_, env2_;          // envelopes and their squares: by point, 12 digits a row
  std::vector<double> diag_, rhs_, cross_;  // sums: one component's block, right-hand side, two components' block
  std::vector<double> lanes_;               // the work areas of the candidates screened side by side
  std::vector<double> first_, factor_;      // by point: one component's first envelope and that of one step

  void envelopes(const double* values, const double* steps);
};

}  // namespace PROCS::FAST

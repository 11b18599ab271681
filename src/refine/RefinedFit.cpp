// The refined fit of a series of the run, between its search and its result walk.
#include "refine/RefinedFit.h"

#include <algorithm>
#include <cmath>

#include "base/Formats.h"
#include "refine/CoefficientTable.h"
#include "refine/PowerOfTwo.h"
#include "refine/RefineWork.h"

namespace refine {

// Fits a series in values scaled by a power of two and hands the results back in the series' own
// units. searchAndRefine scales the values in place, runs the grid search, passes its candidate to
// refineSeries, then restores the values. refineSeries fills a problem from the candidate, solves
// it, unscales the outcome and builds the model and table rows from it. Problem and saved values
// live in work areas that the next series reuses.
RefineProblem problemOf(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found) {
  RefineProblem pr;
  fillProblem(cfg, s, found, pr);
  return pr;
}

void fillProblem(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found,
                 RefineProblem& pr) {
  pr.nexp = cfg.NEXP;
  pr.npow = cfg.NPOW;
  pr.nhc = cfg.NHC;
  pr.nharm = cfg.NHARM;
  const std::size_t ncoef = std::size_t(cfg.NEXP) * std::size_t(cfg.NPOW + 1);
  // Clearing keeps the capacity, so the reserves below allocate only when a problem outgrows the
  // earlier ones.
  for (std::vector<double>* v : {&pr.omega, &pr.lo, &pr.hi, &pr.start}) v->clear();
  pr.omega.reserve(std::size_t(cfg.NHC));
  pr.lo.reserve(ncoef);
  pr.hi.reserve(ncoef);
  pr.start.reserve(ncoef);
  for (int j = 1; j <= cfg.NHC; ++j) pr.omega.push_back(cfg.OMEGA(j));
  // The order is i outside, p inside: with NEXP 2 and NPOW 1 it is (1,0), (1,1), (2,0), (2,1).
  // refineSeries reads res.coefs back in this same order.
  for (int i = 1; i <= cfg.NEXP; ++i)
    for (int p = 0; p <= cfg.NPOW; ++p) {
      pr.lo.push_back(cfg.ECLO(i, p));
      pr.hi.push_back(cfg.ECHI(i, p));
      pr.start.push_back(found.ECBEST(i, p));
    }
  // The sizes must be set by now, since unknownCount and harmonicIndex work from pr. The first
  // NEXP places take the constants.
  pr.startConsts.assign(std::size_t(unknownCount(pr)), 0.0);
  for (int i = 1; i <= cfg.NEXP; ++i) {
    pr.startConsts[std::size_t(i - 1)] = found.CBEST(i, 0, 1, 1);
    for (int j = 1; j <= cfg.NHC; ++j)
      for (int k = 1; k <= cfg.NHARM; ++k)
        for (int c = 1; c <= 2; ++c)
          pr.startConsts[std::size_t(harmonicIndex(pr, i, j, c, k))] = found.CBEST(i, j, c, k);
  }
  pr.t.clear();
  pr.y.clear();
  if (s.NDATA > 0) {
    pr.t.assign(&s.TDATA(1), &s.TDATA(1) + s.NDATA);
    pr.y.assign(&s.YDATA(1), &s.YDATA(1) + s.NDATA);
  }
  pr.gridSsq = found.SSQBEST;
  // Only a pointer is kept, so the series must outlive every use of the problem, also of one
  // returned by problemOf.
  pr.trig = &s.trig;
}

int valueExponentOf(const INPOUTP::Series& s) {
  double largest = 0;
  for (int n = 1; n <= s.NDATA; ++n)
    if (std::isfinite(s.YDATA(n))) largest = std::max(largest, std::fabs(s.YDATA(n)));
  // Without a finite nonzero value there is nothing to scale by, and 0 leaves the values
  // unchanged.
  if (!(largest > 0)) return 0;
  int e = 0;
  // frexp gives a fraction in [0.5, 1): 6 is 0.75 * 2^3, so e is 3, while 8 is 0.5 * 2^4, so e is
  // 4.
  std::frexp(largest, &e);
  return e;
}

void unscaleModel(MODEL::KeptModel& m, int exponent) {
  scaleByPowerOfTwo(m.CBEST.data(), m.CBEST.count, exponent);
  // A sum of squares takes the factor twice: with exponent 3 the coefficients grow by 8 and this
  // by 64. ECBEST does not depend on the scale of the values.
  m.SSQBEST = scaledByPowerOfTwo(m.SSQBEST, 2 * exponent);
}

MODEL::KeptModel unscaledModel(MODEL::KeptModel m, int exponent) {
  unscaleModel(m, exponent);
  return m;
}

SeriesRefinement refineSeries(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found,
                              std::string_view name, int valueExponent, coeftable::TQuantiles* quantiles,
                              RefineWork* work) {
  RefineProblem ownProblem;
  RefineProblem& pr = work ? work->problem : ownProblem;
  fillProblem(cfg, s, found, pr);
  RefineResult res = refineFit(pr, work);
  // Only the scaled covariance serves: unscaleResult leaves it out.
  std::vector<double> scaledCovariance = std::move(res.covariance);
  // A moved-from vector has unspecified contents; this makes it surely empty.
  res.covariance.clear();
  unscaleResult(res, valueExponent);
  // The rows below are built from pr and res together, so the grid's sum must be in the same units
  // as the unscaled result.
  pr.gridSsq = scaledByPowerOfTwo(pr.gridSsq, 2 * valueExponent);
  SeriesRefinement out;
  // Starts from the search's model, which stays the answer when the refinement is not kept.
  out.model = unscaledModel(found, valueExponent);
  if (res.refined) {
    MODEL::KeptModel& m = out.model;
    std::size_t q = 0;
    for (int i = 1; i <= cfg.NEXP; ++i)
      for (int p = 0; p <= cfg.NPOW; ++p) m.ECBEST(i, p) = res.coefs[q++];
    for (int i = 1; i <= cfg.NEXP; ++i) {
      m.CBEST(i, 0, 1, 1) = res.consts[std::size_t(i - 1)];
      for (int j = 1; j <= cfg.NHC; ++j)
        for (int k = 1; k <= cfg.NHARM; ++k)
          for (int c = 1; c <= 2; ++c) m.CBEST(i, j, c, k) = res.consts[std::size_t(harmonicIndex(pr, i, j, c, k))];
    }
    m.SSQBEST = res.ssq;
  }
  for (const auto& note : res.notes) {
    std::string line = formats::refinedFitNotePrefix(name);
    line += note;
    out.notes.push_back(std::move(line));
  }
  out.residualDof = res.points - res.parameters;
  out.tQuantile = quantiles ? quantiles->at975(out.residualDof) : coeftable::tQuantile975(out.residualDof);
  out.coefRows = coeftable::coefficientRows(name, pr, res, out.tQuantile);
  out.fitRow = coeftable::fitRow(name, pr, res);
  out.coefErr = res.coefErr;
  out.constErr = res.constErr;
  out.covariance = std::move(scaledCovariance);
  out.valueExponent = valueExponent;
  return out;
}

RefinedSearch searchAndRefine(const INPOUTP::Config& cfg, INPOUTP::Series& s, const PROCS::SearchOptions& options,
                              std::string_view name) {
  const int e = valueExponentOf(s);
  // A copy, not a scaling back: values far below the largest may not survive the scaling.
  std::vector<double>& values = s.refineWork->values;
  values.assign(&s.YDATA(1), &s.YDATA(1) + s.NDATA);
  if (s.NDATA > 0) scaleByPowerOfTwo(&s.YDATA(1), std::size_t(s.NDATA), -e);
  RefinedSearch out;
  out.found = PROCS::OPTIMIZE(cfg, s, options);
  if (out.found.IFOUND)
    out.refinement = refineSeries(cfg, s, out.found, name, e, &s.quantiles.get(), &s.refineWork.get());
  std::copy(values.begin(), values.end(), &s.YDATA(1));
  // Must follow refineSeries, which expects the scaled candidate and unscales a copy of its own;
  // done earlier, the exponent would count twice.
  unscaleModel(out.found, e);
  return out;
}

std::string coefficientsPath(const INPOUTP::Config& cfg) {
  // No separator is put between the two, so OUTDIR must end in its own slash to name a directory.
  return std::string(cfg.OUTDIR.trimmed()) + std::string(formats::COEFFICIENTS_FILE);
}

std::string fitPath(const INPOUTP::Config& cfg) {
  return std::string(cfg.OUTDIR.trimmed()) + std::string(formats::FIT_FILE);
}

}  // namespace refine

// The refined fit of a series of the run: its problem taken from the grid
// search's result, the refined model put back for the result walk, and what
// it adds to the protocol, Coefficients.csv and Fit.csv.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"
#include "refine/Refine.h"
#include "search/Procs.h"

namespace refine {

// The refinement problem of a searched series: the search ranges, the kept
// candidate of its search as the start, its points.
RefineProblem problemOf(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found);
// The same into pr, whose vectors keep their room from an earlier series.
void fillProblem(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found,
                 RefineProblem& pr);

// What the refinement of a series gives: the model to walk, and what it adds
// to the run's files.
struct SeriesRefinement {
  MODEL::KeptModel model;             // the refined model where it is kept, else the search's
  std::vector<std::string> notes;     // protocol lines, each naming the series
  std::vector<std::string> coefRows;  // of Coefficients.csv, without line feeds
  std::string fitRow;                 // of Fit.csv
  // The standard errors, numbered as in the problem (nan where undefined),
  // for callers that want the numbers rather than the rows.
  std::vector<double> coefErr, constErr;
  // The covariance of all parameters as RefineResult has it, but for the
  // values scaled by 2^-valueExponent, as the refinement found it (the units
  // of the values may not hold the squares of their linear unknowns), and
  // the fit's residual degrees of freedom (points less free parameters).
  std::vector<double> covariance;
  int valueExponent = 0;
  int residualDof = 0;
  double tQuantile = 0;  // coeftable::tQuantile975(residualDof)
};

// Refines the kept candidate of a searched series (one the search found).
// With a valueExponent, the series' values and the candidate are those of
// the values scaled by 2^-valueExponent; what it returns is in the units of
// the values.
SeriesRefinement refineSeries(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found,
                              std::string_view name, int valueExponent = 0, coeftable::TQuantiles* quantiles = nullptr,
                              RefineWork* work = nullptr);

// The exponent e of the largest finite magnitude m of the series' values, m in
// [2^(e-1), 2^e); 0 without a finite nonzero value: the values scaled by
// 2^-e are those the search and the refinement of a refined run work on.
int valueExponentOf(const INPOUTP::Series& s);
// A kept model of the values scaled by 2^-exponent in the units of the
// values (exact; a negative exponent scales a model the other way).
MODEL::KeptModel unscaledModel(MODEL::KeptModel m, int exponent);
void unscaleModel(MODEL::KeptModel& m, int exponent);  // the same in place

// The search and the refinement of a refined run. Both work on the values
// scaled by the power of two that brings the largest magnitude into [0.5, 1):
// exact for every value, so that the sums of squares neither overflow nor
// underflow, and the solver meets every series at the same scale, which its
// own fixed thresholds would otherwise judge differently. The series' values
// are as they were on return, and every result in their units.
struct RefinedSearch {
  PROCS::SearchResult found;    // the grid's result
  SeriesRefinement refinement;  // when the grid found a candidate
};
RefinedSearch searchAndRefine(const INPOUTP::Config& cfg, INPOUTP::Series& s, const PROCS::SearchOptions& options,
                              std::string_view name);

// The two tables under the output prefix.
std::string coefficientsPath(const INPOUTP::Config& cfg);
std::string fitPath(const INPOUTP::Config& cfg);

}  // namespace refine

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

namespace refine {

// The refinement problem of a searched series: the search ranges, the kept
// candidate of its search as the start, its points.
RefineProblem problemOf(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found);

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
};

// Refines the kept candidate of a searched series (one the search found).
SeriesRefinement refineSeries(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& found,
                              std::string_view name);

// The two tables under the output prefix.
std::string coefficientsPath(const INPOUTP::Config& cfg);
std::string fitPath(const INPOUTP::Config& cfg);

}  // namespace refine

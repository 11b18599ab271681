// The calendar walk of a fitted series: the main and the seasonal component
// at every step of its years, and the point on each step with its residue.
#pragma once

#include <cstdint>

#include "base/Arrays.h"
#include "base/Limits.h"
#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"
#include "output/StepTable.h"

namespace INPOUTP {

// The matching tolerance of the result walk: 1e-5 as a single-precision value.
constexpr double MATCH_TOL = static_cast<double>(1e-5f);

// The calendar walk of a series with its kept model. Only what is read is
// set: the steps 1..NSTEPS and the residues of the points 1..NDATA.
struct ResultWalk {
  double DT = 0;                                     // step length in years (single-precision 1/365.25, 1/12, or 1)
  std::int32_t NSTEPS = 0;                           // steps of the walk, the rows of the result file
  FArray<double, Dim{1, LIMITS::MAXSTEPS}> MAINC;    // main component at each step
  FArray<double, Dim{1, LIMITS::MAXSTEPS}> SEASC;    // seasonal component at each step
  FArray<double, Dim{1, LIMITS::MAXDATA}> RESD;      // relative residue of each point
  FArray<std::int32_t, Dim{1, LIMITS::MAXSTEPS}> STEPPOINT;  // point on each step, 0 for none
};

// The step length of the walk in years: single-precision 1/365.25, 1/12, or 1.
double stepLength(Resolution res);

// Main and seasonal component of the kept model at time t, as the walk has
// them at its steps; a caller's evaluation at other times takes them from here.
void evaluateModel(const Config& cfg, const MODEL::KeptModel& model, double t, double& mainc, double& seasc);

// Walks the steps of the years FIRSTYR..LASTYR with the model: DT, NSTEPS,
// MAINC and SEASC of every step, the point on each step (STEPPOINT: the last
// point whose time is within MATCH_TOL of the step's), and the residue of
// each point so matched, relative to the main component (RESD; 0 for points
// on no step).
ResultWalk resultWalk(const Config& cfg, const Series& s, const MODEL::KeptModel& model);
// The same from the table of the series' steps with the model's exponent coefficients.
ResultWalk resultWalk(const Config& cfg, const Series& s, const MODEL::KeptModel& model, const StepTable& table);

}  // namespace INPOUTP

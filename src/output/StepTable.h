// What the walk's steps are made of for one series and one set of exponent
// coefficients: the time of every step, each component's envelope and each
// harmonic's cosine and sine there. The result walk and the delta method's
// moved walks read them from here, so each is evaluated once a series.
#pragma once

#include <cstddef>
#include <memory>

#include "model/Config.h"
#include "model/Evaluation.h"
#include "model/Model.h"
#include "model/Series.h"

namespace INPOUTP {

struct StepTable {
  double DT = 0;          // step length in years
  std::size_t steps = 0;  // steps of the walk
  std::size_t bases = 0;  // harmonic bases of a component, 2 * NHC * NHARM
  // Each written once, so not zeroed first.
  std::unique_ptr<double[]> times;     // of step k, from 0
  std::unique_ptr<double[]> envelope;  // component outer, step inner
  std::unique_ptr<double[]> trig;      // harmonic basis (as UnknownLayout numbers them) outer, step inner

  // Component i's envelopes and basis r's cosines or sines at the steps.
  const double* envelopeOf(int i) const { return envelope.get() + std::size_t(i - 1) * steps; }
  const double* trigOf(int r) const { return trig.get() + std::size_t(r - 1) * steps; }
};

// The table of the series' walk with exponent coefficients `ec`: each value
// the same expression as MODEL::pointValues, so the same bits.
StepTable stepTable(const Config& cfg, const Series& s, const MODEL::ExpCoefs& ec);

// The main and the seasonal component at every step of the table (into
// main[k] and seasonal[k], k from 0), each step's sums those of
// MODEL::walkParts: the same products added in the same order, term by term
// over all steps. With `movedEnvelope`, component `moved` takes its
// envelope at step k from movedEnvelope[k] instead of the table.
void componentsAtSteps(const MODEL::WalkTerms& terms, const StepTable& table, double* main, double* seasonal,
                       int moved = 0, const double* movedEnvelope = nullptr);

}  // namespace INPOUTP

// What the walk's steps are made of for one series and one set of exponent
// coefficients: the time of every step, each component's envelope and each
// harmonic's cosine and sine there. The result walk and the delta method's
// moved walks read them from here, so each is evaluated once a series.
#pragma once

#include <cstddef>
#include <vector>

#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"

namespace INPOUTP {

struct StepTable {
  double DT = 0;           // step length in years
  std::size_t steps = 0;   // steps of the walk
  std::size_t bases = 0;   // harmonic bases of a component, 2 * NHC * NHARM
  std::vector<double> times;     // of step k, from 0
  std::vector<double> envelope;  // component outer, step inner
  std::vector<double> trig;      // step outer, the harmonic bases as UnknownLayout numbers them (r - 1) inner

  double env(int i, std::size_t k) const { return envelope[std::size_t(i - 1) * steps + k]; }
  // The cosines and sines of step k, basis r at [r - 1].
  const double* trigAt(std::size_t k) const { return trig.data() + k * bases; }
};

// The table of the series' walk with exponent coefficients `ec`: each value
// the same expression as MODEL::pointValues, so the same bits.
StepTable stepTable(const Config& cfg, const Series& s, const MODEL::ExpCoefs& ec);

}  // namespace INPOUTP

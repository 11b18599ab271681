// The envelopes and harmonics of a walk's steps.
#include "output/StepTable.h"

#include <algorithm>

#include "model/Calendar.h"
#include "output/ResultWalk.h"

namespace INPOUTP {

StepTable stepTable(const Config& cfg, const Series& s, const MODEL::ExpCoefs& ec) {
  const Resolution res = cfg.resolution();
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(cfg);
  StepTable t;
  t.DT = stepLength(res);
  t.steps = std::size_t(std::max(0LL, walkSteps(res, s.FIRSTYR, s.LASTYR)));
  t.bases = std::size_t(layout.harmonicsPerComponent());
  t.times.resize(t.steps);
  DateWalk date(res, s.FIRSTYR);
  for (std::size_t k = 0; k < t.steps; ++k, date.next()) t.times[k] = date.time(s.FIRSTYR);

  t.envelope.resize(std::size_t(cfg.NEXP) * t.steps);
  for (int i = 1; i <= cfg.NEXP; ++i) {
    double* env = t.envelope.data() + std::size_t(i - 1) * t.steps;
    for (std::size_t k = 0; k < t.steps; ++k) env[k] = MODEL::envelope(ec, cfg.NPOW, i, t.times[k]);
  }
  t.trig.resize(t.bases * t.steps);
  for (int j = 1; j <= cfg.NHC; ++j)
    for (int h = 1; h <= cfg.NHARM; ++h) {
      const std::size_t cosine = std::size_t(layout.basis(j, 1, h) - 1), sine = std::size_t(layout.basis(j, 2, h) - 1);
      const double omega = cfg.OMEGA(j);
      for (std::size_t k = 0; k < t.steps; ++k) {
        const MODEL::Harmonic v = MODEL::harmonic(omega, h, t.times[k]);
        t.trig[k * t.bases + cosine] = v.cos;
        t.trig[k * t.bases + sine] = v.sin;
      }
    }
  return t;
}

}  // namespace INPOUTP

// The envelopes and harmonics of a walk's steps.
#include "output/StepTable.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "model/Calendar.h"
#include "output/ResultWalk.h"

namespace INPOUTP {

namespace {

constexpr std::size_t NO_POINT = std::size_t(-1);

bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// For each step, the point of the series' harmonic table at the very same
// time, or NO_POINT; empty when the table is not the series'. Steps and
// points both run forward in time, so one pass pairs them; points out of
// order only cost pairs missed, each then computed anew.
std::vector<std::size_t> pointsAtSteps(const Config& cfg, const Series& s, const StepTable& t) {
  const MODEL::PointTrig& known = s.trig;
  const std::size_t n = std::size_t(std::max(0, s.NDATA));
  if (t.steps == 0 || n == 0 || !known.holds(cfg.NHC, cfg.NHARM, &cfg.OMEGA(1), &s.TDATA(1), n)) return {};
  std::vector<std::size_t> point(t.steps, NO_POINT);
  std::size_t p = 0;
  for (std::size_t k = 0; k < t.steps; ++k) {
    while (p < n && known.times[p] < t.times[k]) ++p;
    if (p < n && sameBits(known.times[p], t.times[k])) point[k] = p;
  }
  return point;
}

// MODEL::envelope at each of n times, its degree taken out of the loop.
void envelopesAt(int npow, double a0, double a1, double a2, const double* times, std::size_t n, double* env) {
  const auto fill = [&](auto degree) {
    for (std::size_t k = 0; k < n; ++k) env[k] = MODEL::envelope(degree(), a0, a1, a2, times[k]);
  };
  switch (npow) {
    case 0: return fill([] { return 0; });
    case 1: return fill([] { return 1; });
    default: return fill([] { return 2; });
  }
}

// When the steps are a run of the series' points, each at the very same
// time (a series with a point on every step), the table's harmonics are a
// run of each of its columns: copied whole. False, and nothing copied, if not.
bool copyTrigRun(const Config& cfg, const Series& s, StepTable& t) {
  const MODEL::PointTrig& known = s.trig;
  const std::size_t n = std::size_t(std::max(0, s.NDATA));
  if (t.steps == 0 || t.steps > n || !known.holds(cfg.NHC, cfg.NHARM, &cfg.OMEGA(1), &s.TDATA(1), n)) return false;
  const double* times = known.times.data();
  std::size_t first = 0;
  while (first < n && times[first] < t.times[0]) ++first;
  if (first > n - t.steps) return false;
  for (std::size_t k = 0; k < t.steps; ++k)
    if (!sameBits(times[first + k], t.times[k])) return false;
  for (std::size_t r = 1; r <= t.bases; ++r)
    std::copy_n(known.column(int(r)) + first, t.steps, t.trig.get() + (r - 1) * t.steps);
  return true;
}

}  // namespace

StepTable stepTable(const Config& cfg, const Series& s, const MODEL::ExpCoefs& ec) {
  const Resolution res = cfg.resolution();
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(cfg);
  StepTable t;
  t.DT = stepLength(res);
  t.steps = std::size_t(std::max(0LL, walkSteps(res, s.FIRSTYR, s.LASTYR)));
  t.bases = std::size_t(layout.harmonicsPerComponent());
  t.times = std::make_unique_for_overwrite<double[]>(t.steps);
  DateWalk date(res, s.FIRSTYR);
  for (std::size_t k = 0; k < t.steps; ++k, date.next()) t.times[k] = date.time(s.FIRSTYR);

  t.envelope = std::make_unique_for_overwrite<double[]>(std::size_t(cfg.NEXP) * t.steps);
  for (int i = 1; i <= cfg.NEXP; ++i)
    envelopesAt(cfg.NPOW, ec(i, 0), ec(i, 1), ec(i, 2), t.times.get(), t.steps,
                t.envelope.get() + std::size_t(i - 1) * t.steps);
  t.trig = std::make_unique_for_overwrite<double[]>(t.bases * t.steps);
  if (copyTrigRun(cfg, s, t)) return t;
  const std::vector<std::size_t> points = pointsAtSteps(cfg, s, t);
  for (int j = 1; j <= cfg.NHC; ++j)
    for (int h = 1; h <= cfg.NHARM; ++h) {
      const int rc = layout.basis(j, 1, h), rs = layout.basis(j, 2, h);
      double* cosine = t.trig.get() + std::size_t(rc - 1) * t.steps;
      double* sine = t.trig.get() + std::size_t(rs - 1) * t.steps;
      const double* knownCosine = points.empty() ? nullptr : s.trig.column(rc);
      const double* knownSine = points.empty() ? nullptr : s.trig.column(rs);
      for (std::size_t k = 0; k < t.steps; ++k) {
        if (!points.empty() && points[k] != NO_POINT) {
          cosine[k] = knownCosine[points[k]];
          sine[k] = knownSine[points[k]];
          continue;
        }
        const MODEL::Harmonic v = MODEL::harmonic(cfg.OMEGA(j), h, t.times[k]);
        cosine[k] = v.cos;
        sine[k] = v.sin;
      }
    }
  return t;
}

void componentsAtSteps(const MODEL::WalkTerms& terms, const StepTable& t, double* main, double* seasonal, int moved,
                       const double* movedEnvelope) {
  const std::size_t n = t.steps;
  const auto envelopeOf = [&](int i) { return i == moved && movedEnvelope ? movedEnvelope : t.envelopeOf(i); };
  // Each sum from 0, as walkParts has it; the first term's pass starts it.
  for (int q = 0; q < terms.amplitudes; ++q) {
    const double c = terms.amplitude[q].c;
    const double* env = envelopeOf(terms.amplitude[q].i);
    if (q == 0)
      for (std::size_t k = 0; k < n; ++k) main[k] = 0.0 + c * env[k];
    else
      for (std::size_t k = 0; k < n; ++k) main[k] += c * env[k];
  }
  if (terms.amplitudes == 0) std::fill(main, main + n, 0.0);
  for (int q = 0; q < terms.seasonals; ++q) {
    const MODEL::WalkTerms::Seasonal& term = terms.seasonal[q];
    const double* env = envelopeOf(term.i);
    const double* trig = t.trigOf(term.r);
    if (q == 0)
      for (std::size_t k = 0; k < n; ++k) seasonal[k] = 0.0 + env[k] * term.c * trig[k];
    else
      for (std::size_t k = 0; k < n; ++k) seasonal[k] += env[k] * term.c * trig[k];
  }
  if (terms.seasonals == 0) std::fill(seasonal, seasonal + n, 0.0);
}

}  // namespace INPOUTP

// Standard errors and intervals of the statistics of a refined fit by the
// delta method, and the rows of Uncertainty.csv.
#include "output/StatisticsUncertainty.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "base/Names.h"
#include "model/Calendar.h"
#include "output/ResultWriter.h"
#include "refine/CoefficientTable.h"
#include "refine/RefinedFit.h"

namespace uncertainty {

namespace {

using INPOUTP::Config;
using INPOUTP::Series;
using INPOUTP::StatisticsValues;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The step of a central difference relative to the parameter's standard
// error: small against the curvature the statistics show within one error,
// large against rounding (a statistic then moves by some 1e-3 of its own
// error, far above 1e-16 of its value).
constexpr double STEP_PER_ERROR = 1e-3;
constexpr double STEP_PER_SIZE = 1e-8;
// A smooth statistic has the same difference on either side of the estimate
// to some 1e-3 of its curvature over one error; where the two differ, over
// one standard error of the parameter, by more than this share of the
// statistic's error, it jumps or kinks within the steps.
constexpr double KINK_SHARE = 0.1;

// The step of each year's seasonal peak and trough as the statistics find
// them (the first largest and the first smallest ratio of the year).
struct Extremes {
  std::vector<int> peak, trough;
  bool operator==(const Extremes&) const = default;
};

Extremes extremesOf(const Config& cfg, const Series& s, const INPOUTP::ResultWalk& w) {
  Extremes e;
  const formats::Resolution res = cfg.resolution();
  if (cfg.NHC <= 0 || res == formats::Resolution::Annual) return e;
  int offset = 0;
  for (long long year = s.FIRSTYR; year <= s.LASTYR; ++year) {
    const int len = res == formats::Resolution::Monthly ? 12 : INPOUTP::isLeap(year) ? 366 : 365;
    double vmax = -1e10, vmin = 1e10;
    int peak = 0, trough = 0;
    for (int q = 1; q <= len && offset + q <= w.NSTEPS; ++q) {
      const double v = w.SEASC(offset + q) / w.MAINC(offset + q);
      if (v > vmax) vmax = v, peak = q;
      if (v < vmin) vmin = v, trough = q;
    }
    e.peak.push_back(peak);
    e.trough.push_back(trough);
    offset += len;
  }
  return e;
}

// The basis functions of the linear unknowns at the steps of a walk: the
// envelope of each component and the cosine and sine of each harmonic, as
// the walk takes them. The walk is linear in the linear unknowns, so that a
// step in one of them moves the main or the seasonal component by the step
// times its basis function.
class StepBases {
 public:
  StepBases(const Config& cfg, const Series& s, const MODEL::KeptModel& model, int steps)
      : cfg_(cfg), layout_(MODEL::unknownLayout(cfg)), steps_(steps) {
    envelope_.resize(std::size_t(cfg.NEXP) * std::size_t(steps));
    trig_.resize(std::size_t(layout_.harmonicsPerComponent()) * std::size_t(steps));
    INPOUTP::DateWalk date(cfg.resolution(), s.FIRSTYR);
    for (int k = 0; k < steps; ++k, date.next()) {
      const double t = date.time(s.FIRSTYR);
      for (int i = 1; i <= cfg.NEXP; ++i) envelope_[at(i - 1, k)] = MODEL::envelope(model.ECBEST, cfg.NPOW, i, t);
      for (int j = 1; j <= cfg.NHC; ++j)
        for (int h = 1; h <= cfg.NHARM; ++h) {
          const MODEL::Harmonic trig = MODEL::harmonic(cfg.OMEGA(j), h, t);
          trig_[at(layout_.basis(j, 1, h) - 1, k)] = trig.cos;
          trig_[at(layout_.basis(j, 2, h) - 1, k)] = trig.sin;
        }
    }
  }

  // The walk `base` with linear unknown m (from 1) moved by `delta`, into
  // `out`, a copy of `base` but for the main and seasonal components.
  void shift(const INPOUTP::ResultWalk& base, int m, double delta, INPOUTP::ResultWalk& out) const {
    const int i = layout_.owner(m);
    const bool amplitude = m <= cfg_.NEXP;
    const int r = amplitude ? 0 : m - cfg_.NEXP - (i - 1) * layout_.harmonicsPerComponent();
    for (int k = 0; k < steps_; ++k) {
      const double basis = amplitude ? envelope_[at(i - 1, k)] : envelope_[at(i - 1, k)] * trig_[at(r - 1, k)];
      out.MAINC(k + 1) = amplitude ? base.MAINC(k + 1) + delta * basis : base.MAINC(k + 1);
      out.SEASC(k + 1) = amplitude ? base.SEASC(k + 1) : base.SEASC(k + 1) + delta * basis;
    }
  }

 private:
  std::size_t at(int row, int k) const { return std::size_t(row) * std::size_t(steps_) + std::size_t(k); }

  const Config& cfg_;
  MODEL::UnknownLayout layout_;
  int steps_;
  std::vector<double> envelope_, trig_;
};

std::string number(double v) {
  if (std::isnan(v)) return std::string(formats::SHORTEST_NAN);
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string_view methodWord(Method m) {
  switch (m) {
    case Method::Delta: return formats::METHOD_DELTA;
    case Method::Bootstrap: return formats::METHOD_BOOTSTRAP;
    default: return formats::METHOD_NONE;
  }
}

std::vector<NamedValue> statisticColumns(const Config& cfg, const StatisticsValues& v) {
  std::vector<NamedValue> c = {{formats::TOTAL_REDUCTION, v.TOTRED},
                               {formats::AVERAGE_REDUCTION, v.AVGRED},
                               {formats::MAXIMUM_REDUCTION, v.REDFIRST},
                               {formats::MINIMUM_REDUCTION, v.REDLAST}};
  if (cfg.resolution() != formats::Resolution::Annual) {
    c.push_back({formats::SEASONAL_VARIATIONS, v.SEASVAR});
    c.push_back({formats::PHASE_SHIFT, v.PHSHIFT});
  }
  c.push_back({formats::RESIDUAL_COMPONENT, v.RESCOMP});
  return c;
}

std::vector<double> parametersOf(const Config& cfg, const MODEL::KeptModel& m) {
  std::vector<double> theta;
  for (int i = 1; i <= cfg.NEXP; ++i)
    for (int p = 0; p <= cfg.NPOW; ++p) theta.push_back(m.ECBEST(i, p));
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(cfg);
  const std::size_t ncoef = theta.size();
  theta.resize(ncoef + std::size_t(layout.count()), 0.0);
  for (int i = 1; i <= cfg.NEXP; ++i) {
    theta[ncoef + std::size_t(layout.number(i, 0)) - 1] = m.CBEST(i, 0, 1, 1);
    for (int j = 1; j <= cfg.NHC; ++j)
      for (int k = 1; k <= cfg.NHARM; ++k)
        for (int c = 1; c <= 2; ++c) theta[ncoef + std::size_t(layout.number(i, j, c, k)) - 1] = m.CBEST(i, j, c, k);
  }
  return theta;
}

MODEL::KeptModel modelWith(const Config& cfg, MODEL::KeptModel m, const std::vector<double>& theta) {
  std::size_t q = 0;
  for (int i = 1; i <= cfg.NEXP; ++i)
    for (int p = 0; p <= cfg.NPOW; ++p) m.ECBEST(i, p) = theta[q++];
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(cfg);
  const std::size_t ncoef = q;
  for (int i = 1; i <= cfg.NEXP; ++i) {
    m.CBEST(i, 0, 1, 1) = theta[ncoef + std::size_t(layout.number(i, 0)) - 1];
    for (int j = 1; j <= cfg.NHC; ++j)
      for (int k = 1; k <= cfg.NHARM; ++k)
        for (int c = 1; c <= 2; ++c) m.CBEST(i, j, c, k) = theta[ncoef + std::size_t(layout.number(i, j, c, k)) - 1];
  }
  return m;
}

StatisticsValues statisticsOf(const Config& cfg, const Series& s, const MODEL::KeptModel& model) {
  const auto walk = std::make_unique<INPOUTP::ResultWalk>(INPOUTP::resultWalk(cfg, s, model));
  return INPOUTP::statisticsValues(cfg, s, *walk);
}

std::optional<formats::NoInterval> withoutInterval(const Config& cfg, std::string_view statistic) {
  if (statistic == formats::RESIDUAL_COMPONENT) return formats::NoInterval::Noise;
  if (cfg.NHC <= 0 && (statistic == formats::SEASONAL_VARIATIONS || statistic == formats::PHASE_SHIFT))
    return formats::NoInterval::NoHarmonics;
  return std::nullopt;
}

std::vector<StatisticInterval> rowsToFill(const Config& cfg, const std::vector<NamedValue>& columns) {
  std::vector<StatisticInterval> rows(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) {
    rows[k].statistic = columns[k].statistic;
    rows[k].value = columns[k].value;
    rows[k].se = rows[k].lower = rows[k].upper = NaN;
    rows[k].why = withoutInterval(cfg, columns[k].statistic);
  }
  return rows;
}

std::vector<StatisticInterval> deltaIntervals(const Config& cfg, const Series& unscaled,
                                              const MODEL::KeptModel& unscaledModel,
                                              const std::vector<double>& covariance, int valueExponent, int dof,
                                              const StatisticsValues* row) {
  std::vector<StatisticInterval> rows =
      rowsToFill(cfg, statisticColumns(cfg, row ? *row : statisticsOf(cfg, unscaled, unscaledModel)));
  // The model as the refinement saw it (exact). The walk takes the series'
  // values only for the residues, whose residual component has no interval:
  // the series need not be scaled with it.
  const Series& s = unscaled;
  const MODEL::KeptModel model = refine::unscaledModel(unscaledModel, -valueExponent);
  auto walk = std::make_unique<INPOUTP::ResultWalk>(INPOUTP::resultWalk(cfg, s, model));
  const std::vector<NamedValue> columns = statisticColumns(cfg, INPOUTP::statisticsValues(cfg, s, *walk));
  const std::size_t nstat = columns.size();

  const std::vector<double> theta = parametersOf(cfg, model);
  const std::size_t np = theta.size();
  std::vector<std::size_t> free;
  if (covariance.size() == np * np)
    for (std::size_t q = 0; q < np; ++q)
      if (std::isfinite(covariance[q * np + q]) && covariance[q * np + q] > 0) free.push_back(q);
  const double t = coeftable::tQuantile975(dof);
  std::optional<formats::NoInterval> general;
  if (free.empty())
    general = formats::NoInterval::NoCovariance;
  else if (!std::isfinite(t))
    general = formats::NoInterval::NoDegrees;

  // The gradient, column q of each statistic's row.
  std::vector<std::vector<double>> gradient(nstat, std::vector<double>(free.size(), 0.0));
  std::vector<char> notFinite(nstat, 0);
  // How far the two one-sided differences part, over one error of the parameter.
  std::vector<std::vector<double>> parting(nstat, std::vector<double>(free.size(), 0.0));
  bool peakJumps = false, troughJumps = false;
  if (!general) {
    // The estimate's walk stays in `walk`; the moved ones go to one other,
    // whose steps (and point on each step) are the estimate's.
    const INPOUTP::ResultWalk& base = *walk;
    const auto moved = std::make_unique<INPOUTP::ResultWalk>(base);
    const StepBases bases(cfg, s, model, base.NSTEPS);
    const std::size_t ncoef = std::size_t(cfg.NEXP) * std::size_t(cfg.NPOW + 1);
    for (std::size_t f = 0; f < free.size(); ++f) {
      const std::size_t q = free[f];
      const double h =
          std::max(STEP_PER_ERROR * std::sqrt(covariance[q * np + q]), STEP_PER_SIZE * std::fabs(theta[q]));
      std::vector<double> plus = theta, minus = theta;
      plus[q] += h;
      minus[q] -= h;
      // The walk of the model with a parameter moved: walked anew for an
      // exponent coefficient, the estimate's walk shifted for a linear unknown.
      auto walkAt = [&](const std::vector<double>& at) -> const INPOUTP::ResultWalk& {
        if (q >= ncoef) {
          bases.shift(base, int(q - ncoef) + 1, at[q] - theta[q], *moved);
          return *moved;
        }
        *moved = INPOUTP::resultWalk(cfg, s, modelWith(cfg, model, at));
        return *moved;
      };
      const INPOUTP::ResultWalk& upWalk = walkAt(plus);
      const std::vector<NamedValue> up = statisticColumns(cfg, INPOUTP::statisticsValues(cfg, s, upWalk));
      const Extremes upExtremes = extremesOf(cfg, s, upWalk);
      const INPOUTP::ResultWalk& downWalk = walkAt(minus);
      const std::vector<NamedValue> down = statisticColumns(cfg, INPOUTP::statisticsValues(cfg, s, downWalk));
      const Extremes downExtremes = extremesOf(cfg, s, downWalk);
      peakJumps = peakJumps || upExtremes.peak != downExtremes.peak;
      troughJumps = troughJumps || upExtremes.trough != downExtremes.trough;
      const double step = plus[q] - minus[q];
      for (std::size_t k = 0; k < nstat; ++k) {
        gradient[k][f] = (up[k].value - down[k].value) / step;
        if (!std::isfinite(gradient[k][f])) notFinite[k] = 1;
        const double above = (up[k].value - columns[k].value) / (plus[q] - theta[q]);
        const double below = (columns[k].value - down[k].value) / (theta[q] - minus[q]);
        parting[k][f] = std::fabs(above - below) * std::sqrt(covariance[q * np + q]);
      }
    }
  }

  for (std::size_t k = 0; k < nstat; ++k) {
    StatisticInterval& r = rows[k];
    if (r.why) continue;
    const bool seasonal = r.statistic == formats::SEASONAL_VARIATIONS, phase = r.statistic == formats::PHASE_SHIFT;
    if (general)
      r.why = general;
    else if (!std::isfinite(r.value) || !std::isfinite(columns[k].value) || notFinite[k])
      r.why = formats::NoInterval::NotFinite;
    else if ((seasonal && (peakJumps || troughJumps)) || (phase && peakJumps))
      r.why = formats::NoInterval::PeakOnEdge;
    if (r.why) continue;
    double variance = 0;
    for (std::size_t a = 0; a < free.size(); ++a)
      for (std::size_t b = 0; b < free.size(); ++b)
        variance += gradient[k][a] * covariance[free[a] * np + free[b]] * gradient[k][b];
    if (!std::isfinite(variance)) {
      r.why = formats::NoInterval::NoCovariance;
      continue;
    }
    const double se = std::sqrt(std::max(variance, 0.0));
    bool kinked = false;
    for (const double d : parting[k]) kinked = kinked || !(d <= KINK_SHARE * se);
    if (kinked) {
      r.why = formats::NoInterval::NotDifferentiable;
      continue;
    }
    r.se = se;
    r.lower = r.value - t * r.se;  // about the row's value, which the scaled walk's equals but for underflow
    r.upper = r.value + t * r.se;
    r.method = Method::Delta;
  }
  return rows;
}

std::string uncertaintyPath(const Config& cfg) {
  return std::string(cfg.OUTDIR.trimmed()) + std::string(formats::UNCERTAINTY_FILE);
}

std::string uncertaintyRows(std::string_view file, const std::vector<StatisticInterval>& rows) {
  std::string out;
  for (const StatisticInterval& r : rows) {
    if (!out.empty()) out += '\n';
    names::appendCsvField(out, file);
    out += ',';
    names::appendCsvField(out, r.statistic);
    for (const double x : {r.value, r.se, r.lower, r.upper}) {
      out += ',';
      out += number(x);
    }
    out += ',';
    out += methodWord(r.method);
  }
  return out;
}

}  // namespace uncertainty

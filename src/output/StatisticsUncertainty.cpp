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

std::vector<StatisticInterval> deltaIntervals(const Config& cfg, const Series& s, const MODEL::KeptModel& model,
                                              const std::vector<double>& covariance, int dof) {
  auto walk = std::make_unique<INPOUTP::ResultWalk>(INPOUTP::resultWalk(cfg, s, model));
  const std::vector<NamedValue> columns = statisticColumns(cfg, INPOUTP::statisticsValues(cfg, s, *walk));
  const std::size_t nstat = columns.size();
  std::vector<StatisticInterval> rows(nstat);
  for (std::size_t k = 0; k < nstat; ++k) {
    rows[k].statistic = columns[k].statistic;
    rows[k].value = columns[k].value;
    rows[k].se = rows[k].lower = rows[k].upper = NaN;
    rows[k].why = withoutInterval(cfg, columns[k].statistic);
  }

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
  bool peakJumps = false, troughJumps = false;
  if (!general) {
    for (std::size_t f = 0; f < free.size(); ++f) {
      const std::size_t q = free[f];
      const double h =
          std::max(STEP_PER_ERROR * std::sqrt(covariance[q * np + q]), STEP_PER_SIZE * std::fabs(theta[q]));
      std::vector<double> plus = theta, minus = theta;
      plus[q] += h;
      minus[q] -= h;
      *walk = INPOUTP::resultWalk(cfg, s, modelWith(cfg, model, plus));
      const std::vector<NamedValue> up = statisticColumns(cfg, INPOUTP::statisticsValues(cfg, s, *walk));
      const Extremes upExtremes = extremesOf(cfg, s, *walk);
      *walk = INPOUTP::resultWalk(cfg, s, modelWith(cfg, model, minus));
      const std::vector<NamedValue> down = statisticColumns(cfg, INPOUTP::statisticsValues(cfg, s, *walk));
      const Extremes downExtremes = extremesOf(cfg, s, *walk);
      peakJumps = peakJumps || upExtremes.peak != downExtremes.peak;
      troughJumps = troughJumps || upExtremes.trough != downExtremes.trough;
      const double step = plus[q] - minus[q];
      for (std::size_t k = 0; k < nstat; ++k) {
        gradient[k][f] = (up[k].value - down[k].value) / step;
        if (!std::isfinite(gradient[k][f])) notFinite[k] = 1;
      }
    }
  }

  for (std::size_t k = 0; k < nstat; ++k) {
    StatisticInterval& r = rows[k];
    if (r.why) continue;
    const bool seasonal = r.statistic == formats::SEASONAL_VARIATIONS, phase = r.statistic == formats::PHASE_SHIFT;
    if (general)
      r.why = general;
    else if (!std::isfinite(r.value) || notFinite[k])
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
    r.se = std::sqrt(std::max(variance, 0.0));
    r.lower = r.value - t * r.se;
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

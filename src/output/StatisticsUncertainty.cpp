// Standard errors and intervals of the statistics of a refined fit by the
// delta method, and the rows of Uncertainty.csv.
#include "output/StatisticsUncertainty.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "base/Names.h"
#include "model/Calendar.h"
#include "output/MovedStatistics.h"
#include "output/ResultWriter.h"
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

void appendNumber(std::string& out, double v) {
  if (std::isnan(v)) {
    out += formats::SHORTEST_NAN;
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  out.append(buf, r.ptr);
}

}  // namespace

StepComponents::StepComponents(const Config& cfg, const Series& s, const MODEL::KeptModel& model)
    : cfg_(cfg),
      exponents_(model.ECBEST),
      layout_(MODEL::unknownLayout(cfg)),
      terms_(MODEL::walkTerms(layout_, model.CBEST)),
      own_(INPOUTP::stepTable(cfg, s, model.ECBEST)),
      table_(&own_) {
  walkModel();
}

StepComponents::StepComponents(const Config& cfg, const MODEL::KeptModel& model, const INPOUTP::StepTable& table)
    : cfg_(cfg),
      exponents_(model.ECBEST),
      layout_(MODEL::unknownLayout(cfg)),
      terms_(MODEL::walkTerms(layout_, model.CBEST)),
      table_(&table) {
  walkModel();
}

void StepComponents::walkModel() {
  const std::size_t n = table_->steps;
  components_.reset(new double[2 * n]);
  double* main = components_.get();
  double* seasonal = main + n;
  INPOUTP::componentsAtSteps(terms_, *table_, main, seasonal);
  main_ = main;
  seasonal_ = seasonal;
}

INPOUTP::WalkComponents StepComponents::view(const double* main, const double* seasonal) const {
  return {table_->DT, static_cast<std::int32_t>(table_->steps), main, seasonal};
}

INPOUTP::WalkComponents StepComponents::withExponent(int i, int p, double value, std::vector<double>& main,
                                                     std::vector<double>& seasonal) const {
  // The other components' envelopes do not take this coefficient: theirs stay.
  const INPOUTP::StepTable& t = *table_;
  INPOUTP::ExpCoefs ec = exponents_;
  ec(i, p) = value;
  std::vector<double> moved;
  moved.reserve(t.steps);
  for (std::size_t k = 0; k < t.steps; ++k) moved.push_back(MODEL::envelope(ec, cfg_.NPOW, i, t.times[k]));
  main.resize(t.steps);
  seasonal.resize(t.steps);
  INPOUTP::componentsAtSteps(terms_, t, main.data(), seasonal.data(), i, moved.data());
  return view(main.data(), seasonal.data());
}

INPOUTP::WalkComponents StepComponents::withUnknown(int m, double delta, std::vector<double>& main,
                                                    std::vector<double>& seasonal) const {
  const INPOUTP::StepTable& t = *table_;
  const int i = layout_.owner(m);
  const bool amplitude = m <= cfg_.NEXP;
  const int r = amplitude ? 0 : m - cfg_.NEXP - (i - 1) * layout_.harmonicsPerComponent();
  main.resize(t.steps);
  seasonal.resize(t.steps);
  const double* env = t.envelopeOf(i);
  const double* trig = amplitude ? nullptr : t.trigOf(r);
  for (std::size_t k = 0; k < t.steps; ++k) {
    const double basis = amplitude ? env[k] : env[k] * trig[k];
    main[k] = amplitude ? main_[k] + delta * basis : main_[k];
    seasonal[k] = amplitude ? seasonal_[k] : seasonal_[k] + delta * basis;
  }
  return view(main.data(), seasonal.data());
}

std::string_view methodWord(Method m) {
  switch (m) {
    case Method::Delta: return formats::METHOD_DELTA;
    case Method::Bootstrap: return formats::METHOD_BOOTSTRAP;
    default: return formats::METHOD_NONE;
  }
}

namespace {

// The figures of statisticColumns alone, without an allocation.
struct Columns {
  std::size_t count = 0;
  double values[7];
};

template <class Put>
void forEachColumn(const Config& cfg, const StatisticsValues& v, Put put) {
  put(formats::TOTAL_REDUCTION, v.TOTRED);
  put(formats::AVERAGE_REDUCTION, v.AVGRED);
  put(formats::MAXIMUM_REDUCTION, v.REDFIRST);
  put(formats::MINIMUM_REDUCTION, v.REDLAST);
  if (cfg.resolution() != formats::Resolution::Annual) {
    put(formats::SEASONAL_VARIATIONS, v.SEASVAR);
    put(formats::PHASE_SHIFT, v.PHSHIFT);
  }
  put(formats::RESIDUAL_COMPONENT, v.RESCOMP);
}

Columns columnValues(const Config& cfg, const StatisticsValues& v) {
  Columns c;
  forEachColumn(cfg, v, [&](std::string_view, double x) { c.values[c.count++] = x; });
  return c;
}

}  // namespace

std::vector<NamedValue> statisticColumns(const Config& cfg, const StatisticsValues& v) {
  std::vector<NamedValue> c;
  c.reserve(7);
  forEachColumn(cfg, v, [&](std::string_view name, double x) { c.push_back({name, x}); });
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
                                              const std::vector<double>& covariance, int valueExponent, double t975,
                                              const StatisticsValues* row, const INPOUTP::StepTable* table) {
  std::vector<StatisticInterval> rows =
      rowsToFill(cfg, statisticColumns(cfg, row ? *row : statisticsOf(cfg, unscaled, unscaledModel)));
  // The model as the refinement saw it (exact). Its statistics are read from
  // its components alone: the residues serve only the residual component,
  // which has no interval, so the series need not be scaled with it.
  const Series& s = unscaled;
  const MODEL::KeptModel model = refine::unscaledModel(unscaledModel, -valueExponent);
  // The scaled model has the same exponent coefficients, so the same table.
  std::optional<StepComponents> held;
  if (table)
    held.emplace(cfg, model, *table);
  else
    held.emplace(cfg, s, model);
  const StepComponents& steps = *held;
  const std::vector<NamedValue> columns = statisticColumns(cfg, INPOUTP::componentStatistics(cfg, s, steps.walk()));
  const std::size_t nstat = columns.size();

  const std::vector<double> theta = parametersOf(cfg, model);
  const std::size_t np = theta.size();
  std::vector<std::size_t> free;
  if (covariance.size() == np * np)
    for (std::size_t q = 0; q < np; ++q)
      if (std::isfinite(covariance[q * np + q]) && covariance[q * np + q] > 0) free.push_back(q);
  const double t = t975;
  std::optional<formats::NoInterval> general;
  if (free.empty())
    general = formats::NoInterval::NoCovariance;
  else if (!std::isfinite(t))
    general = formats::NoInterval::NoDegrees;

  // The gradient, column f of each statistic's row k at k * nf + f, in one block.
  const std::size_t nf = free.size();
  std::vector<double> gradient(nstat * nf, 0.0);
  std::vector<char> notFinite(nstat, 0);
  // How far the two one-sided differences part, over one error of the parameter.
  std::vector<double> parting(nstat * nf, 0.0);
  bool peakJumps = false, troughJumps = false;
  if (!general) {
    const std::size_t ncoef = std::size_t(cfg.NEXP) * std::size_t(cfg.NPOW + 1);
    const int powers = cfg.NPOW + 1;
    std::vector<double> main, seasonal;  // the components of the moved model, reused
    const MovedStatistics screened(cfg, s, steps);
    INPOUTP::SeasonalExtremes upExtremes, downExtremes;
    for (std::size_t f = 0; f < free.size(); ++f) {
      const std::size_t q = free[f];
      const double h =
          std::max(STEP_PER_ERROR * std::sqrt(covariance[q * np + q]), STEP_PER_SIZE * std::fabs(theta[q]));
      const double plus = theta[q] + h, minus = theta[q] - h;
      // The statistics with the parameter at `at`: from the steps they can
      // depend on where the move is small enough to bound, else from the
      // whole moved walk (an exponent coefficient walked anew, a linear
      // unknown shifted from the estimate's).
      auto statisticsAt = [&](double at, INPOUTP::SeasonalExtremes& extremes) {
        const int m = int(q - ncoef) + 1, i = int(q) / powers + 1, p = int(q) % powers;
        std::optional<StatisticsValues> v =
            q >= ncoef ? screened.withUnknown(m, at - theta[q], extremes) : screened.withExponent(i, p, at, extremes);
        if (v) return *v;
        const INPOUTP::WalkComponents walk = q >= ncoef ? steps.withUnknown(m, at - theta[q], main, seasonal)
                                                        : steps.withExponent(i, p, at, main, seasonal);
        return INPOUTP::componentStatistics(cfg, s, walk, &extremes);
      };
      const Columns up = columnValues(cfg, statisticsAt(plus, upExtremes));
      const Columns down = columnValues(cfg, statisticsAt(minus, downExtremes));
      peakJumps = peakJumps || upExtremes.peak != downExtremes.peak;
      troughJumps = troughJumps || upExtremes.trough != downExtremes.trough;
      const double step = plus - minus;
      for (std::size_t k = 0; k < nstat; ++k) {
        double& g = gradient[k * nf + f];
        g = (up.values[k] - down.values[k]) / step;
        if (!std::isfinite(g)) notFinite[k] = 1;
        const double above = (up.values[k] - columns[k].value) / (plus - theta[q]);
        const double below = (columns[k].value - down.values[k]) / (theta[q] - minus);
        parting[k * nf + f] = std::fabs(above - below) * std::sqrt(covariance[q * np + q]);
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
        variance += gradient[k * nf + a] * covariance[free[a] * np + free[b]] * gradient[k * nf + b];
    if (!std::isfinite(variance)) {
      r.why = formats::NoInterval::NoCovariance;
      continue;
    }
    const double se = std::sqrt(std::max(variance, 0.0));
    bool kinked = false;
    for (std::size_t f = 0; f < nf; ++f) kinked = kinked || !(parting[k * nf + f] <= KINK_SHARE * se);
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
  std::string name;
  names::appendCsvField(name, file);
  std::string out;
  out.reserve(rows.size() * (name.size() + 128));  // a row's name, statistic and four numbers
  for (const StatisticInterval& r : rows) {
    if (!out.empty()) out += '\n';
    out += name;
    out += ',';
    names::appendCsvField(out, r.statistic);
    for (const double x : {r.value, r.se, r.lower, r.upper}) {
      out += ',';
      appendNumber(out, x);
    }
    out += ',';
    out += methodWord(r.method);
  }
  return out;
}

}  // namespace uncertainty

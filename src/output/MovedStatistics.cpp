// The statistics of a slightly moved walk from the steps they can depend on.
//
// The bounds: at step k the moved walk's main component M' and seasonal S'
// are those of the estimate, M and S, changed by at most beta |M| and
// alpha |M| (alpha and beta the largest over the year, from the move and the
// rounding of the sums, with room to spare). The ratio S'/M' then differs
// from S/M by at most (alpha + |S/M| beta) / (1 - beta), and its rounded
// quotient from the estimate's by twice that and a few units of roundoff:
// D. A step whose ratio at the estimate lies more than 3 D below the year's
// largest cannot hold the moved year's peak, nor one above the smallest its
// trough; the steps left are taken exactly.
#include "output/MovedStatistics.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "model/Calendar.h"

namespace uncertainty {

namespace {

using INPOUTP::Config;
using INPOUTP::Resolution;
using INPOUTP::SeasonalExtremes;
using INPOUTP::Series;
using INPOUTP::StatisticsValues;

constexpr double U = std::numeric_limits<double>::epsilon() / 2;  // unit roundoff
constexpr double ROOM = 1 + 1e-9;                                 // over the bounds' own rounding
// Ratios beyond this, envelopes outside these: the bounds' rules of rounding
// do not hold, or the statistics' start values could win.
constexpr double LARGEST_RATIO = 1e9;
constexpr double SMALLEST_ENVELOPE = 1e-280, LARGEST_ENVELOPE = 1e280;
// The largest move of an exponent, in its envelope's logarithm, that is bounded.
constexpr double LARGEST_EXPONENT_MOVE = 0.5;
// The largest share of the main component a move may change.
constexpr double LARGEST_MAIN_SHARE = 0.25;
constexpr double TINIEST = std::numeric_limits<double>::denorm_min();
// The share of a year's range of ratios below its top and above its bottom
// whose steps are listed: a move bounded within it is screened from those.
constexpr double NEAR = 1e-3;

int yearLength(Resolution res, long long year) {
  return res == Resolution::Monthly ? 12 : INPOUTP::isLeap(year) ? 366 : 365;
}

}  // namespace

MovedStatistics::MovedStatistics(const Config& cfg, const Series& s, const StepComponents& steps)
    : cfg_(cfg),
      s_(s),
      steps_(steps),
      seasonal_(cfg.NHC > 0 && cfg.resolution() != Resolution::Annual),
      screened_(false) {
  const INPOUTP::StepTable& t = steps.table();
  const MODEL::WalkTerms& walkTerms = steps.terms();
  for (; amplitudes_ < walkTerms.amplitudes; ++amplitudes_) {
    const MODEL::WalkTerms::Amplitude& term = walkTerms.amplitude[amplitudes_];
    amplitudeTerms_[amplitudes_] = {term.i, term.c, t.envelopeOf(term.i)};
  }
  for (; seasonals_ < walkTerms.seasonals; ++seasonals_) {
    const MODEL::WalkTerms::Seasonal& term = walkTerms.seasonal[seasonals_];
    seasonalTerms_[seasonals_] = {term.i, term.c, t.envelopeOf(term.i), t.trigOf(term.r)};
  }
  const std::size_t n = t.steps;
  if (n == 0) return;
  // The estimate's reductions: those of every move that keeps the main component.
  const INPOUTP::WalkComponents estimate = steps.walk();
  reductions(
      [&](std::size_t k, double& main, double& seasonal) {
        main = estimate.main[k];
        seasonal = estimate.seasonal[k];
      },
      sameMain_);
  if (!seasonal_) return;
  const Resolution res = cfg.resolution();
  std::size_t offset = 0;
  if (s.LASTYR >= s.FIRSTYR) years_.reserve(std::size_t(s.LASTYR - s.FIRSTYR) + 1);
  for (long long year = s.FIRSTYR; year <= s.LASTYR; ++year) {
    Year y;
    y.first = offset;
    y.length = std::size_t(yearLength(res, year));
    offset += y.length;
    years_.push_back(y);
  }
  if (offset != n) return;

  const int nexp = cfg.NEXP;
  const MODEL::WalkTerms& terms = steps.terms();
  for (int q = 0; q < terms.amplitudes; ++q)
    amplitudeSum_[std::size_t(terms.amplitude[q].i)] += std::fabs(terms.amplitude[q].c);
  for (int q = 0; q < terms.seasonals; ++q)
    seasonalSum_[std::size_t(terms.seasonal[q].i)] += std::fabs(terms.seasonal[q].c);
  for (int i = 1; i <= nexp; ++i)
    if (!std::isfinite(amplitudeSum_[std::size_t(i)]) || !std::isfinite(seasonalSum_[std::size_t(i)])) return;

  // The estimate's ratios and the inverses of its main component: a
  // quotient below LARGEST_RATIO in magnitude has finite components, a
  // positive finite inverse a finite main component.
  const INPOUTP::WalkComponents w = steps.walk();
  ratio_.reset(new double[n]);
  const std::unique_ptr<double[]> inverse(new double[n]);
  near_.reserve(4 * years_.size());  // mostly a step or two at each end of a year
  bool usable = true;
  for (Year& year : years_) {
    const std::size_t end = year.first + year.length;
    double top = -std::numeric_limits<double>::infinity(), bottom = std::numeric_limits<double>::infinity();
    double lastTime = 0, largestInverse = 0;
    double firstTime = std::numeric_limits<double>::infinity(), smallestInverse = firstTime;
    double ratioSum = 0, timeSum = 0;  // not a number, or for the ratios not finite, where one of theirs is
    for (std::size_t k = year.first; k < end; ++k) {
      const double M = w.main[k], time = t.times[k];
      const double r = w.seasonal[k] / M, inv = 1 / std::fabs(M);
      ratio_[k] = r;
      inverse[k] = inv;
      top = std::max(top, r);
      bottom = std::min(bottom, r);
      firstTime = std::min(firstTime, time);
      lastTime = std::max(lastTime, time);
      smallestInverse = std::min(smallestInverse, inv);
      largestInverse = std::max(largestInverse, inv);
      ratioSum += r;
      timeSum += time;
    }
    // With every ratio and time a number (an inverse is not one only where
    // its ratio is not), the largest and smallest are exact: the year's
    // ranges stand for each of its steps.
    year.size = std::max(std::fabs(top), std::fabs(bottom));
    usable = usable && std::isfinite(ratioSum) && !std::isnan(timeSum) && year.size < LARGEST_RATIO &&
             smallestInverse > 0 && largestInverse <= DBL_MAX && firstTime >= 0 && lastTime <= DBL_MAX;
    year.top = top;
    year.bottom = bottom;
    year.lastTime = lastTime;
    year.inverse = largestInverse;
    year.nearTop = top - NEAR * (top - bottom);
    year.nearBottom = bottom + NEAR * (top - bottom);
    year.nearFirst = near_.size();
    for (std::size_t k = year.first; k < end; ++k)
      if (ratio_[k] >= year.nearTop || ratio_[k] <= year.nearBottom) near_.push_back(k);
    year.nears = near_.size() - year.nearFirst;
  }
  if (!usable) return;
  const std::size_t ny = years_.size();
  // Per component and year its largest envelope over the main component,
  // which bounds its basis functions too (cosines and sines are at most 1).
  envelopeShare_.assign(std::size_t(nexp) * ny, 0.0);
  normalEnvelope_.fill(1);
  for (int i = 1; i <= nexp; ++i) {
    const double* env = t.envelopeOf(i);
    double smallest = std::numeric_limits<double>::infinity(), largest = 0;
    for (std::size_t y = 0; y < ny; ++y) {
      const Year& year = years_[y];
      double share = 0;
      for (std::size_t k = year.first; k < year.first + year.length; ++k) {
        share = std::max(share, env[k] * inverse[k]);
        smallest = std::min(smallest, env[k]);
        largest = std::max(largest, env[k]);
      }
      envelopeShare_[std::size_t(i - 1) * ny + y] = share;
    }
    normalEnvelope_[std::size_t(i)] = smallest >= SMALLEST_ENVELOPE && largest <= LARGEST_ENVELOPE;
  }
  // The sums of the terms' magnitudes over the main component, bounded by their envelopes' shares.
  for (std::size_t y = 0; y < ny; ++y) {
    double sum = 0, seasonalSum = 0;
    for (int i = 1; i <= nexp; ++i) {
      sum += amplitudeSum_[std::size_t(i)] * envelopeShare(i, y);
      seasonalSum += seasonalSum_[std::size_t(i)] * envelopeShare(i, y);
    }
    if (!std::isfinite(sum * ROOM) || !std::isfinite(seasonalSum * ROOM)) return;
    years_[y].sum = sum * ROOM;
    years_[y].seasonalSum = seasonalSum * ROOM;
  }
  screened_ = true;
}

std::optional<StatisticsValues> MovedStatistics::withUnknown(int m, double delta, SeasonalExtremes& extremes) const {
  const INPOUTP::StepTable& t = steps_.table();
  const INPOUTP::WalkComponents w = steps_.walk();
  const int i = steps_.layout().owner(m);
  const bool amplitude = m <= cfg_.NEXP;
  const int r = amplitude ? 1 : m - cfg_.NEXP - (i - 1) * steps_.layout().harmonicsPerComponent();
  const double* env = t.envelopeOf(i);
  const double* trig = amplitude ? nullptr : t.trigOf(r);
  // As StepComponents::withUnknown has the step: the estimate's components shifted by the basis.
  const auto at = [&](std::size_t k, double& main, double& seasonal) {
    if (amplitude) {
      main = w.main[k] + delta * env[k];
      seasonal = w.seasonal[k];
    } else {
      main = w.main[k];
      seasonal = w.seasonal[k] + delta * (env[k] * trig[k]);
    }
  };
  const double size = std::fabs(delta);
  const auto boundOf = [&](std::size_t y) {
    // The product of the move and the basis, and the sum it is added to, each rounded once.
    const Year& year = years_[y];
    const double slack = 4 * TINIEST * year.inverse;
    if (amplitude) return Bound{0, (size * envelopeShare(i, y) + 2 * U) * ROOM + slack};
    return Bound{(size * envelopeShare(i, y) + 2 * U * year.size) * ROOM + slack, 0};
  };
  return statistics(at, boundOf, !amplitude, extremes);
}

std::optional<StatisticsValues> MovedStatistics::withExponent(int i, int p, double value,
                                                              SeasonalExtremes& extremes) const {
  if (screened_ && !normalEnvelope_[std::size_t(i)]) return std::nullopt;
  const INPOUTP::StepTable& t = steps_.table();
  const MODEL::WalkTerms& terms = steps_.terms();
  const INPOUTP::ExpCoefs& ec = steps_.exponents();
  INPOUTP::ExpCoefs movedCoefs = ec;
  movedCoefs(i, p) = value;
  const int npow = cfg_.NPOW;
  // As componentsAtSteps sums the step, with the moved envelope in place of the table's.
  const auto at = [&](std::size_t k, double& main, double& seasonal) {
    const double moved = MODEL::envelope(movedCoefs, npow, i, t.times[k]);
    main = 0.0;
    for (int q = 0; q < amplitudes_; ++q) {
      const AmplitudeTerm& term = amplitudeTerms_[q];
      const double product = term.c * (term.i == i ? moved : term.env[k]);
      main = q == 0 ? 0.0 + product : main + product;
    }
    seasonal = 0.0;
    for (int q = 0; q < seasonals_; ++q) {
      const SeasonalTerm& term = seasonalTerms_[q];
      const double product = (term.i == i ? moved : term.env[k]) * term.c * term.trig[k];
      seasonal = q == 0 ? 0.0 + product : seasonal + product;
    }
  };
  const double moved = std::fabs(value - ec(i, p)) * (1 + 2 * U);
  const double mainRounding = (terms.amplitudes + 2) * U * 1.01, seasonalRounding = (terms.seasonals + 3) * U * 1.01;
  const double amplitudeSum = screened_ ? amplitudeSum_[std::size_t(i)] : 0;
  const double seasonalSum = screened_ ? seasonalSum_[std::size_t(i)] : 0;
  const auto boundOf = [&](std::size_t y) {
    // The envelope's exponent -lambda(t) t moves by the change of the
    // coefficient times t^(p+1), and either is rounded within a few units of
    // the magnitudes of its terms; exp rounds within two units each. Over
    // the year the largest time bounds it all.
    const Year& year = years_[y];
    const double time = year.lastTime;
    double before = 0, after = 0, power = time, movedPower = time;  // time^(q + 1), time^(p + 1)
    for (int q = 0; q <= npow; ++q, power *= time) {
      before += std::fabs(ec(i, q)) * power;
      after += std::fabs(q == p ? value : ec(i, q)) * power;
      if (q == p) movedPower = power;
    }
    const double exponentMove = (moved * movedPower + 6 * U * 1.01 * (before + after)) * ROOM;
    if (!(exponentMove < LARGEST_EXPONENT_MOVE)) return Bound{0, std::numeric_limits<double>::quiet_NaN()};
    const double rho = std::expm1(exponentMove) * ROOM + 40 * U;  // of the envelope, relative
    const double share = envelopeShare(i, y) * rho;
    const double slack = (terms.amplitudes + terms.seasonals + 4) * TINIEST * year.inverse;
    return Bound{(seasonalSum * share + seasonalRounding * (2 * year.seasonalSum + seasonalSum * share)) * ROOM + slack,
                 (amplitudeSum * share + mainRounding * (2 * year.sum + amplitudeSum * share)) * ROOM + slack};
  };
  return statistics(at, boundOf, false, extremes);
}

template <class At>
void MovedStatistics::reductions(At at, StatisticsValues& v) const {
  const INPOUTP::StepTable& t = steps_.table();
  const Resolution res = cfg_.resolution();
  const int NYRS = s_.LASTYR - s_.FIRSTYR + 1;
  const int NPY = res == Resolution::Daily ? 365 : res == Resolution::Monthly ? 12 : 1;
  const int N = int(t.steps);
  const auto mainAt = [&](int k) {  // k from 1, as the statistics number the steps
    double main = 0, seasonal = 0;
    at(std::size_t(k - 1), main, seasonal);
    return main;
  };
  const double first = mainAt(1), last = mainAt(N);
  if (first != 0) {
    v.AVGRED = 1 - std::pow(last / first, 1 / (static_cast<double>(NYRS) - t.DT));
    v.TOTRED = (first - last) / first;
  }
  if (N <= NPY) {
    v.REDFIRST = v.REDLAST = v.TOTRED;
  } else {
    if (first != 0) v.REDFIRST = (first - mainAt(NPY + 1)) / first;
    const double lastYear = mainAt(N - NPY);
    if (lastYear != 0) v.REDLAST = (lastYear - last) / lastYear;
  }
}

template <class At, class BoundOf>
std::optional<StatisticsValues> MovedStatistics::statistics(At at, BoundOf boundOf, bool sameMain,
                                                            SeasonalExtremes& extremes) const {
  const INPOUTP::StepTable& t = steps_.table();
  if (t.steps == 0) return std::nullopt;
  StatisticsValues v;
  if (sameMain)
    v = sameMain_;
  else
    reductions(at, v);
  if (!seasonal_ || !screened_) {
    extremes.peak.clear();
    extremes.trough.clear();
    if (!seasonal_) return v;
    return std::nullopt;
  }
  // Sized once for the caller's holder and each year written over; where no
  // answer comes, componentStatistics of the whole walk fills it anew.
  extremes.peak.resize(years_.size());
  extremes.trough.resize(years_.size());

  const auto relative = [&](std::size_t k) {  // k from 0
    double main = 0, seasonal = 0;
    at(k, main, seasonal);
    return seasonal / main;
  };
  // Each year's half swing from its peak and trough among the steps that can
  // hold them, and the time of its peak from a parabola through it and its
  // neighbours, kept within half a year of the one before.
  const int years = int(years_.size());
  double swing = 0;
  INPOUTP::PhaseShiftMean phase;
  for (int w = 1; w <= years; ++w) {
    const Year& year = years_[std::size_t(w - 1)];
    const Bound b = boundOf(std::size_t(w - 1));
    if (!(b.main < LARGEST_MAIN_SHARE) || !(b.seasonal >= 0)) return std::nullopt;
    const double share = (b.seasonal + year.size * (1 + 2 * U) * b.main) / (1 - b.main);
    const double D = (2 * share + 4 * U * year.size) * ROOM;
    if (!std::isfinite(D)) return std::nullopt;
    const double high = year.top - 3 * D, low = year.bottom + 3 * D;
    double vmax = -1e10, vmin = 1e10;
    int m = 0, trough = 0;
    // Each candidate taken as a scan of the year meets it: the first largest
    // and the first smallest win, whatever the order they are taken in here.
    const auto take = [&](std::size_t k) {
      const double value = relative(k);
      const int q = int(k - year.first) + 1;
      if (value > vmax || (value == vmax && q < m)) {
        vmax = value;
        m = q;
      }
      if (value < vmin || (value == vmin && q < trough)) {
        vmin = value;
        trough = q;
      }
      return !std::isnan(value);
    };
    if (high >= year.nearTop && low <= year.nearBottom) {
      const std::size_t* listed = near_.data() + year.nearFirst;
      for (std::size_t c = 0; c < year.nears; ++c) {
        const double r = ratio_[listed[c]];
        if (r < high && r > low) continue;
        if (!take(listed[c])) return std::nullopt;
      }
    } else {
      for (std::size_t k = year.first; k < year.first + year.length; ++k) {
        const double r = ratio_[k];
        if (r < high && r > low) continue;
        if (!take(k)) return std::nullopt;
      }
    }
    extremes.peak[std::size_t(w - 1)] = m;
    extremes.trough[std::size_t(w - 1)] = trough;
    swing += (vmax - vmin) * 0.5;

    const int len = int(year.length);
    if ((w == 1 && m == 1) || (w == years && m == len)) continue;
    double f = std::numeric_limits<double>::quiet_NaN();  // a year without a peak
    if (m != 0) {
      const std::size_t K = year.first + std::size_t(m) - 1;  // from 0
      const double a = relative(K - 1), d = relative(K + 1);
      const double x = 0.25 * (d - a) / (0.5 * a + 0.5 * d - vmax);
      f = (m - 0.5 - x) * t.DT;
    }
    phase.add(f);
  }
  v.SEASVAR = swing / years;
  v.PHSHIFT = phase.mean();
  return v;
}

}  // namespace uncertainty

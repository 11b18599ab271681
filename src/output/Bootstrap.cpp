// The residual bootstrap of the statistics of a refined fit.
#include "output/Bootstrap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <thread>

#include "io/RunContext.h"
#include "refine/CoefficientTable.h"
#include "refine/RefinedFit.h"

namespace uncertainty {

namespace {

using INPOUTP::Config;
using INPOUTP::Series;

std::uint64_t splitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

int stepsPerYear(formats::Resolution res) {
  return res == formats::Resolution::Daily ? 365 : res == formats::Resolution::Monthly ? 12 : 1;
}

// The percentile of sorted values (linear between neighbours).
double percentile(const std::vector<double>& sorted, double p) {
  const double h = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(h));
  if (below + 1 >= sorted.size()) return sorted.back();
  return sorted[below] + (h - static_cast<double>(below)) * (sorted[below + 1] - sorted[below]);
}

// The statistics of one replicate in the order of the row: the series'
// fitted values with the residues drawn, refined from the model `start`.
std::vector<double> replicateStatistics(const Config& cfg, const Series& s, const MODEL::KeptModel& start,
                                        const std::vector<double>& fitted, const std::vector<double>& residues,
                                        std::string_view name, std::uint64_t seed, coeftable::TQuantiles& quantiles) {
  std::mt19937_64 g(seed);
  const int n = s.NDATA;
  const std::vector<int> order = blockOrder(n, std::min(n, stepsPerYear(cfg.resolution())), g);
  auto replicate = std::make_unique<Series>(s);
  for (int q = 1; q <= n; ++q) replicate->YDATA(q) = fitted[std::size_t(q - 1)] + residues[std::size_t(order[q - 1])];
  // Refined from the series' own model, on the values scaled as the run's
  // refinement takes them (exact, so the replicate is unchanged by it).
  auto scaled = std::make_unique<Series>(*replicate);
  const int e = refine::valueExponentOf(*scaled);
  for (int q = 1; q <= n; ++q) scaled->YDATA(q) = std::ldexp(scaled->YDATA(q), -e);
  const refine::SeriesRefinement fit =
      refine::refineSeries(cfg, *scaled, refine::unscaledModel(start, -e), name, e, &quantiles);
  std::vector<double> values;
  for (const NamedValue& v : statisticColumns(cfg, statisticsOf(cfg, *replicate, fit.model))) values.push_back(v.value);
  return values;
}

}  // namespace

std::uint64_t replicateSeed(std::uint64_t seed, long entry, int replicate) {
  return splitMix(splitMix(splitMix(seed) ^ static_cast<std::uint64_t>(entry)) ^ static_cast<std::uint64_t>(replicate));
}

std::uint64_t uniformBelow(std::mt19937_64& g, std::uint64_t m) {
  // The largest multiple of m that 64 bits hold: words at or above it would favour the small remainders.
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % m;
  for (;;) {
    const std::uint64_t x = g();
    if (x < limit) return x % m;
  }
}

std::vector<int> blockOrder(int n, int block, std::mt19937_64& g) {
  std::vector<int> order;
  order.reserve(std::size_t(std::max(n, 0)));
  block = std::clamp(block, 1, std::max(n, 1));
  while (static_cast<int>(order.size()) < n) {
    const auto start = static_cast<int>(uniformBelow(g, std::uint64_t(n)));
    for (int k = 0; k < block && static_cast<int>(order.size()) < n; ++k) order.push_back((start + k) % n);
  }
  return order;
}

std::vector<StatisticInterval> bootstrapIntervals(const Config& cfg, const Series& s, const MODEL::KeptModel& model,
                                                  int dof, const PROCS::SearchOptions& search, std::string_view name,
                                                  const BootstrapOptions& options) {
  const std::vector<NamedValue> columns = statisticColumns(cfg, statisticsOf(cfg, s, model));
  const std::size_t nstat = columns.size();
  std::vector<StatisticInterval> rows = rowsToFill(cfg, columns);

  const refine::RefineProblem pr = refine::problemOf(cfg, s, model);
  const std::vector<double> fitted = refine::modelValues(pr, pr.start, pr.startConsts);
  std::vector<double> residues(fitted.size());
  bool finite = options.replicates > 0 && !fitted.empty() && dof > 0;
  // The fit takes the residues' sum of squares down by p of n shares of the noise's.
  const double widen = std::sqrt(static_cast<double>(fitted.size()) / static_cast<double>(std::max(dof, 1)));
  for (std::size_t q = 0; q < fitted.size(); ++q) {
    residues[q] = (pr.y[q] - fitted[q]) * widen;
    finite = finite && std::isfinite(residues[q]);
  }
  if (!finite) {
    for (StatisticInterval& r : rows)
      if (!r.why) r.why = dof > 0 ? formats::NoInterval::NotFinite : formats::NoInterval::NoDegrees;
    return rows;
  }

  // Each replicate has a seed and a slot of its own, so that how they are
  // spread over the threads changes nothing.
  const int replicates = options.replicates;
  std::vector<std::vector<double>> results(static_cast<std::size_t>(replicates));
  const int threads = std::clamp(search.threads, 1, replicates);
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
  auto work = [&](int w) {
    coeftable::TQuantiles quantiles;
    try {
      for (int r = w; r < replicates; r += threads) {
        if (search.cancel && search.cancel->load(std::memory_order_relaxed))
          throw INPOUTP::RunEnd{INPOUTP::EXIT_INTERRUPTED};
        results[std::size_t(r)] = replicateStatistics(cfg, s, model, fitted, residues, name,
                                                      replicateSeed(options.seed, options.entry, r), quantiles);
      }
    } catch (...) {
      failures[std::size_t(w)] = std::current_exception();
    }
  };
  if (threads == 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    for (int w = 0; w < threads; ++w) pool.emplace_back(work, w);
    for (auto& t : pool) t.join();
  }
  for (const auto& f : failures)
    if (f) std::rethrow_exception(f);

  for (std::size_t k = 0; k < nstat; ++k) {
    StatisticInterval& r = rows[k];
    if (r.why) continue;
    std::vector<double> values;
    for (const auto& res : results)
      if (std::isfinite(res[k])) values.push_back(res[k]);
    if (!std::isfinite(r.value)) {
      r.why = formats::NoInterval::NotFinite;
      continue;
    }
    if (values.size() < 2 || 2 * values.size() < std::size_t(replicates)) {
      r.why = formats::NoInterval::FewReplicates;
      continue;
    }
    std::sort(values.begin(), values.end());
    double mean = 0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    double squares = 0;
    for (const double v : values) squares += (v - mean) * (v - mean);
    r.se = std::sqrt(squares / static_cast<double>(values.size() - 1));
    r.lower = percentile(values, 0.025);
    r.upper = percentile(values, 0.975);
    r.method = Method::Bootstrap;
  }
  return rows;
}

}  // namespace uncertainty

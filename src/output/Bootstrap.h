// The residual bootstrap of a refined fit's statistics: residues resampled
// in blocks of one year of steps, each replicate refined as the run refines a
// series, from the series' refined model (a grid search for each would cost
// all but a few per cent of the time and move the start only), percentile
// intervals. Reproducible from a seed on any thread count.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"
#include "output/StatisticsUncertainty.h"
#include "search/Procs.h"

namespace uncertainty {

// The seed of a run without --seed.
constexpr std::uint64_t DEFAULT_SEED = 29;
constexpr int MAX_REPLICATES = 100000;

struct BootstrapOptions {
  int replicates = 0;  // 0: the delta method
  std::uint64_t seed = DEFAULT_SEED;
  long entry = 0;  // the entry's place in the list, which its replicates' seeds depend on
};

// The seed of replicate r of an entry: the same on every machine and thread count.
std::uint64_t replicateSeed(std::uint64_t seed, long entry, int replicate);

// A uniform integer in [0, m), m > 0, by rejection from the generator's
// 64-bit words: the same on every standard library.
std::uint64_t uniformBelow(std::mt19937_64& g, std::uint64_t m);

// The residues' order in a replicate: blocks of `block` consecutive points,
// each starting at a uniform point and going on from the first point past the
// last (so that every residue is drawn as often as any other, those at the
// ends too), joined and cut to n.
std::vector<int> blockOrder(int n, int block, std::mt19937_64& g);

// Bootstrap intervals of the statistics of a series fitted with `model` (the
// refined model, in the units of the values) with `dof` residual degrees of
// freedom, by which the residues are widened to the noise they estimate.
// Each replicate is refined from `model` as the run refines a series, the
// replicates spread over the threads of `search` (whose cancel stops them).
std::vector<StatisticInterval> bootstrapIntervals(const INPOUTP::Config& cfg, const INPOUTP::Series& s,
                                                  const MODEL::KeptModel& model, int dof,
                                                  const PROCS::SearchOptions& search, std::string_view name,
                                                  const BootstrapOptions& options);

}  // namespace uncertainty

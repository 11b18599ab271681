// What the intervals of Uncertainty.csv cost beside the refined fit, on one
// thread per series: the search and refinement with the result walk of every
// series, the delta method's intervals of the same series, and the bootstrap
// of a series with a number of replicates.
//
//   uncertainty_bench [--replicates N] [--bootstrap-series K] DIR...
//
// Each DIR is a working directory (config.dat, files.dat and its series);
// the bootstrap runs on its first K treated series (default 1) with N
// replicates (default 200). Nothing is written.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/ConfigReader.h"
#include "io/RunContext.h"
#include "io/SeriesReader.h"
#include "output/Bootstrap.h"
#include "output/ResultWriter.h"
#include "output/StatisticsUncertainty.h"
#include "refine/RefinedFit.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Costs {
  int series = 0;
  double fitSeconds = 0, deltaSeconds = 0;
  int bootstrapped = 0;
  double bootstrapSeconds = 0;
};

Costs measure(const std::string& dir, int replicates, int bootstrapSeries) {
  std::ostringstream console, errors;
  INPOUTP::RunContext run(dir, console, errors);
  run.protocolTable.adopt("Protocol.txt", std::tmpfile());
  INPOUTP::Config cfg;
  INPOUTP::FileList files;
  INPOUTP::READCONFIG(run, cfg, INPOUTP::FitMode::Refined);
  INPOUTP::READFILELIST(run, files);
  const PROCS::SearchOptions search{PROCS::SearchPath::Fast, 1, INPOUTP::FitMode::Refined, nullptr};
  Costs c;
  auto s = std::make_unique<INPOUTP::Series>();
  for (int i = 1; i <= files.NFILES; ++i) {
    INPOUTP::MessageLog log;
    s->CURFILE = files.FNAMES(i);
    std::int32_t skip = 0;
    INPOUTP::READDATA(cfg, *s, log, run, skip, nullptr, INPOUTP::FitMode::Refined);
    if (skip != 0) continue;
    const std::string name(files.FNAMES(i).trimmed());
    auto start = Clock::now();
    const refine::RefinedSearch fit = refine::searchAndRefine(cfg, *s, search, name);
    if (!fit.found.IFOUND) continue;
    // As the run does: the walk's step table once, for the result and the intervals.
    const INPOUTP::StepTable steps = INPOUTP::stepTable(cfg, *s, fit.refinement.model.ECBEST);
    const INPOUTP::SeriesResult result = INPOUTP::seriesResult(cfg, *s, fit.refinement.model, false, &steps);
    c.fitSeconds += since(start);
    start = Clock::now();
    const auto rows =
        uncertainty::deltaIntervals(cfg, *s, fit.refinement.model, fit.refinement.covariance,
                                    fit.refinement.valueExponent, fit.refinement.tQuantile, &result.statistics, &steps);
    c.deltaSeconds += since(start);
    ++c.series;
    if (c.bootstrapped < bootstrapSeries) {
      start = Clock::now();
      uncertainty::bootstrapIntervals(cfg, *s, fit.refinement.model, fit.refinement.residualDof, search, name,
                                      {replicates, uncertainty::DEFAULT_SEED, i});
      c.bootstrapSeconds += since(start);
      ++c.bootstrapped;
    }
  }
  run.closeTables(0);
  return c;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

}  // namespace

int main(int argc, char** argv) {
  int replicates = 200, bootstrapSeries = 1;
  std::vector<std::string> dirs;
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--replicates") && k + 1 < argc)
      replicates = std::atoi(argv[++k]);
    else if (!std::strcmp(argv[k], "--bootstrap-series") && k + 1 < argc)
      bootstrapSeries = std::atoi(argv[++k]);
    else
      dirs.emplace_back(argv[k]);
  }
  if (dirs.empty() || replicates < 1) {
    std::cerr << "usage: uncertainty_bench [--replicates N] [--bootstrap-series K] DIR...\n";
    return 2;
  }
  std::printf("One thread per series; load average %s at the start.\n", loadAverage().c_str());
  std::printf("%-28s %7s %12s %12s %9s %16s\n", "configuration", "series", "refined s", "delta s", "delta %",
              "bootstrap s/ser");
  for (const std::string& dir : dirs) {
    const Costs c = measure(dir, replicates, bootstrapSeries);
    const std::string label = dir.size() > 28 ? dir.substr(dir.size() - 28) : dir;
    std::printf("%-28s %7d %12.4f %12.4f %8.1f%% %16.3f\n", label.c_str(), c.series, c.fitSeconds, c.deltaSeconds,
                c.fitSeconds > 0 ? 100 * c.deltaSeconds / c.fitSeconds : 0.0,
                c.bootstrapped ? c.bootstrapSeconds / c.bootstrapped : 0.0);
  }
  std::printf("bootstrap: %d replicates of each of the first %d series, each refined.\n", replicates, bootstrapSeries);
  return 0;
}

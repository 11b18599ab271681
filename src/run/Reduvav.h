// The program REDUVAV: one batch run over the series of files.dat, with the
// series spread over threads and every output written in list order.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "model/Config.h"
#include "model/Series.h"
#include "output/Bootstrap.h"
#include "search/Procs.h"

namespace REDUVAV {

// What a worker may hold of an entry's console and protocol lines until its
// turn: an entry beyond it is treated again at its turn by the thread that
// writes, its lines going straight to the files. A run holds up to four
// entries per worker, so this keeps their lines to a few MiB per thread;
// a usual entry has a few hundred bytes, and only series files with
// thousands of unreadable lines are read twice.
constexpr std::size_t HELD_OUTPUT_LIMIT = 1024 * 1024;

struct RunOptions {
  std::string directory;  // working directory of the run; empty: the current one
  int threads = 0;        // 0: OMP_NUM_THREADS if set, else all hardware threads
  bool refine = false;    // the refined fit
  // With refine: bootstrap replicates per series for the intervals of the
  // statistics (0: the delta method), and the seed they are drawn from.
  int bootstrap = 0;
  std::uint64_t seed = uncertainty::DEFAULT_SEED;
  bool quiet = false;     // no routine console lines (skips, stops, warnings and errors stay)
  // Called on the committing thread after each list entry is committed, in list order.
  std::function<void(int done, int total, std::string_view name)> progress;
  // The evaluation of the search passes (the reference is for checks and timing).
  PROCS::SearchPath search = PROCS::SearchPath::Fast;
  // Bytes of an entry's lines a worker holds (see HELD_OUTPUT_LIMIT).
  std::size_t heldOutputLimit = HELD_OUTPUT_LIMIT;
  // Once it is true, the run stops between entries and between search
  // passes, ending with EXIT_INTERRUPTED: every file written so far is whole,
  // nothing of later entries is written and the protocol has no "Done".
  const std::atomic<bool>* cancel = nullptr;
};

// Runs the batch: protocol, configuration, file list, statistics table, every
// listed series. Returns the exit status: 0 for a completed run (also with
// skipped series), 1 for a stop of the program's own, 2 for an error of the
// input/output layer. Each run starts from a fresh state, so a process may
// run several batches, also side by side in different directories.
int run(const RunOptions& options, std::ostream& console, std::ostream& errors);
int run(std::ostream& console, std::ostream& errors);  // default options, as today

// What a run leaves behind: its configuration, its file list, the state of
// the last series treated and the result of the last search.
struct RunState {
  INPOUTP::Config config;
  INPOUTP::FileList files;
  INPOUTP::Series series;
  PROCS::SearchResult search;
};
// A run that treats the series one after another in a single series state
// (the passes still use options.threads), and leaves its state in `state`.
int run(const RunOptions& options, std::ostream& console, std::ostream& errors, RunState& state);

// How a run's threads are split: series side by side, each pass on its own threads.
struct RunShape {
  int workers = 1;      // series treated at the same time
  int passThreads = 1;  // threads of each of their passes
};
// For `threads` threads in all (0: as RunOptions::threads), `entries` series
// and passes of `candidates` candidates: a series side by side for every
// thread but one, which the thread that writes the run's files keeps, unless
// there are fewer series than threads, in which case the passes take the
// threads left over (never more than they can use). A run gives the kept
// thread to one more worker where the writing thread has little to do.
RunShape runShape(int threads, long entries, long candidates);

// The thread count a run with RunOptions::threads = 0 uses.
int defaultThreads();

}  // namespace REDUVAV

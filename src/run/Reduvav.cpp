// The batch driver: reads the configuration and the list, has the series
// treated (side by side on worker threads where there are threads for it)
// and writes every entry's outputs strictly in list order.
#include "run/Reduvav.h"

#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/Formats.h"
#include "io/ConfigReader.h"
#include "io/ProtocolBatch.h"
#include "io/RunContext.h"
#include "io/RunLock.h"
#include "io/SeriesReader.h"
#include "model/Model.h"
#include "output/ResultWriter.h"
#include "refine/RefinedFit.h"
#include "run/Entry.h"
#include "search/FastSearch.h"

namespace REDUVAV {

using namespace INPOUTP;

namespace {

FitMode fitMode(const RunOptions& options) { return options.refine ? FitMode::Refined : FitMode::Grid; }

// What treating one entry gives, before anything of it is written.
struct EntryRecord {
  explicit EntryRecord(std::size_t heldLimit = 0) : log(heldLimit) {}

  EntryOutcome outcome;
  MessageLog log;                // console and protocol lines in their order
  std::optional<FileId> source;  // the series file read; empty when not found
  std::exception_ptr failure;    // anything else that went wrong
  bool overflowed = false;       // its lines passed the log's limit: to be treated at its turn
  double treatSeconds = 0;       // what treating it took its worker

  void clear() {
    outcome = {};
    log.clear();
    source.reset();
    failure = nullptr;
    overflowed = false;
    treatSeconds = 0;
  }
};

bool cancelled(const RunOptions& options) { return options.cancel && options.cancel->load(std::memory_order_relaxed); }

// Reads, searches and walks one entry. Its messages go to `out`: the run's
// messages when the entry is treated at its turn (the series file is then
// read between the same writes as ever), else the record's log; a log that
// passes its limit leaves the record marked `overflowed`, to be treated at
// its turn. Writes no result. `quiet` leaves out the routine console line.
void treatEntry(const Config& cfg, const RunContext& run, const ListEntry& entry, Series& s,
                const PROCS::SearchOptions& search, const uncertainty::BootstrapOptions& bootstrap, bool quiet,
                EntryRecord& rec, Messages& out) {
  rec.clear();
  try {
    rec.outcome = REDUVAV::treatEntry(cfg, run, entry, s, search, quiet, out, rec.source, bootstrap);
  } catch (const MessageLog::Full&) {
    rec.clear();
    rec.overflowed = true;
  } catch (...) {
    rec.failure = std::current_exception();
  }
}

// The reasons why statistics of the run have no interval, each said once in
// the protocol, at the first entry it comes up with.
using NoIntervalNotes = std::set<formats::NoInterval>;

// Writes what an entry gave, as the run does at its turn; ends the run where
// the entry ends it or a write fails. `out` may hold protocol lines of the
// entry treated at its turn; each file gets them before anything later.
void commitEntry(RunContext& run, ProtocolBatch& out, const EntryRecord& rec, NoIntervalNotes& notes) {
  out.flush();
  if (rec.failure) std::rethrow_exception(rec.failure);
  rec.log.replay(out);
  out.flush();
  const EntryOutcome& o = rec.outcome;
  if (o.end == EntryEnd::Stopped) throw RunEnd{o.status};
  if (o.end != EntryEnd::Treated) return;
  commitResult(run, o.result);
  if (o.result.refined && run.uncertainty.isOpen()) {
    if (!o.uncertaintyRows.empty()) run.append(run.uncertainty, o.uncertaintyRows);
    for (const auto& r : o.uncertainty)
      if (r.why && notes.insert(*r.why).second) out.protocol(formats::noIntervalNote(*r.why, o.name));
  }
  for (const auto& w : o.warnings) run.warning(w);
  out.protocol(formats::entryTreated(o.name));
  out.flush();
}

// Whether an entry treated ahead of its turn may have read something else
// than it would read now: a file this run has written since, or a file that
// was missing and is there now.
bool readTooEarly(const RunContext& run, const Config& cfg, const EntryRecord& rec) {
  if (rec.source) return run.wasWritten(*rec.source);
  std::string path(cfg.INDIR.trimmed());
  path += rec.outcome.name;
  if (path.find('\0') != std::string::npos) return false;
  path = run.resolve(path);
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// A long list starts with a worker fewer than there are threads, so that the
// writing thread, which every entry waits for, has a core of its own: with
// small series on 15 cores it is busy most of the time, and sharing a core
// with the workers by turns slowed the whole run by a tenth to a fifth (more
// than letting a worker go later won back). Once the first round of entries
// shows it needs less than this share of a core (big series, whose files are
// few for their work), one more worker takes the core instead.
constexpr double WRITER_SHARE_FOR_OWN_CORE = 0.5;

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The entries between the workers and the writing thread: entry j in slot
// j % size, at most `size` entries ahead of the one being written.
class EntryWindow {
 public:
  EntryWindow(int size, std::size_t heldLimit) : slots_(size, EntryRecord(heldLimit)), ready_(size), turn_(size) {
    for (auto& r : ready_) r.store(0, std::memory_order_relaxed);
    for (int k = 0; k < size; ++k) turn_[k].store(k, std::memory_order_relaxed);
  }

  EntryRecord& slot(int j) { return slots_[index(j)]; }

  // The next entry for a worker to treat, once entry j - size is written;
  // -1 when there is none left (of n) or the run stops.
  int take(int n) {
    const int j = next_.fetch_add(1, std::memory_order_relaxed);
    if (j >= n) return -1;
    std::atomic<int>& myTurn = turn_[index(j)];
    for (int t = myTurn.load(std::memory_order_acquire); t < j; t = myTurn.load(std::memory_order_acquire))
      myTurn.wait(t, std::memory_order_acquire);
    return stopping_.load(std::memory_order_acquire) ? -1 : j;
  }

  // Entry j is treated.
  void handIn(int j) {
    ready_[index(j)].store(j + 1, std::memory_order_release);
    ready_[index(j)].notify_one();
  }

  // Waits until entry j is treated.
  void awaitTreated(int j) {
    std::atomic<int>& r = ready_[index(j)];
    for (int v = r.load(std::memory_order_acquire); v != j + 1; v = r.load(std::memory_order_acquire))
      r.wait(v, std::memory_order_acquire);
  }

  // Entry j is written: its slot goes to entry j + size.
  void release(int j) {
    ready_[index(j)].store(0, std::memory_order_relaxed);
    turn_[index(j)].store(j + size(), std::memory_order_release);
    turn_[index(j)].notify_one();
  }

  // Lets every waiting worker go without an entry.
  void stop() {
    stopping_.store(true, std::memory_order_release);
    for (auto& t : turn_) {
      t.store(std::numeric_limits<int>::max(), std::memory_order_release);
      t.notify_all();
    }
  }

 private:
  int size() const { return static_cast<int>(slots_.size()); }
  std::size_t index(int j) const { return static_cast<std::size_t>(j % size()); }

  std::vector<EntryRecord> slots_;
  // ready_[j % size] is j + 1 once entry j is treated; 0 while the slot is
  // free or being filled.
  std::vector<std::atomic<int>> ready_;
  // turn_[k] is the entry that may fill slot k next. Each worker waits on
  // the slot of its own entry only, so a write wakes no more than the one
  // worker that waits for it.
  std::vector<std::atomic<int>> turn_;
  std::atomic<int> next_{0};
  std::atomic<bool> stopping_{false};
};

// Whether the core the writing thread keeps should go to one more worker:
// decided once the first round of entries is written.
class WriterShare {
 public:
  WriterShare(bool open, int workers) : open_(open), workers_(workers) {}

  // Entry j took its worker `treated` seconds and this thread `written`.
  // True once, when the worker is to be added.
  bool addWorker(int j, double treated, double written) {
    if (!open_) return false;
    writeSeconds_ += written;
    treatSeconds_ += treated;
    // The workers hand in `workers` entries in the time one takes.
    if (j + 1 < workers_) return false;
    open_ = false;
    return writeSeconds_ * workers_ < WRITER_SHARE_FOR_OWN_CORE * treatSeconds_;
  }

 private:
  bool open_;
  int workers_;
  double writeSeconds_ = 0, treatSeconds_ = 0;
};

struct Batch {
  RunContext& run;
  const Config& cfg;
  const FileList& files;
  const RunOptions& options;
  RunShape shape;
  int threads;

  PROCS::SearchOptions search() const { return {options.search, shape.passThreads, fitMode(options), options.cancel}; }
  bool quiet() const { return options.quiet; }
  // Entry i of the list (from 1).
  uncertainty::BootstrapOptions bootstrap(int i) const { return {options.bootstrap, options.seed, i}; }

  void progress(int done) const {
    if (options.progress) options.progress(done, files.NFILES, files.FNAMES(done).trimmed());
  }

  // One entry after the other in one series state; `last` is the result of
  // the last search.
  void serial(Series& s, PROCS::SearchResult& last) const {
    EntryRecord rec;
    ProtocolBatch out(run);
    NoIntervalNotes notes;
    run.noteWrittenFiles(false);  // each series is read at its turn
    for (int i = 1; i <= files.NFILES; ++i) {
      if (cancelled(options)) throw RunEnd{EXIT_INTERRUPTED};
      treatEntry(cfg, run, files.entry(i), s, search(), bootstrap(i), quiet(), rec, out);
      if (rec.outcome.found) last = *rec.outcome.found;
      commitEntry(run, out, rec, notes);
      progress(i);
    }
  }

  // Workers treat the entries in list order, each in a series state of its
  // own, at most a window of entries ahead of the one being written; this
  // thread writes them in list order. A few entries per worker let the others
  // go on while one is held up (on a busy machine a worker may lose its core
  // for longer than a small series takes).
  void parallel() const {
    const int n = files.NFILES;
    EntryWindow window(4 * shape.workers, options.heldOutputLimit);
    auto worker = [&] { treatInTurn(window, n); };
    std::vector<std::thread> workers;
    auto finish = [&] {
      window.stop();
      for (auto& t : workers) t.join();
      workers.clear();
    };
    workers.reserve(static_cast<std::size_t>(shape.workers) + 1);  // room for the one that may be added
    for (int w = 0; w < shape.workers; ++w) workers.emplace_back(worker);

    std::unique_ptr<Series> again;  // for entries treated anew at their turn
    ProtocolBatch out(run);
    NoIntervalNotes notes;
    WriterShare share(shape.passThreads == 1 && shape.workers < threads && shape.workers < n, shape.workers);
    try {
      for (int j = 0; j < n; ++j) {
        window.awaitTreated(j);
        if (cancelled(options)) throw RunEnd{EXIT_INTERRUPTED};
        EntryRecord& rec = window.slot(j);
        if (rec.overflowed || (rec.outcome.end != EntryEnd::Stopped && !rec.failure && readTooEarly(run, cfg, rec))) {
          if (!again) again = std::make_unique<Series>();
          treatEntry(cfg, run, files.entry(j + 1), *again, search(), bootstrap(j + 1), quiet(), rec, out);
        }
        const auto start = std::chrono::steady_clock::now();
        commitEntry(run, out, rec, notes);
        const double treated = rec.treatSeconds;
        window.release(j);
        progress(j + 1);
        if (share.addWorker(j, treated, secondsSince(start))) {
          try {
            workers.emplace_back(worker);
          } catch (const std::system_error&) {
            // The run goes on with the workers it has.
          }
        }
      }
    } catch (...) {
      finish();
      throw;
    }
    finish();
  }

  // A worker: treats the entries the window hands it, each into its slot.
  void treatInTurn(EntryWindow& window, int n) const {
    std::unique_ptr<Series> s;
    for (int j; (j = window.take(n)) >= 0;) {
      EntryRecord& rec = window.slot(j);
      const auto start = std::chrono::steady_clock::now();
      try {
        if (cancelled(options)) {
          // Its turn ends the run before anything of it is written.
          rec.clear();
          rec.outcome.end = EntryEnd::Stopped;
          rec.outcome.status = EXIT_INTERRUPTED;
        } else {
          if (!s) s = std::make_unique<Series>();
          treatEntry(cfg, run, files.entry(j + 1), *s, search(), bootstrap(j + 1), quiet(), rec, rec.log);
        }
      } catch (...) {
        // Only the series state can fail here; the entry's turn reports it.
        rec.clear();
        rec.failure = std::current_exception();
      }
      rec.treatSeconds = secondsSince(start);
      window.handIn(j);
    }
  }
};

// A second run on the same outputs stops before it empties one of them.
void lockOutput(RunContext& run, runlock::RunLocks& locks, const std::string& path) {
  const std::string refusal = locks.take(run.resolve(path));
  if (!refusal.empty()) run.ioError(path, refusal);
}

void batch(RunContext& run, const RunOptions& options, RunState& state, bool oneSeriesState, runlock::RunLocks& locks) {
  lockOutput(run, locks, std::string(formats::PROTOCOL_FILE));
  run.openTable(run.protocolTable, std::string(formats::PROTOCOL_FILE), "");

  READCONFIG(run, state.config, fitMode(options));
  READFILELIST(run, state.files);
  const Config& cfg = state.config;

  const std::string stats = statisticsPath(cfg);
  lockOutput(run, locks, stats);
  run.openTable(run.statistics, stats, formats::statisticsHeader(cfg.resolution()));
  if (options.refine) {
    run.openTable(run.coefficients, refine::coefficientsPath(cfg), formats::COEFFICIENTS_HEADER);
    run.openTable(run.fit, refine::fitPath(cfg), formats::FIT_HEADER);
    run.openTable(run.uncertainty, uncertainty::uncertaintyPath(cfg), formats::UNCERTAINTY_HEADER);
  }

  const int threads = options.threads > 0 ? options.threads : defaultThreads();
  Batch b{run,    cfg, state.files, options, runShape(threads, state.files.NFILES, MODEL::candidatesPerPass(cfg)),
          threads};
  if (oneSeriesState) {
    b.shape = {1, threads};
    b.serial(state.series, state.search);
  } else if (threads <= 1 || state.files.NFILES <= 1) {
    b.serial(state.series, state.search);
  } else {
    b.parallel();
  }

  for (OutputTable* table : {&run.statistics, &run.coefficients, &run.fit, &run.uncertainty}) run.closeTable(*table);
  run.protocol(formats::DONE);
}

int outOfMemory(std::ostream& errors) {
  errors << "reduvav: out of memory\n";
  return EXIT_IOERR;
}

int runWith(const RunOptions& options, std::ostream& console, std::ostream& errors, RunState& state,
            bool oneSeriesState) {
  try {
    RunContext run(options.directory, console, errors);
    runlock::RunLocks locks;  // held until every file is closed
    int status = 0;
    try {
      batch(run, options, state, oneSeriesState, locks);
    } catch (const RunEnd& end) {
      status = end.status;
    } catch (const std::bad_alloc&) {
      status = outOfMemory(errors);
    }
    status = run.closeTables(status);
    console.flush();
    errors.flush();
    return status;
  } catch (const std::bad_alloc&) {
    return outOfMemory(errors);
  }
}

}  // namespace

int defaultThreads() { return std::max(1, omp_get_max_threads()); }

RunShape runShape(int threads, long entries, long candidates) {
  if (threads <= 0) threads = defaultThreads();
  RunShape shape;
  // A long list leaves a thread to the writing thread.
  shape.workers = static_cast<int>(std::max(1L, entries >= threads ? threads - 1L : entries));
  shape.passThreads = std::max(1, std::min(threads / shape.workers, PROCS::FAST::usefulPassThreads(candidates)));
  return shape;
}

int run(const RunOptions& options, std::ostream& console, std::ostream& errors) {
  std::unique_ptr<RunState> state;
  try {
    state = std::make_unique<RunState>();
  } catch (const std::bad_alloc&) {
    return outOfMemory(errors);
  }
  return runWith(options, console, errors, *state, false);
}

int run(std::ostream& console, std::ostream& errors) { return run(RunOptions{}, console, errors); }

int run(const RunOptions& options, std::ostream& console, std::ostream& errors, RunState& state) {
  state = RunState{};
  return runWith(options, console, errors, state, true);
}

}  // namespace REDUVAV

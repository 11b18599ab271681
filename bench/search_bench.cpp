// Times whole batch runs of the reference and the fast search side by side on
// the shipped configurations under bench/data and on the batches that
// make_data.py --batch writes, each run in a child process of its own so that
// its peak memory is its own, and checks that every run wrote the same result
// files and statistics.
//
//   search_bench [--only NAME] [--fast-only] [--refine] [--batches DIR] [DATA_DIR]
//
// --fast-only skips the reference runs (their columns then show 0); the
// batches, of hundreds of series, always do. Without --batches (a folder
// holding batch-monthly, batch-daily and batch-medium) only the shipped
// configurations run. --refine times every configuration once more with the
// refined fit, on one and on all threads, and shows what it adds. The runs
// write under TMPDIR (default /tmp).
#include <malloc.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run/Reduvav.h"
#include "search/Procs.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int threads = 0;
  int status = -1;
  int runs = 0;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Peak resident set of this process in KiB.
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

// The machine's load over the last 1, 5 and 15 minutes.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Runs the batch of one configuration in a copy of its folder, in a child
// process; threads 0 means OpenMP's default (OMP_NUM_THREADS or all).
Measure runChild(const fs::path& config, const fs::path& work, PROCS::SearchPath path, int threads,
                 bool refine = false, double budget = 1.0) {
  fs::remove_all(work);
  fs::copy(config, work, fs::copy_options::recursive);
  fs::create_directories(work / "out");
  int fd[2];
  if (pipe(fd) != 0) std::exit(3);
  // The child starts with the pages this process holds, and they count in its
  // peak: what the comparison of earlier outputs freed goes back first.
  malloc_trim(0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    if (chdir(work.c_str()) != 0) _exit(3);
    if (threads > 0) omp_set_num_threads(threads);
    REDUVAV::RunOptions options;
    options.threads = threads;
    options.search = path;
    options.refine = refine;
    // Short runs are repeated until they add up to a second; their median
    // counts, which a passing disturbance of the machine hardly moves. Each
    // starts, as the first, with an empty output folder: rewriting files that
    // are there costs the file system more than writing new ones, and that
    // cost would be counted on the one writing thread.
    Measure m;
    std::vector<double> times;
    double total = 0;
    do {
      if (!times.empty()) {
        fs::remove_all("out");
        fs::create_directories("out");
      }
      std::ostringstream console, errors;
      const auto t0 = std::chrono::steady_clock::now();
      m.status = REDUVAV::run(options, console, errors);
      times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      total += times.back();
    } while (m.status == 0 && total < budget && times.size() < 25);
    std::sort(times.begin(), times.end());
    m.seconds = times[times.size() / 2];
    m.runs = static_cast<int>(times.size());
    m.peakKiB = peakKiB();
    m.threads = path == PROCS::SearchPath::Reference ? 1 : omp_get_max_threads();
    if (write(fd[1], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) _exit(3);
    _exit(0);
  }
  close(fd[1]);
  Measure m;
  if (read(fd[0], &m, sizeof m) != static_cast<ssize_t>(sizeof m)) m.status = -1;
  close(fd[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return m;
}

// A machine shared with others runs faster or slower for seconds at a time:
// the runs on one and on all threads take turns, so that both meet the same
// spells, and each shows the median of its turns. A run of many seconds
// meets many spells by itself and takes one turn.
constexpr int TURNS = 3;
constexpr double ONE_TURN_SECONDS = 5.0;

struct Pair {
  Measure one, all;
};

Pair runPair(const fs::path& config, const fs::path& work1, const fs::path& workAll, bool refine) {
  std::vector<Measure> ones, alls;
  for (int t = 0; t < TURNS; ++t) {
    ones.push_back(runChild(config, work1, PROCS::SearchPath::Fast, 1, refine, 1.0 / TURNS));
    alls.push_back(runChild(config, workAll, PROCS::SearchPath::Fast, 0, refine, 1.0 / TURNS));
    if (ones.back().seconds > ONE_TURN_SECONDS) break;
  }
  auto median = [](std::vector<Measure> ms) {
    Measure m = ms.front();
    for (const Measure& x : ms) {
      m.peakKiB = std::max(m.peakKiB, x.peakKiB);
      if (x.status != 0) m.status = x.status;
    }
    std::sort(ms.begin(), ms.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    m.seconds = ms[ms.size() / 2].seconds;
    return m;
  };
  return {median(ones), median(alls)};
}

// Every result file and the statistics of a run, by name.
std::vector<std::pair<std::string, std::string>> outputs(const fs::path& work) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : fs::directory_iterator(work / "out"))
    files.emplace_back(e.path().filename().string(), readFile(e.path()));
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data = REDUVAV_BENCH_DATA;
  fs::path batches;
  std::string only;
  bool fastOnly = false, refine = false;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--only") == 0 && a + 1 < argc)
      only = argv[++a];
    else if (std::strcmp(argv[a], "--batches") == 0 && a + 1 < argc)
      batches = argv[++a];
    else if (std::strcmp(argv[a], "--fast-only") == 0)
      fastOnly = true;
    else if (std::strcmp(argv[a], "--refine") == 0)
      refine = true;
    else
      data = argv[a];
  }
  struct Configuration {
    std::string name;
    fs::path folder;
    bool reference;
  };
  std::vector<Configuration> configurations;
  for (const char* name : {"light", "medium", "heavy", "daily"}) configurations.push_back({name, data / name, !fastOnly});
  if (!batches.empty())
    for (const char* name : {"batch-monthly", "batch-daily", "batch-medium"})
      configurations.push_back({name, batches / name, false});
  // The runs write where TMPDIR says, so that the cost of creating their
  // files can be told from the cost of the fits (a memory file system).
  const char* tmpdir = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/reduvav-bench-XXXXXX";
  if (!mkdtemp(tmpl.data())) return 3;
  const fs::path scratch = tmpl;

  std::printf("%d hardware threads; load average %s\n", omp_get_num_procs(), loadAverage().c_str());
  std::printf("%-13s %11s %11s %11s %9s %9s %9s %9s %s\n", "config", "reference", "fast 1 th", "fast all",
              "ratio 1", "ratio all", "threads", "scaling", "peak MiB (ref/1/all)  outputs");
  bool allSame = true;
  struct Refined {
    std::string name;
    Measure one, refinedOne, all, refinedAll;
  };
  std::vector<Refined> refined;
  for (const auto& [name, config, withReference] : configurations) {
    if (!only.empty() && only != name) continue;
    const fs::path wr = scratch / (name + "-ref"), w1 = scratch / (name + "-fast1"), wn = scratch / (name + "-fastall");
    const Measure ref = withReference ? runChild(config, wr, PROCS::SearchPath::Reference, 1) : Measure{};
    const auto [one, all] = runPair(config, w1, wn, false);
    const auto outRef = outputs(withReference ? wr : w1);
    const bool same = (!withReference || ref.status == 0) && one.status == 0 && all.status == 0 && !outRef.empty() &&
                      outRef == outputs(w1) && outRef == outputs(wn);
    allSame = allSame && same;
    fs::remove_all(wr);
    fs::remove_all(w1);
    fs::remove_all(wn);
    if (refine) {
      const fs::path r1 = scratch / (name + "-refine1"), rn = scratch / (name + "-refineall");
      const auto [refinedOne, refinedAll] = runPair(config, r1, rn, true);
      allSame = allSame && refinedOne.status == 0 && refinedAll.status == 0 && outputs(r1) == outputs(rn);
      fs::remove_all(r1);
      fs::remove_all(rn);
      refined.push_back({name, one, refinedOne, all, refinedAll});
    }
    std::printf("%-13s %10.3fs %10.3fs %10.3fs %8.1fx %8.1fx %9d %8.2fx %6.1f/%.1f/%.1f  %s\n", name.c_str(), ref.seconds,
                one.seconds, all.seconds, ref.seconds / one.seconds, ref.seconds / all.seconds, all.threads,
                one.seconds / all.seconds, ref.peakKiB / 1024.0, one.peakKiB / 1024.0, all.peakKiB / 1024.0,
                same ? "identical" : "DIFFERENT");
    std::fflush(stdout);
  }
  std::printf("times: median of repeated whole runs, at least 1 s of them each, the fast ones in %d turns on one\n"
              "and on all threads (one for runs over %.0f s); ratio: reference time / fast time; scaling: fast on\n"
              "1 thread / fast on all threads; batches: whole lists, series side by side\n",
              TURNS, ONE_TURN_SECONDS);
  if (refine) {
    std::printf("\n%-13s %11s %11s %8s %11s %11s %8s\n", "config", "fast 1 th", "refined 1", "added", "fast all",
                "refined all", "added");
    for (const auto& r : refined)
      std::printf("%-13s %10.3fs %10.3fs %7.1f%% %10.3fs %10.3fs %7.1f%%\n", r.name.c_str(), r.one.seconds,
                  r.refinedOne.seconds, 100 * (r.refinedOne.seconds / r.one.seconds - 1), r.all.seconds,
                  r.refinedAll.seconds, 100 * (r.refinedAll.seconds / r.all.seconds - 1));
    std::printf("refined: the same runs with --refine (their outputs the same on 1 and on all threads)\n");
  }
  std::printf("load average after: %s\n", loadAverage().c_str());
  fs::remove_all(scratch);
  return allSame ? 0 : 1;
}

// The program REDUVAV: one batch run in the current working directory.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace REDUVAV {

struct RunOptions {
  std::string directory;  // working directory of the run; empty: the current one
  int threads = 0;        // 0: OMP_NUM_THREADS if set, else all hardware threads
  bool refine = false;
  // Called on the committing thread after each list entry is committed, in list order.
  std::function<void(int done, int total, std::string_view name)> progress;
};

// Runs the batch with these options; see the overload below.
int run(const RunOptions& options, std::ostream& console, std::ostream& errors);

// Runs the batch: protocol, configuration, file list, statistics table, every
// listed series. Returns the exit status: 0 for a completed run (also with
// skipped series), 1 for a stop of the program's own, 2 for an error of the
// input/output layer. The run state is reset first, so a process may run
// several batches one after another.
int run(std::ostream& console, std::ostream& errors);

}  // namespace REDUVAV

// The program REDUVAV: one batch run in the current working directory.
#pragma once

#include <ostream>

namespace REDUVAV {

// Runs the batch: protocol, configuration, file list, statistics table, every
// listed series. Returns the exit status: 0 for a completed run (also with
// skipped series), 1 for a stop of the program's own, 2 for an error of the
// input/output layer. The run state is reset first, so a process may run
// several batches one after another.
int run(std::ostream& console, std::ostream& errors);

}  // namespace REDUVAV

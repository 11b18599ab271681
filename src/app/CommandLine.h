// The command line of reduvav: options and working directory, checked before
// anything of the run is read or written.
#pragma once

#include <optional>
#include <ostream>

#include "run/Reduvav.h"

namespace REDUVAV {

// More threads than this are refused: a mistyped count would otherwise have
// the thread library try to start that many.
constexpr int MAX_THREADS = 1024;

constexpr int EXIT_USAGE = 2;

struct CommandLine {
  RunOptions run;
  bool quiet = false;  // no progress line
};

// The options of a run, or, when `line` is empty, the exit status of a command
// line that has been answered (--help, --version: 0, text on `out`) or refused
// (EXIT_USAGE, message, usage line and hint on `err`).
struct ParsedCommandLine {
  std::optional<CommandLine> line;
  int status = 0;
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace REDUVAV

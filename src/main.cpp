// reduvav [OPTION]... [DIRECTORY]: one batch run (see reduvav --help).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "CommandLine.h"
#include "Progress.h"
#include "Reduvav.h"

namespace {

bool progressWanted(const REDUVAV::CommandLine& line) {
  const char* term = std::getenv("TERM");
  return !line.quiet && ::isatty(STDERR_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
}

// The run with a progress line on standard error; console lines that go to
// the same terminal clear it first.
int runWithProgress(REDUVAV::RunOptions options) {
  PROGRESS::ProgressLine line(std::cerr);
  PROGRESS::SharedTerminalBuf errorBuf(*std::cerr.rdbuf(), line);
  std::ostream errors(&errorBuf);
  std::optional<PROGRESS::SharedTerminalBuf> consoleBuf;
  if (::isatty(STDOUT_FILENO)) consoleBuf.emplace(*std::cout.rdbuf(), line);
  std::ostream console(consoleBuf ? &*consoleBuf : std::cout.rdbuf());
  options.progress = [&line](int done, int total, std::string_view name) { line.update(done, total, name); };
  int status;
  {
    PROGRESS::Ticker ticker(line);
    status = REDUVAV::run(options, console, errors);
  }
  line.finish();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const REDUVAV::ParsedCommandLine parsed = REDUVAV::parseCommandLine(argc, argv, std::cout, std::cerr);
  if (!parsed.line) return parsed.status;
  if (progressWanted(*parsed.line)) return runWithProgress(parsed.line->run);
  return REDUVAV::run(parsed.line->run, std::cout, std::cerr);
}

// reduvav [OPTION]... [DIRECTORY]: one batch run (see reduvav --help).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>

#include "app/CommandLine.h"
#include "app/Progress.h"
#include "run/Reduvav.h"

namespace {

bool progressWanted(const REDUVAV::CommandLine& line) {
  const char* term = std::getenv("TERM");
  return !line.quiet && ::isatty(STDERR_FILENO) && !(term && std::strcmp(term, "dumb") == 0);
}

// The run with a progress line on standard error; console lines that go to
// the same terminal clear it first.
int runWithProgress(REDUVAV::RunOptions options) {
  progress::ProgressLine line(std::cerr);
  progress::SharedTerminalBuf errorBuf(*std::cerr.rdbuf(), line);
  std::ostream errors(&errorBuf);
  std::optional<progress::SharedTerminalBuf> consoleBuf;
  if (::isatty(STDOUT_FILENO)) consoleBuf.emplace(*std::cout.rdbuf(), line);
  std::ostream console(consoleBuf ? &*consoleBuf : std::cout.rdbuf());
  options.progress = [&line](int done, int total, std::string_view name) { line.update(done, total, name); };
  progress::clearLineOnInterrupt();
  int status;
  {
    progress::Ticker ticker(line);
    status = REDUVAV::run(options, console, errors);
  }
  line.finish();
  return status;
}

// A standard stream started closed is held by a descriptor that cannot be
// written: no file the run opens takes its number, and writing the console
// fails as it should.
void holdClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDONLY) != fd) return;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit is then a write error like any other, reported as one.
  ::signal(SIGXFSZ, SIG_IGN);
  holdClosedStandardStreams();
  try {
    const REDUVAV::ParsedCommandLine parsed = REDUVAV::parseCommandLine(argc, argv, std::cout, std::cerr);
    if (!parsed.line) return parsed.status;
    if (progressWanted(*parsed.line)) return runWithProgress(parsed.line->run);
    return REDUVAV::run(parsed.line->run, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    std::cerr << "reduvav: out of memory\n";
    return 2;
  }
}

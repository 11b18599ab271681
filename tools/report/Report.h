// reduvav-report: a static HTML page of a batch run's results, written to
// report/index.html under the run's output prefix, with one chart file per
// treated series that the page loads when the series comes into view.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace REPORT {

struct Options {
  std::filesystem::path workDir = ".";  // where config.dat and files.dat are
  int threads = 4;                      // series read and charted at a time
};

constexpr int STATUS_CLEAN = 0;      // report written, nothing to note
constexpr int STATUS_NOTES = 1;      // report written, with notes on bad or partial input
constexpr int STATUS_NO_REPORT = 2;  // no report could be written

// Writes the report and one line per note to `messages`; returns a status.
int build(const Options& options, std::ostream& messages);

}  // namespace REPORT

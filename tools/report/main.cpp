// reduvav-report [DIRECTORY]: writes report/index.html under the output
// prefix of the run in DIRECTORY (default: the current directory).
#include <iostream>

#include <CLI/CLI.hpp>

#include "Report.h"

#ifndef REDUVAV_VERSION
// Has to be a string literal, because the version texts below join it to their own literals.
#define REDUVAV_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  REPORT::Options options;
  std::string dir = ".";
  CLI::App app{
      "Writes report/index.html under the output prefix of the run in DIRECTORY (default: the current\n"
      "directory). Exit status: 0 written, 1 written with notes on bad or partial input, 2 not written.",
      "reduvav-report"};
  app.add_option("DIRECTORY", dir, "working directory of the run (where config.dat is)");
  app.set_version_flag("--version", "reduvav-report " REDUVAV_VERSION);
  try {
    // Help and version requests arrive as exceptions too. CLI11 derives both from ParseError, so
    // their handlers must stay ahead of the general one or they would end as usage errors.
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "reduvav-report " REDUVAV_VERSION "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "reduvav-report: " << e.what() << "; usage: reduvav-report [--help] [--version] [DIRECTORY]\n";
    return REPORT::STATUS_NO_REPORT;
  }
  options.workDir = dir;
  // Notes go to standard error, and the status that build returns becomes the exit status
  // unchanged.
  return REPORT::build(options, std::cerr);
}

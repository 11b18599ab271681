// reduvav-report [DIRECTORY]: writes report/index.html under the output
// prefix of the run in DIRECTORY (default: the current directory).
#include <cstring>
#include <iostream>

#include "Report.h"

int main(int argc, char** argv) {
  REPORT::Options options;
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0))) {
    std::cerr << "usage: reduvav-report [DIRECTORY]\n"
                 "Writes report/index.html under the output prefix of the run in DIRECTORY\n"
                 "(default: the current directory). Exit status: 0 written, 1 written with\n"
                 "notes on bad or partial input, 2 not written.\n";
    return argc > 2 ? REPORT::STATUS_NO_REPORT : 0;
  }
  if (argc == 2) options.workDir = argv[1];
  return REPORT::build(options, std::cerr);
}

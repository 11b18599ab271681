// reduvav [OPTION]... [DIRECTORY]: one batch run (see reduvav --help).
#include <iostream>

#include "CommandLine.h"
#include "Reduvav.h"

int main(int argc, char** argv) {
  const REDUVAV::ParsedCommandLine parsed = REDUVAV::parseCommandLine(argc, argv, std::cout, std::cerr);
  if (!parsed.line) return parsed.status;
  return REDUVAV::run(parsed.line->run, std::cout, std::cerr);
}

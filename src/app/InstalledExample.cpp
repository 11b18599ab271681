#include "app/InstalledExample.h"

#include <filesystem>
#include <system_error>

// The documentation directory relative to the programs' directory, as the
// installation lays them out.
#ifndef REDUVAV_DOC_FROM_BIN
#define REDUVAV_DOC_FROM_BIN "../share/doc/reduvav"
#endif

namespace REDUVAV {

namespace {

// `path` as one word for sh.
std::string shellWord(const std::string& path) {
  if (path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._+-") ==
      std::string::npos)
    return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string installedExampleDirectory() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (ec || program.empty()) return {};
  const fs::path example = (program.parent_path() / REDUVAV_DOC_FROM_BIN / "examples" / "monthly").lexically_normal();
  if (!fs::is_regular_file(example / "config.dat", ec)) return {};
  return example.string();
}

std::string exampleHelp(const std::string& installed) {
  if (installed.empty())
    return "\nExample:\n"
           "  reduvav -j 4 examples/monthly\n"
           "runs the shipped example on 4 threads; its results go to examples/monthly/out/.\n";
  // The documentation directory is not the user's to write in: the run takes
  // place in a copy.
  return "\nExample:\n"
         "  cp -r " +
         shellWord(installed) +
         " . && reduvav -j 4 monthly\n"
         "runs a copy of the shipped example on 4 threads; results go to monthly/out/.\n";
}

}  // namespace REDUVAV

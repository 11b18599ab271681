// Reading files.dat of a finished run.
#include "io/RunListReader.h"

#include "base/Limits.h"
#include "io/RunFileText.h"

namespace runfiles {

FileList readFileList(const std::filesystem::path& file) {
  FileList r;
  Lines f = readLines(file);
  if (!f.opened) {
    r.notes.push_back("files.dat cannot be opened (" + f.error + "): the series are taken from Statistics.csv");
    return r;
  }
  r.found = true;
  if (!f.problem.empty()) r.notes.push_back("files.dat " + f.problem);
  for (const std::string& line : f.lines) {
    if (r.names.size() == std::size_t(LIMITS::MAXFILES)) {
      r.notes.push_back(
          "files.dat has more than 1000 lines; the run refuses such a list, and the report "
          "shows the first 1000");
      break;
    }
    std::string_view s = line;
    // A CR LF line end leaves no CR in the name, as in the program.
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    s = trimTrailingBlanks(s);
    if (s.size() > std::size_t(LIMITS::NAMELEN)) s = s.substr(0, std::size_t(LIMITS::NAMELEN));
    r.names.emplace_back(trimTrailingBlanks(s));
  }
  return r;
}

}  // namespace runfiles

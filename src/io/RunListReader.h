// files.dat of a finished run, for a reader of its results.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace runfiles {

// files.dat: one name a line, the first 80 characters, trailing blanks removed.
struct FileList {
  bool found = false;
  std::vector<std::string> names;
  std::vector<std::string> notes;
};
FileList readFileList(const std::filesystem::path& file);

}  // namespace runfiles

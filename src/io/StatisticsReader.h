// Statistics.csv of a finished run, checked row by row.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/Formats.h"

namespace runfiles {

// Statistics.csv: the header's columns and one row per treated series.
struct StatsRow {
  int lineNo = 0;
  std::string name;
  std::vector<std::string> fields;  // the value fields as written (14 characters)
  std::vector<double> values;
};
struct Statistics {
  bool found = false;
  std::vector<std::string> columns;  // header columns after "File"
  std::vector<StatsRow> rows;
  std::vector<std::string> notes;
};
Statistics readStatistics(const std::filesystem::path& file, formats::Resolution resol);

}  // namespace runfiles

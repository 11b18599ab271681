// A result file (Res_NAME) of a finished run: its coefficient lines and its
// rows, checked against the calendar walk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Formats.h"
#include "io/RunFileText.h"

namespace runfiles {

// One step of a result file's calendar walk.
struct Step {
  int year = 0, month = 1, day = 1;
  bool hasValue = false;
  double value = 0, main = 0, seasonal = 0, trend = 0, residue = 0;
};
struct ResultFile {
  bool found = false;
  std::vector<std::string> coefficientLines;
  std::vector<std::vector<double>> coefficients;  // per line; empty where it cannot be read
  std::vector<Step> steps;
  int dataRows = 0;
  std::vector<std::string> notes;  // why the file is incomplete or unreadable
  std::optional<Fault> fault;      // the first of them that is damage, not only an empty file
  formats::Resolution resolution = formats::Resolution::Unknown;  // of the column header
};
// With Resolution::Unknown the column header found says the resolution.
ResultFile readResultFile(const std::filesystem::path& file, formats::Resolution resol);
ResultFile readResultFile(const Lines& file, formats::Resolution resol);

// The date of a step as text: 2004-02-29, 2004-02 or 2004.
std::string stepDate(const Step& s, formats::Resolution r);

// The step header of a resolution; empty for Unknown.
std::string_view resultHeader(formats::Resolution r);

}  // namespace runfiles

// Coefficients.csv and Fit.csv of a refined run: CSV tables with a header line.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace runfiles {

// A CSV table with a header line, such as Coefficients.csv and Fit.csv.
struct CsvTable {
  bool found = false;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // each as long as the header
  std::vector<std::string> notes;
};
// `expected` is the header line the table must have.
CsvTable readCsvTable(const std::filesystem::path& file, std::string_view expected);

// The two tables of a refined run, each checked for its own header.
CsvTable readCoefficients(const std::filesystem::path& file);
CsvTable readFitTable(const std::filesystem::path& file);

}  // namespace runfiles

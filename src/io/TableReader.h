// Coefficients.csv, Fit.csv and Uncertainty.csv of a refined run: CSV tables with a header line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/RunFileText.h"

namespace runfiles {

// A CSV table with a header line, such as Coefficients.csv and Fit.csv.
struct CsvTable {
  bool found = false;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // each as long as the header
  std::vector<std::string> notes;
  // For a caller that refuses a damaged table: the header line is the one
  // expected, the first row with another number of fields, the first with a
  // field not of its column's form, and a quoted field that does not end.
  bool headerMatches = false;
  std::optional<Fault> shapeFault, formFault, brokenFault;
};
// What a column holds: any text, a whole number written in digits, or a
// number in shortest round-trip form (or the words for NaN and the infinities).
enum class Column { Text, Count, Number };

// `expected` is the header line the table must have; a row whose field does
// not have the form of its column in `columns` (when given) is left out with
// a note.
CsvTable readCsvTable(const std::filesystem::path& file, std::string_view expected,
                      const std::vector<Column>& columns = {});

// The two tables of a refined run, each checked for its own header.
CsvTable readCoefficients(const std::filesystem::path& file);
CsvTable readFitTable(const std::filesystem::path& file);
// The same from the lines of the file (named `name` in the notes), taken in already.
CsvTable readCoefficients(const Lines& file, const std::string& name);
CsvTable readFitTable(const Lines& file, const std::string& name);
// Uncertainty.csv of a refined run, checked for its header.
CsvTable readUncertainty(const std::filesystem::path& file);
CsvTable readUncertainty(const Lines& file, const std::string& name);

}  // namespace runfiles

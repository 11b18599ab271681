// Reading the CSV tables of a refined run.
#include "io/TableReader.h"

#include "base/Formats.h"
#include "io/RunFileText.h"

namespace runfiles {

CsvTable readCsvTable(const std::filesystem::path& file, std::string_view expected) {
  CsvTable t;
  const std::string name = file.filename().string();
  Lines f = readLines(file);
  if (!f.opened) return t;
  t.found = true;
  if (!f.problem.empty()) t.notes.push_back(name + " " + f.problem);
  if (f.lines.empty() || f.lines[0] != expected) {
    t.notes.push_back(name + " does not begin with the header line " + inQuotes(expected) + ": it is not shown");
    return t;
  }
  std::size_t n = 0;
  csvRecord(f.lines, n, t.header);
  while (n < f.lines.size()) {
    const std::size_t lineNo = n + 1;
    std::vector<std::string> fields;
    if (!csvRecord(f.lines, n, fields)) {
      t.notes.push_back(name + " line " + std::to_string(lineNo) +
                        " begins a quoted field that does not end: the rest of the file is left out");
      break;
    }
    if (n == f.lines.size() && !f.lastComplete) {
      t.notes.push_back(name + " line " + std::to_string(n) +
                        " is cut short (no line end): the file is truncated, and that row is left out");
      break;
    }
    if (fields.size() != t.header.size()) {
      t.notes.push_back(name + " line " + std::to_string(lineNo) + " has " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " field" : " fields") + " where the header has " +
                        std::to_string(t.header.size()) + "; it is left out");
      continue;
    }
    t.rows.push_back(std::move(fields));
  }
  return t;
}

CsvTable readCoefficients(const std::filesystem::path& file) {
  return readCsvTable(file, formats::COEFFICIENTS_HEADER);
}

CsvTable readFitTable(const std::filesystem::path& file) { return readCsvTable(file, formats::FIT_HEADER); }

}  // namespace runfiles

// Reading the CSV tables of a refined run.
#include "io/TableReader.h"

#include "base/Formats.h"
#include "io/RunFileText.h"

namespace runfiles {

namespace {

// Text fields pass unseen, as do all columns past the end of the list. A Count must be non-empty
// and digits throughout, so "12" and "007" pass while "-3", "1.0" and " 4" fail; its size is not
// limited. For a Number only the success of the parse matters, and v is thrown away.
bool hasForm(const std::string& field, Column c) {
  double v = 0;
  switch (c) {
    case Column::Count: return !field.empty() && field.find_first_not_of("0123456789") == std::string::npos;
    case Column::Number: return parseShortest(field, v);
    default: return true;
  }
}

// Asked only about a column that hasForm has refused, so Text never gets here.
std::string formWord(Column c) { return c == Column::Count ? "a whole number" : "a number"; }

}  // namespace

namespace {

// Every reader of this file ends here. A bad row costs a note and the row itself, and reading goes
// on; an unended quote or a cut last line stops the loop, with the rows before it kept.
CsvTable readCsvLines(const Lines& f, const std::string& name, std::string_view expected,
                      const std::vector<Column>& columns) {
  CsvTable t;
  if (!f.opened) return t;
  t.found = true;
  if (!f.problem.empty()) t.notes.push_back(name + " " + f.problem);
  // The whole line is compared as it stands, so reordered columns or a trailing CR refuse the
  // table.
  if (f.lines.empty() || f.lines[0] != expected) {
    t.notes.push_back(name + " does not begin with the header line " + inQuotes(expected) + ": it is not shown");
    return t;
  }
  t.headerMatches = true;
  std::size_t n = 0;
  // Moves n past the header, so the loop below starts at the first data row.
  csvRecord(f.lines, n, t.header);
  while (n < f.lines.size()) {
    // Taken before csvRecord moves n, so that a record spanning several lines is reported by its
    // first one.
    const std::size_t lineNo = n + 1;
    std::vector<std::string> fields;
    if (!csvRecord(f.lines, n, fields)) {
      t.notes.push_back(name + " line " + std::to_string(lineNo) +
                        " begins a quoted field that does not end: the rest of the file is left out");
      t.brokenFault = Fault{static_cast<int>(lineNo), "a quoted field does not end"};
      break;
    }
    // n now counts the lines consumed. A last line without its end is dropped even when its fields
    // look right, since a final 1.257 may have been cut to 1.25.
    if (n == f.lines.size() && !f.lastComplete) {
      t.notes.push_back(name + " line " + std::to_string(n) +
                        " is cut short (no line end): the file is truncated, and that row is left out");
      break;
    }
    // This check comes before the form check, which can then use the same index in fields and in
    // the header.
    if (fields.size() != t.header.size()) {
      t.notes.push_back(name + " line " + std::to_string(lineNo) + " has " + std::to_string(fields.size()) +
                        (fields.size() == 1 ? " field" : " fields") + " where the header has " +
                        std::to_string(t.header.size()) + "; it is left out");
      // Only the first such row is kept as the fault, while each one gets its note.
      if (!t.shapeFault) t.shapeFault = Fault{static_cast<int>(lineNo), "a line has the wrong number of fields"};
      continue;
    }
    // Stops at the first field of the wrong form. With "x" as the component of a coefficient row,
    // bad ends at 1 and the note names that column; with no columns given, bad stays 0 and the row
    // is accepted.
    std::size_t bad = 0;
    while (bad < columns.size() && bad < fields.size() && hasForm(fields[bad], columns[bad])) ++bad;
    if (bad < columns.size() && bad < fields.size()) {
      t.notes.push_back(name + " line " + std::to_string(lineNo) + " has " + inQuotes(fields[bad]) + " as its " +
                        t.header[bad] + ", which is not " + formWord(columns[bad]) + "; it is left out");
      if (!t.formFault)
        t.formFault =
            Fault{static_cast<int>(lineNo), inSingleQuotes(fields[bad]) + " is not " + formWord(columns[bad])};
      continue;
    }
    t.rows.push_back(std::move(fields));
  }
  return t;
}

using enum Column;
// File,component,coefficient,value,standard error,lower 95%,upper 95%
const std::vector<Column> COEFFICIENT_COLUMNS = {Text, Count, Text, Number, Number, Number, Number};
// File,points,parameters,grid ssq,ssq,sigma,r2,aic,bic
const std::vector<Column> FIT_COLUMNS = {Text, Count, Count, Number, Number, Number, Number, Number, Number};
// File,statistic,value,standard error,lower 95%,upper 95%,method
const std::vector<Column> UNCERTAINTY_COLUMNS = {Text, Text, Number, Number, Number, Number, Text};

}  // namespace

CsvTable readCsvTable(const std::filesystem::path& file, std::string_view expected,
                      const std::vector<Column>& columns) {
  // Notes name the file without its directory.
  return readCsvLines(readLines(file), file.filename().string(), expected, columns);
}

CsvTable readCoefficients(const std::filesystem::path& file) {
  return readCsvTable(file, formats::COEFFICIENTS_HEADER, COEFFICIENT_COLUMNS);
}

CsvTable readFitTable(const std::filesystem::path& file) {
  return readCsvTable(file, formats::FIT_HEADER, FIT_COLUMNS);
}

CsvTable readCoefficients(const Lines& file, const std::string& name) {
  return readCsvLines(file, name, formats::COEFFICIENTS_HEADER, COEFFICIENT_COLUMNS);
}

CsvTable readFitTable(const Lines& file, const std::string& name) {
  return readCsvLines(file, name, formats::FIT_HEADER, FIT_COLUMNS);
}

CsvTable readUncertainty(const std::filesystem::path& file) {
  return readCsvTable(file, formats::UNCERTAINTY_HEADER, UNCERTAINTY_COLUMNS);
}

CsvTable readUncertainty(const Lines& file, const std::string& name) {
  return readCsvLines(file, name, formats::UNCERTAINTY_HEADER, UNCERTAINTY_COLUMNS);
}

}  // namespace runfiles

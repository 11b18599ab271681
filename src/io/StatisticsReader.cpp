// Reading Statistics.csv of a finished run.
#include "io/StatisticsReader.h"

#include "io/RunFileText.h"

namespace runfiles {

namespace {

// Why a row of `fields` (the name first) cannot be read under a header of
// `columns` columns. A plain name may hold commas: the numbers are the last
// fields.
std::string rowFault(std::vector<std::string> fields, std::size_t columns) {
  if (fields.size() > columns && columns > 0) {
    const std::size_t cut = fields.size() - columns + 1;
    for (std::size_t c = 1; c < cut; ++c) fields[0].append(",").append(fields[c]);
    fields.erase(fields.begin() + 1, fields.begin() + static_cast<std::ptrdiff_t>(cut));
  }
  if (fields.size() != columns)
    return std::to_string(fields.size()) + " fields, the header has " + std::to_string(columns);
  for (std::size_t c = 1; c < fields.size(); ++c)
    if (std::string why = e14Fault(fields[c]); !why.empty()) return why;
  return "the row cannot be read";
}

}  // namespace

Statistics readStatistics(const std::filesystem::path& file, formats::Resolution resol) {
  return readStatistics(readLines(file), resol);
}

namespace {

// A record's line end may be CRLF (a table saved again); a CR within a quoted
// name is the name's.
std::string_view withoutCr(std::string_view s) {
  return !s.empty() && s.back() == '\r' ? s.substr(0, s.size() - 1) : s;
}

}  // namespace

Statistics readStatistics(const Lines& f, formats::Resolution resol) {
  Statistics st;
  if (!f.opened) {
    st.notes.push_back("Statistics.csv cannot be opened (" + f.error + "): the table has no statistics");
    return st;
  }
  st.found = true;
  if (!f.problem.empty()) st.notes.push_back("Statistics.csv " + f.problem);
  if (f.lines.empty()) {
    st.notes.push_back("Statistics.csv is empty: it has not even its header line");
    st.fault = Fault{0, "the header line is missing"};
    return st;
  }
  if (f.lines[0].empty()) st.fault = Fault{0, "the header line is empty"};
  const std::string header(withoutCr(f.lines[0]));
  std::vector<std::string_view> cols = splitCommas(header);
  const std::string& annual = formats::statisticsHeader(formats::Resolution::Annual);
  const std::string& seasonal = formats::statisticsHeader(formats::Resolution::Monthly);
  const bool known = header == annual || header == seasonal;
  if (!known) {
    st.notes.push_back("Statistics.csv begins with an unexpected header line: " + inQuotes(header));
  } else if (resol != formats::Resolution::Unknown && header != formats::statisticsHeader(resol)) {
    st.notes.push_back("the header of Statistics.csv does not belong to the resolution " +
                       std::string(resol == formats::Resolution::Annual ? "annual" : "daily or monthly") +
                       " of config.dat; its own columns are shown");
  }
  for (std::string_view c : cols) st.header.emplace_back(c);
  for (std::size_t c = 1; c < cols.size(); ++c) st.columns.emplace_back(cols[c]);

  // A row is the name, then a comma and a 14-character field per column.
  // A plain name may hold commas itself, so its fields are taken from the
  // end; a name in double quotes is one CSV field, and may span lines.
  const std::size_t k = st.columns.size();
  const std::size_t tail = 15 * k;
  for (std::size_t n = 1; n < f.lines.size();) {
    const std::size_t first = n;
    const int lineNo = static_cast<int>(n + 1);
    StatsRow row;
    row.lineNo = lineNo;
    std::string_view values;  // the fields after the name, each with its comma
    std::string joined;
    bool ok = true;
    std::vector<std::string> fields;
    if (!f.lines[n].empty() && f.lines[n][0] == '"') {
      if (!csvRecord(f.lines, n, fields)) {
        st.notes.push_back("Statistics.csv line " + std::to_string(lineNo) +
                           " begins a quoted name that does not end: the rest of the file is left out");
        if (!st.fault) st.fault = Fault{lineNo, "a quoted name does not end"};
        break;
      }
      if (fields.size() > 1) fields.back() = std::string(withoutCr(fields.back()));
      row.name = fields[0];
      for (std::size_t c = 1; c < fields.size(); ++c) joined.append(",").append(fields[c]);
      values = joined;
      ok = values.size() == tail;
    } else {
      const std::string_view line = withoutCr(f.lines[n++]);
      for (std::string_view field : splitCommas(line)) fields.emplace_back(field);
      ok = line.size() >= tail;
      if (ok) {
        row.name = line.substr(0, line.size() - tail);
        values = line.substr(line.size() - tail);
      }
    }
    if (n == f.lines.size() && !f.lastComplete) {
      st.notes.push_back("Statistics.csv line " + std::to_string(n) +
                         " is cut short (no line end): the file is truncated, and that row is left out");
      break;
    }
    for (std::size_t c = 0; c < k && ok; ++c) {
      std::string_view field = values.substr(15 * c, 15);
      double v = 0;
      ok = field[0] == ',' && parseE14(field.substr(1), v);
      row.fields.emplace_back(field.substr(1));
      row.values.push_back(v);
    }
    if (!ok) {
      if (!st.fault) st.fault = Fault{lineNo, rowFault(std::move(fields), st.header.size())};
      std::string text;
      for (std::size_t l = first; l < n; ++l) text += (l > first ? "\n" : "") + f.lines[l];
      st.notes.push_back("Statistics.csv line " + std::to_string(lineNo) + " cannot be read (a name and " +
                         std::to_string(k) + " numbers of 14 characters were expected): " + inQuotes(text));
      continue;
    }
    st.rows.push_back(std::move(row));
  }
  return st;
}

}  // namespace runfiles

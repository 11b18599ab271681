/*
 * Reads a batch run's control files and output files back into plain structures for the report,
 * keeping what is usable when a file is missing, damaged or cut short. The readers get their text
 * through readLines, which also tells whether the final line was finished, and the readers of
 * statistics, CSV tables and results use that to drop a half-written last row. The resolution
 * found by readConfig has to be known first, because it decides the headers, field counts and
 * calendar that the statistics, series and result readers expect. The name list and the protocol
 * are tied by position: entry i of the protocol belongs to name i. Problems mostly become notes
 * beside the partial result, so a caller looks at both.
 */
#include "ReportInput.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

#include "base/Limits.h"
#include "base/Text.h"

namespace REPORT {

namespace fs = std::filesystem;

namespace {

// The batch program's field widths and list length, read the same way here.
constexpr std::size_t PREFIX_CHARS = LIMITS::PREFIXLEN;
constexpr std::size_t RESOL_CHARS = LIMITS::RESOLLEN;
constexpr std::size_t NAME_CHARS = LIMITS::NAMELEN;
constexpr std::size_t MAX_FILES = LIMITS::MAXFILES;

using formats::SKIPS;

// Only spaces are removed. A carriage return at the end would stop the trim at once, so callers
// drop it first.
std::string_view trimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string_view trimLeadingBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

std::string inQuotes(std::string_view s) {
  std::string q(1, '"');
  q.append(s).push_back('"');
  return q;
}

// Reads a file as lines split at line feeds. `lastComplete` tells whether the
// last line ended with a line feed.
struct Lines {
  // False only when the open failed. A read that breaks off later leaves this true, sets `error`
  // and keeps the lines read so far.
  bool opened = false;
  std::string error;
  std::vector<std::string> lines;
  // Stays true for an empty file, as there is no line that could be unfinished.
  bool lastComplete = true;
};

Lines readLines(const fs::path& file) {
  Lines r;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    r.error = std::strerror(errno);
    return r;
  }
  r.opened = true;
  std::string line;
  while (std::getline(in, line)) {
    // getline reaches the end of the file only when no line feed closed the line. For "a\nb" the
    // second line sets this to false; for "a\nb\n" both lines leave it true, and the failing third
    // read does not enter the loop.
    r.lastComplete = !in.eof();
    // The program passes over a byte-order mark of its input files.
    if (r.lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    r.lines.push_back(std::move(line));
    line.clear();
  }
  if (in.bad()) r.error = "read error";
  return r;
}

// A value field of Statistics.csv or a result file, as the writer forms it:
// a number, or NaN / Infinity / -Infinity.
bool parseValue(std::string_view field, double& v) {
  // Fields are padded with blanks on the left to a fixed width, so the number itself starts after
  // them.
  std::string_view t = trimLeadingBlanks(field);
  if (t == formats::E14_NAN) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (t == formats::E14_INFINITY || t == formats::E14_MINUS_INFINITY) {
    v = t[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (TEXT::parseDouble(t, v)) return true;
  // A three-digit exponent takes the place of the E: 0.100000+308.
  const std::size_t n = t.size();
  // Tried only after the normal parse failed. In 0.100000+308 there are 12 characters, the sign is
  // at index 8 and a digit at index 7, so the text becomes 0.100000E+308. Asking for a digit
  // before the sign keeps other text ending in a sign and three characters from being rewritten,
  // and n > 5 keeps both indexes inside the field.
  if (n > 5 && (t[n - 4] == '+' || t[n - 4] == '-') && t[n - 5] >= '0' && t[n - 5] <= '9') {
    std::string e(t.substr(0, n - 4));
    e.append("E").append(t.substr(n - 4));
    return TEXT::parseDouble(e, v);
  }
  return false;
}

// Quotes have no meaning here; csvRecord handles those. The result has one piece more than there
// are commas, so "a,,b" gives three and an empty string gives one empty piece. The pieces are
// views into `s`, whose text must outlive them.
std::vector<std::string_view> splitCommas(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t c = s.find(',', start);
    if (c == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, c - start));
    start = c + 1;
  }
}


// The longest possible text, three integers of 11 characters and two hyphens, is 35 characters, so
// the buffer cannot cut a date even when a damaged file supplies absurd numbers.
std::string dateText(const Step& s, Resol r) {
  char buf[48];
  if (r == Resol::Daily) std::snprintf(buf, sizeof buf, "%d-%02d-%02d", s.year, s.month, s.day);
  else if (r == Resol::Monthly) std::snprintf(buf, sizeof buf, "%d-%02d", s.year, s.month);
  else std::snprintf(buf, sizeof buf, "%d", s.year);
  return buf;
}

}  // namespace

std::string_view resultHeader(Resol r) {
  return r == Resol::Unknown ? std::string_view() : formats::resultStepHeader(r);
}

// ---- config.dat -------------------------------------------------------------

ConfigRead readConfig(const fs::path& file) {
  // Records are taken strictly in file order through the shared index `next`, so a record that
  // fails makes the place of those after it uncertain and reading ends there. Only a missing
  // prefix is fatal; later failures return what was read up to then.
  ConfigRead r;
  Lines f = readLines(file);
  if (!f.opened) {
    r.fatal = true;
    r.notes.push_back("config.dat cannot be opened (" + f.error + "): the output prefix is unknown");
    return r;
  }
  std::size_t next = 0;
  // Takes one whole line as a fixed-width text: cut to the width, then at a carriage return, then
  // trimmed. An empty line is a valid empty text; false means only that the file has no more
  // lines.
  auto text = [&](std::size_t chars, std::string& out) {
    if (next >= f.lines.size()) return false;
    std::string_view s = f.lines[next++];
    if (s.size() > chars) s = s.substr(0, chars);
    out = std::string(trimTrailingBlanks(TEXT::cutAtCarriageReturn(s)));
    return true;
  };
  if (!text(PREFIX_CHARS, r.cfg.indir) || !text(PREFIX_CHARS, r.cfg.outdir)) {
    r.fatal = true;
    r.notes.push_back("config.dat ends before its second line, the output prefix");
    return r;
  }

  // The period: two integers, which may run on into the following lines.
  std::int32_t years[2] = {0, 0};
  bool ok = next < f.lines.size();
  if (ok) {
    TEXT::ItemCursor cur;
    cur.nextLine(f.lines[next++]);
    for (int k = 0; k < 2 && ok; ++k) {
      std::string_view token;
      TEXT::Scan s;
      // When the file runs out, the break leaves `s` at EndOfLine, which the test after the loop
      // turns into a failure.
      while ((s = TEXT::nextItem(cur, token)) == TEXT::Scan::EndOfLine) {
        if (next >= f.lines.size()) break;
        cur.nextLine(f.lines[next++]);
      }
      ok = s == TEXT::Scan::Item && TEXT::parseInteger(token, years[k]);
    }
  }
  if (!ok) {
    r.notes.push_back("config.dat: the first and last year (line 3) cannot be read, nor the resolution after them");
    return r;
  }
  r.cfg.yearsRead = true;
  r.cfg.firstYear = years[0];
  r.cfg.lastYear = years[1];

  if (!text(RESOL_CHARS, r.cfg.resolWord)) {
    r.notes.push_back("config.dat ends before the resolution word");
    return r;
  }
  r.cfg.resol = formats::resolutionOf(r.cfg.resolWord);
  if (r.cfg.resol == Resol::Unknown) {
    r.notes.push_back("config.dat names the resolution " + inQuotes(r.cfg.resolWord) +
                      ", which is none of daily, monthly and annual: the run stops at the first series file "
                      "it finds, and the report draws no charts");
    return r;
  }

  // The model's shape: each number record starts on a new line and may run
  // on; a record of zero values still takes its line.
  auto numbers = [&](int count, double* out) {
    if (next >= f.lines.size()) return false;
    TEXT::ItemCursor cur;
    cur.nextLine(f.lines[next++]);
    for (int k = 0; k < count; ++k) {
      std::string_view token;
      TEXT::Scan s;
      while ((s = TEXT::nextItem(cur, token)) == TEXT::Scan::EndOfLine) {
        if (next >= f.lines.size()) return false;
        cur.nextLine(f.lines[next++]);
      }
      if (s != TEXT::Scan::Item || !TEXT::parseDouble(token, out[k])) return false;
    }
    return true;
  };
  // Reads the first integer of a new record and accepts 0 to `most`. `out` is written only on
  // success. The upper limits matter to the caller, which sizes its storage and its loop by these
  // counts.
  auto integer = [&](int& out, int most) {
    if (next >= f.lines.size()) return false;
    TEXT::ItemCursor cur;
    cur.nextLine(f.lines[next++]);
    std::string_view token;
    TEXT::Scan s;
    while ((s = TEXT::nextItem(cur, token)) == TEXT::Scan::EndOfLine) {
      if (next >= f.lines.size()) return false;
      cur.nextLine(f.lines[next++]);
    }
    std::int32_t v = 0;
    if (s != TEXT::Scan::Item || !TEXT::parseInteger(token, v) || v < 0 || v > most) return false;
    out = v;
    return true;
  };
  Config& c = r.cfg;
  double range[2];
  bool shape = integer(c.components, 5) && integer(c.power, 2);
  // The pairs are read only to move past them; their values are dropped. Two components of power 1
  // take 2 * (1 + 1) = 4 records of two numbers each. A count misread earlier would shift every
  // record that follows.
  for (int k = 0; shape && k < c.components * (c.power + 1); ++k) shape = numbers(2, range);
  if (shape && c.resol != Resol::Annual) {
    std::vector<double> periods(5);
    // The count is read before the numbers that depend on it, and && keeps that order. Its limit
    // of 5 is what makes the five places in `periods` enough. Annual files have no such records,
    // so their counts are not looked for.
    shape = integer(c.harmonicComponents, 5) && numbers(c.harmonicComponents, periods.data()) &&
            integer(c.harmonics, 5);
  }
  c.modelRead = shape;
  // A failure part way could leave one harmonic count set without the other, so both go back to
  // zero. The component count and power keep whatever was read; modelRead tells whether the shape
  // as a whole was.
  if (!shape) c.harmonicComponents = c.harmonics = 0;
  return r;
}

// ---- files.dat --------------------------------------------------------------

FileList readFileList(const fs::path& file) {
  // Each line taken gives one name, blank lines included, so a name's index is its line number
  // less one. Dropping empty names would break that.
  FileList r;
  Lines f = readLines(file);
  if (!f.opened) {
    r.notes.push_back("files.dat cannot be opened (" + f.error + "): the series are taken from Statistics.csv");
    return r;
  }
  r.found = true;
  for (const std::string& line : f.lines) {
    // Checked before a name is added, so a list of exactly MAX_FILES lines passes without a note
    // and the first line beyond it raises one.
    if (r.names.size() == MAX_FILES) {
      r.notes.push_back("files.dat has more than 1000 lines; the run refuses such a list, and the report "
                        "shows the first 1000");
      break;
    }
    std::string_view s = line;
    // A CR LF line end leaves no CR in the name, as in the program.
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    s = trimTrailingBlanks(s);
    if (s.size() > NAME_CHARS) s = s.substr(0, NAME_CHARS);
    // Cutting at NAME_CHARS can leave blanks at the end that stood inside the longer text, hence
    // the second trim.
    r.names.emplace_back(trimTrailingBlanks(s));
  }
  return r;
}

// ---- Protocol.txt -----------------------------------------------------------

Protocol readProtocol(const fs::path& file, const std::vector<std::string>& names) {
  // Names and protocol lines are expected in the same order, so one cursor moves forward through
  // the lines and each match uses up everything up to itself. A name listed twice therefore gets
  // two different lines. A name without a match keeps its default entry and leaves the cursor
  // alone, so the next name still searches from the same place.
  Protocol p;
  p.entries.resize(names.size());
  Lines f = readLines(file);
  if (!f.opened) return p;
  p.found = true;
  const std::vector<std::string>& lines = f.lines;
  if (!lines.empty()) p.lastLine = lines.back();
  p.finished = !lines.empty() && lines.back() == formats::DONE;

  // The series lines start after the two control-file lines; a name such as
  // "config.dat:" must not be matched against them.
  std::size_t cursor = 0;
  // If this line is absent the cursor stays at 0 and the search covers the whole protocol.
  const std::string listRead = formats::controlFileRead(formats::FILE_LIST);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == listRead) {
      cursor = i + 1;
      break;
    }

  // The lines that can end a name's part of the protocol, built once per name:
  // a name the protocol never mentions is compared with every later line.
  std::string success, skips[std::size(SKIPS)];
  for (std::size_t e = 0; e < names.size(); ++e) {
    const std::string& name = names[e];
    success = formats::entryTreated(name);
    for (std::size_t f = 0; f < std::size(SKIPS); ++f) skips[f] = formats::skipProtocolLine(SKIPS[f], name);
    ProtocolEntry& entry = p.entries[e];
    for (std::size_t i = cursor; i < lines.size(); ++i) {
      const std::string& l = lines[i];
      bool found = false;
      if (l == success) {
        entry.fate = Fate::Treated;
        found = true;
      } else {
        for (std::size_t f = 0; f < std::size(SKIPS); ++f)
          if (l == skips[f]) {
            entry.fate = Fate::Skipped;
            entry.reason = formats::skipReason(SKIPS[f]);
            found = true;
            break;
          }
      }
      if (!found) continue;
      entry.line = l;
      for (std::size_t k = cursor; k < i; ++k)
        if (lines[k].rfind(formats::INVALID_LINE, 0) == 0) ++entry.invalidLines;
      cursor = i + 1;
      break;
    }
  }
  return p;
}

// ---- Statistics.csv ---------------------------------------------------------

Statistics readStatistics(const fs::path& file, Resol resol) {
  Statistics st;
  Lines f = readLines(file);
  if (!f.opened) {
    st.notes.push_back("Statistics.csv cannot be opened (" + f.error + "): the table has no statistics");
    return st;
  }
  st.found = true;
  if (f.lines.empty()) {
    st.notes.push_back("Statistics.csv is empty: it has not even its header line");
    return st;
  }
  const std::string& header = f.lines[0];
  std::vector<std::string_view> cols = splitCommas(header);
  const std::string& annual = formats::statisticsHeader(Resol::Annual);
  const std::string& seasonal = formats::statisticsHeader(Resol::Monthly);
  // An unexpected header is noted but does not end the reading: the column count below comes from
  // the file's own header, whatever it says.
  const bool known = header == annual || header == seasonal;
  if (!known) {
    st.notes.push_back("Statistics.csv begins with an unexpected header line: " + inQuotes(header));
  } else if (resol != Resol::Unknown && header != formats::statisticsHeader(resol)) {
    st.notes.push_back("the header of Statistics.csv does not belong to the resolution " +
                       std::string(resol == Resol::Annual ? "annual" : "daily or monthly") +
                       " of config.dat; its own columns are shown");
  }
  // Starts at 1 because the first column is the name, which is kept apart from the numbers.
  for (std::size_t c = 1; c < cols.size(); ++c) st.columns.emplace_back(cols[c]);

  // A row is the name, then a comma and a 14-character field per column.
  // A plain name may hold commas itself, so its fields are taken from the
  // end; a name in double quotes is one CSV field, and may span lines.
  const std::size_t k = st.columns.size();
  // Each column takes a comma and 14 characters. With two columns the tail is 30, so a line of 37
  // characters has a name of 7, and a name such as a,b.dat keeps its comma.
  const std::size_t tail = 15 * k;
  // The loop has no step of its own: a quoted record may take several lines, so each branch moves
  // `n` past what it used.
  for (std::size_t n = 1; n < f.lines.size();) {
    const std::size_t first = n;
    const int lineNo = static_cast<int>(n + 1);
    StatsRow row;
    row.lineNo = lineNo;
    std::string_view values;  // the fields after the name, each with its comma
    std::string joined;
    bool ok = true;
    if (!f.lines[n].empty() && f.lines[n][0] == '"') {
      std::vector<std::string> fields;
      if (!csvRecord(f.lines, n, fields)) {
        st.notes.push_back("Statistics.csv line " + std::to_string(lineNo) +
                           " begins a quoted name that does not end: the rest of the file is left out");
        break;
      }
      row.name = fields[0];
      // The fields are joined again so that both branches hand the same layout to the check below.
      // `joined` is declared outside this block because `values` is a view into it.
      for (std::size_t c = 1; c < fields.size(); ++c) joined.append(",").append(fields[c]);
      values = joined;
      // The size must match exactly here, since the name is already split off. In the plain branch
      // any surplus belongs to the name.
      ok = values.size() == tail;
    } else {
      const std::string& line = f.lines[n++];
      ok = line.size() >= tail;
      if (ok) {
        row.name = line.substr(0, line.size() - tail);
        values = std::string_view(line).substr(line.size() - tail);
      }
    }
    // `n` is already past this row, so as a count it is also the number of the row's last line.
    // The test comes before the numbers are parsed: in a cut line the fields counted from the end
    // would be shifted, and even a row that looks whole may lack its last digits.
    if (n == f.lines.size() && !f.lastComplete) {
      st.notes.push_back("Statistics.csv line " + std::to_string(n) +
                         " is cut short (no line end): the file is truncated, and that row is left out");
      break;
    }
    // `ok` guards the substr too: it is true only when `values` is exactly 15 * k long. A row that
    // fails midway has some fields filled in, but is dropped below.
    for (std::size_t c = 0; c < k && ok; ++c) {
      std::string_view field = values.substr(15 * c, 15);
      double v = 0;
      ok = field[0] == ',' && parseValue(field.substr(1), v);
      row.fields.emplace_back(field.substr(1));
      row.values.push_back(v);
    }
    if (!ok) {
      std::string text;
      // A quoted record can span lines, so all of them are put back together for the note.
      for (std::size_t l = first; l < n; ++l) text += (l > first ? "\n" : "") + f.lines[l];
      st.notes.push_back("Statistics.csv line " + std::to_string(lineNo) + " cannot be read (a name and " +
                         std::to_string(k) + " numbers of 14 characters were expected): " + inQuotes(text));
      continue;
    }
    st.rows.push_back(std::move(row));
  }
  return st;
}

// ---- CSV tables -------------------------------------------------------------

bool csvRecord(const std::vector<std::string>& lines, std::size_t& next, std::vector<std::string>& fields) {
  // `next` must be a valid index, as the first line is read without a check. It moves past the
  // record only on success; on failure it is unchanged and `fields` may hold the fields completed
  // so far. An empty line is a record with one empty field.
  fields.clear();
  std::size_t li = next, i = 0;
  std::string field;
  bool inQuotes = false, quoted = false;
  for (;;) {
    const std::string& line = lines[li];
    if (i == line.size()) {
      // The line feed was removed when the file was split, so one inside quotes is put back here.
      // Running out of lines means that the quote never closes.
      if (inQuotes) {
        if (++li >= lines.size()) return false;
        field += '\n';
        i = 0;
        continue;
      }
      fields.push_back(std::move(field));
      next = li + 1;
      return true;
    }
    const char c = line[i++];
    if (inQuotes) {
      // Inside quotes a doubled quote stands for one and a single one ends the quoting: "a""b",c
      // gives the fields a"b and c. Commas are plain text until then.
      if (c != '"') field += c;
      else if (i < line.size() && line[i] == '"') field += '"', ++i;
      else inQuotes = false;
    } else if (c == ',') {
      fields.push_back(std::move(field));
      field.clear();
      quoted = false;
    } else if (c == '"' && field.empty() && !quoted) {
      // A quote opens quoting only at the start of a field; in ab"c it is an ordinary character.
      inQuotes = quoted = true;
    } else {
      field += c;
    }
  }
}

// Accepts the text only if all of it is a number. For 1.5x from_chars stores 1.5 and stops at the
// x, so the result is false although `v` has changed; use `v` only after true. Numbers out of
// range for a double are refused as well.
bool parseShortest(std::string_view t, double& v) {
  if (t == formats::SHORTEST_NAN || t == "-nan" || t == formats::E14_NAN) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (t == formats::SHORTEST_INFINITY || t == formats::SHORTEST_MINUS_INFINITY) {
    v = t[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (t.empty() || t[0] == '+') return false;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

// Rows that are returned have exactly as many fields as the header, so they can be indexed by
// column. A missing file gives `found` false and no note, while a wrong header gives `found` true,
// a note and no rows.
CsvTable readCsvTable(const fs::path& file, std::string_view expected) {
  CsvTable t;
  const std::string name = file.filename().string();
  Lines f = readLines(file);
  if (!f.opened) return t;
  t.found = true;
  if (f.lines.empty() || f.lines[0] != expected) {
    t.notes.push_back(name + " does not begin with the header line " + inQuotes(expected) + ": it is not shown");
    return t;
  }
  std::size_t n = 0;
  // Fills the header and moves `n` to the first data line.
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
    // Only this row is lost: the record ended properly, so the next one starts at a known place.
    // An unclosed quote gives no such place, which is why that case ends the loop.
    if (fields.size() != t.header.size()) {
      t.notes.push_back(name + " line " + std::to_string(lineNo) + " has " + std::to_string(fields.size()) +
                        " fields where the header has " + std::to_string(t.header.size()) + "; it is left out");
      continue;
    }
    t.rows.push_back(std::move(fields));
  }
  return t;
}

// ---- series files -----------------------------------------------------------

SeriesYears seriesYears(const fs::path& file, Resol resol, int firstYear, int lastYear) {
  // `first` and `last` are the years of the first and last accepted lines in file order; they are
  // not compared with each other, so they bound the series only if it is in date order. Lines that
  // cannot be read or lie outside the period are passed over without a note.
  SeriesYears y;
  if (resol == Resol::Unknown) return y;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return y;
  Lines f = readLines(file);
  if (!f.opened) return y;
  const int ints = resol == Resol::Daily ? 3 : resol == Resol::Monthly ? 2 : 1;
  for (std::size_t n = 0; n < f.lines.size(); ++n) {
    std::string_view line = f.lines[n];
    if (n == 0 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.remove_prefix(3);
    if (line.size() > 256) line = line.substr(0, 256);
    TEXT::ItemCursor cur;
    cur.nextLine(line);
    std::int32_t year = 0, part = 0;
    bool ok = true;
    for (int k = 0; k <= ints && ok; ++k) {
      std::string_view token;
      ok = TEXT::nextItem(cur, token) == TEXT::Scan::Item;
      float value = 0;
      if (ok) ok = k < ints ? TEXT::parseInteger(token, k == 0 ? year : part) : TEXT::parseFloat(token, value);
    }
    if (!ok || year < firstYear || year > lastYear) continue;
    if (!y.found) y.first = year;
    y.found = true;
    y.last = year;
  }
  return y;
}

// ---- result files -----------------------------------------------------------

namespace {

// The exact width is part of the test, here and in realField: a field that lost or gained
// characters is refused even if what remains is a number.
bool intField(std::string_view f, int& v) {
  std::int32_t x = 0;
  if (f.size() != 5 || !TEXT::parseInteger(trimLeadingBlanks(f), x)) return false;
  v = x;
  return true;
}

bool realField(std::string_view f, double& v) { return f.size() == 14 && parseValue(f, v); }

// One row of the calendar walk in the layout of the resolution.
bool parseRow(std::string_view line, Resol r, Step& s) {
  std::vector<std::string_view> f = splitCommas(line);
  const std::size_t ints = r == Resol::Daily ? 3 : r == Resol::Monthly ? 2 : 1;
  const std::size_t comps = r == Resol::Annual ? 1 : 3;  // main, seasonal, trend; or only the trend
  // The count tells whether the step has a value. A daily row has 8 fields with one (three for the
  // date, the value, three components, the residue) and 7 without, where the value field is empty
  // and the residue is missing. An annual row has 4 or 3.
  if (f.size() != ints + 1 + comps && f.size() != ints + 2 + comps) return false;
  s = Step{};
  if (!intField(f[0], s.year)) return false;
  if (ints >= 2 && !intField(f[1], s.month)) return false;
  if (ints >= 3 && !intField(f[2], s.day)) return false;
  s.hasValue = f.size() == ints + 2 + comps;
  // Count and content must agree: a value that is announced has to parse, and one that is not must
  // leave its field empty.
  if (s.hasValue ? !realField(f[ints], s.value) : !f[ints].empty()) return false;
  std::size_t i = ints + 1;
  if (r == Resol::Annual) {
    if (!realField(f[i++], s.trend)) return false;
    // An annual row has the trend as its only component, so it also serves as the main curve.
    s.main = s.trend;
  } else {
    if (!realField(f[i++], s.main) || !realField(f[i++], s.seasonal) || !realField(f[i++], s.trend)) return false;
  }
  if (s.hasValue && !realField(f[i], s.residue)) return false;
  return true;
}

}  // namespace

// The file is read as a first header, coefficient lines, a column header and then dated rows.
// Reading ends at the first row that is unreadable or out of order, so `steps` is an unbroken run
// of dates from the first row on, and the notes tell why it ended.
ResultFile readResultFile(const fs::path& file, Resol resol) {
  ResultFile rf;
  Lines f = readLines(file);
  if (!f.opened) {
    rf.notes.push_back("the result file was not found (" + f.error + ")");
    return rf;
  }
  rf.found = true;
  const std::vector<std::string>& lines = f.lines;
  if (lines.empty()) {
    rf.notes.push_back("the result file is empty");
    return rf;
  }
  if (lines[0] != formats::RESULT_MODEL_HEADER) {
    rf.notes.push_back("the result file does not begin with the line " + inQuotes(formats::RESULT_MODEL_HEADER));
    return rf;
  }
  const std::string header(resultHeader(resol));
  std::size_t n = 1;
  while (n < lines.size() && lines[n] != header) {
    const std::string& l = lines[n++];
    std::vector<double> values;
    for (std::string_view field : splitCommas(l)) {
      double v = 0;
      if (!parseValue(field, v)) {
        // A line with any field that is not a number gets an empty list, not a partial one. Its
        // text is still kept, so `coefficientLines` and `coefficients` stay equal in length.
        values.clear();
        break;
      }
      values.push_back(v);
    }
    rf.coefficientLines.push_back(l);
    rf.coefficients.push_back(std::move(values));
  }
  if (n == lines.size()) {
    rf.notes.push_back("the result file ends before its column header \"" + header + "\": it is truncated");
    return rf;
  }
  std::size_t rowsEnd = lines.size();
  if (!f.lastComplete) {
    rf.notes.push_back("the last line of the result file (line " + std::to_string(lines.size()) +
                       ") is cut short: the file is truncated, and that line is left out");
    // Leaving the cut line out of the loop also avoids a second note about it as an unreadable
    // row.
    --rowsEnd;
  }
  std::optional<INPOUTP::DateWalk> walk;
  // The first ++n steps over the column header.
  for (++n; n < rowsEnd; ++n) {
    Step s;
    const std::string where = "line " + std::to_string(n + 1) + " of the result file";
    if (!parseRow(lines[n], resol, s)) {
      rf.notes.push_back(where + " cannot be read; the chart ends before it");
      break;
    }
    // The first step starts a year; each further one is the walk's next.
    if (rf.steps.empty())
      walk.emplace(resol, s.year);
    else
      walk->next();
    // The walk moves once per row and a bad row ends the loop, so walk and rows cannot drift
    // apart. A gap, a repeated date or a step back all show up as a difference here.
    const bool inOrder = s.year == walk->year && s.month == walk->month && s.day == walk->day;
    if (!inOrder) {
      rf.notes.push_back(where + " holds the date " + dateText(s, resol) +
                         ", which does not follow the dates before it; the chart ends before it");
      break;
    }
    if (s.hasValue) ++rf.dataRows;
    rf.steps.push_back(s);
  }
  if (rf.steps.empty()) {
    rf.notes.push_back("the result file has no rows");
  } else {
    const Step& last = rf.steps.back();
    // A daily file has to end on 31 December and a monthly one in month 12; any annual row
    // completes its year. A daily file whose last good row is 1999-12-30 gets the note, also when
    // a bad row, already noted above, ended the loop.
    const bool yearEnd = resol == Resol::Annual || (last.month == 12 && (resol == Resol::Monthly || last.day == 31));
    if (yearEnd == false)
      rf.notes.push_back("the result file stops at " + dateText(last, resol) +
                         ", before the end of that year: it is truncated");
  }
  return rf;
}

}  // namespace REPORT

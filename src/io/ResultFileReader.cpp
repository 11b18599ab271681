// Reading a result file of a finished run.
#include "io/ResultFileReader.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/Text.h"
#include "io/RunFileText.h"
#include "model/Calendar.h"

namespace runfiles {

namespace {

// The field must be five characters wide, padded in front: " 2004" gives 2004, while "2004" and
// "+2004" are refused. On failure v keeps its old value.
bool intField(std::string_view f, int& v) {
  std::int32_t x = 0;
  const std::string_view t = trimLeadingBlanks(f);
  if (f.size() != 5 || (!t.empty() && t[0] == '+') || !TEXT::parseInteger(t, x)) return false;
  v = x;
  return true;
}

// The width of 14 is required here for row fields; the coefficient fields in readResultFile go
// through parseE14 alone.
bool realField(std::string_view f, double& v) { return f.size() == 14 && parseE14(f, v); }

// One row of the calendar walk in the layout of the resolution.
bool parseRow(std::string_view line, formats::Resolution r, Step& s) {
  std::vector<std::string_view> f = splitCommas(line);
  // A daily row has three date fields, the value, three components and perhaps a residue, so 7 or
  // 8 fields; a monthly row has 6 or 7 and an annual one 3 or 4. Month and day stay 1 where the
  // layout has no field for them.
  const std::size_t ints = r == formats::Resolution::Daily ? 3 : r == formats::Resolution::Monthly ? 2 : 1;
  const std::size_t comps = r == formats::Resolution::Annual ? 1 : 3;  // main, seasonal, trend; or only the trend
  if (f.size() != ints + 1 + comps && f.size() != ints + 2 + comps) return false;
  s = Step{};
  if (!intField(f[0], s.year)) return false;
  if (ints >= 2 && !intField(f[1], s.month)) return false;
  if (ints >= 3 && !intField(f[2], s.day)) return false;
  // The count alone tells whether the step has a value: a row without one leaves out the residue
  // but keeps an empty value field, so the components stay at the same index.
  s.hasValue = f.size() == ints + 2 + comps;
  if (s.hasValue ? !realField(f[ints], s.value) : !f[ints].empty()) return false;
  std::size_t i = ints + 1;
  if (r == formats::Resolution::Annual) {
    if (!realField(f[i++], s.trend)) return false;
    // The annual layout has no main column, so main takes the trend and seasonal stays 0.
    s.main = s.trend;
  } else {
    if (!realField(f[i++], s.main) || !realField(f[i++], s.seasonal) || !realField(f[i++], s.trend)) return false;
  }
  // By now i has moved past the components to the last field; in a daily row it runs from 4 to 7.
  if (s.hasValue && !realField(f[i], s.residue)) return false;
  return true;
}

// Why a row that parseRow refuses cannot be read, field by field.
std::string rowFault(std::string_view line, formats::Resolution r) {
  // Goes through the fields from left to right and returns the first fault, so the order of the
  // checks decides which message a row with several faults gets.
  const std::vector<std::string_view> f = splitCommas(line);
  const std::size_t ints = r == formats::Resolution::Daily ? 3 : r == formats::Resolution::Monthly ? 2 : 1;
  const std::size_t full = ints + 1 + (r == formats::Resolution::Annual ? 1 : 3) + 1;
  if (f.size() != full && f.size() != full - 1)
    return std::to_string(f.size()) + " fields, a " + std::string(formats::resolutionWord(r)) + " row has " +
           std::to_string(full - 1) + " or " + std::to_string(full);
  for (std::size_t d = 0; d < ints; ++d) {
    int v = 0;
    std::string_view t = trimLeadingBlanks(f[d]);
    // The trimmed text is padded back to five characters so that a bad number is told apart from a
    // bad width: "12" becomes "   12", passes here and is then reported for its width below.
    if (!intField(std::string(5 - std::min<std::size_t>(t.size(), 5), ' ') + std::string(t), v)) {
      t = trimTrailingBlanks(t);
      return inSingleQuotes(t) + " is not a year, month or day";
    }
    if (f[d].size() != static_cast<std::size_t>(formats::DATE_FIELD_WIDTH))
      return inSingleQuotes(f[d]) + " is not a field of " + std::to_string(formats::DATE_FIELD_WIDTH) + " characters";
  }
  const bool hasValue = f.size() == full;
  // True in both mismatched cases: a full row whose value field is empty, and a short row whose
  // value field is filled.
  if (hasValue == f[ints].empty()) return "a value needs a residue and a residue a value";
  // In a short row the value field is empty by rule, so the check starts at the component after
  // it.
  for (std::size_t c = hasValue ? ints : ints + 1; c < f.size(); ++c)
    if (std::string why = e14Fault(f[c]); !why.empty()) return why;
  // Reached only when none of the checks above finds the reason for parseRow's refusal.
  return "the row cannot be read";
}

}  // namespace

std::string stepDate(const Step& s, formats::Resolution r) {
  // Three integers of up to 11 characters, two hyphens and the closing NUL need 36 bytes.
  char buf[48];
  if (r == formats::Resolution::Daily)
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d", s.year, s.month, s.day);
  else if (r == formats::Resolution::Monthly)
    std::snprintf(buf, sizeof buf, "%d-%02d", s.year, s.month);
  else
    std::snprintf(buf, sizeof buf, "%d", s.year);
  return buf;
}

std::string_view resultHeader(formats::Resolution r) {
  return r == formats::Resolution::Unknown ? std::string_view() : formats::resultStepHeader(r);
}

ResultFile readResultFile(const std::filesystem::path& file, formats::Resolution resol) {
  return readResultFile(readLines(file), resol);
}

// Reads in three stages: the model header, the coefficient lines up to the column header, then the
// rows. Reading stops at the first row that is malformed or out of order, and the steps before it
// are kept, so a caller can have both steps and a fault.
ResultFile readResultFile(const Lines& f, formats::Resolution resol) {
  ResultFile rf;
  const Fault notResultFile{0, "not a result file (no coefficient block or column header)"};
  if (!f.opened) {
    rf.notes.push_back("the result file was not found (" + f.error + ")");
    return rf;
  }
  rf.found = true;
  if (!f.problem.empty()) rf.notes.push_back("the result file's " + f.problem);
  const std::vector<std::string>& lines = f.lines;
  if (lines.empty()) {
    rf.notes.push_back("the result file is empty");
    rf.fault = notResultFile;
    return rf;
  }
  if (lines[0] != formats::RESULT_MODEL_HEADER) {
    rf.notes.push_back("the result file does not begin with the line " + inQuotes(formats::RESULT_MODEL_HEADER));
    rf.fault = notResultFile;
    return rf;
  }
  // Without a given resolution, the first line that equals one of the three column headers decides
  // it.
  if (resol == formats::Resolution::Unknown)
    for (std::size_t n = 1; n < lines.size() && resol == formats::Resolution::Unknown; ++n)
      for (auto r : {formats::Resolution::Daily, formats::Resolution::Monthly, formats::Resolution::Annual})
        if (lines[n] == formats::resultStepHeader(r)) resol = r;
  rf.resolution = resol;
  const std::string header(resultHeader(resol));
  std::size_t n = 1;
  while (n < lines.size() && lines[n] != header) {
    const std::string& l = lines[n++];
    std::vector<double> values;
    for (std::string_view field : splitCommas(l)) {
      double v = 0;
      if (!parseE14(field, v)) {
        // One unreadable field empties the whole list, so that no value is taken for that of
        // another column. The empty list is still stored, which keeps coefficients parallel to
        // coefficientLines.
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
    rf.fault = notResultFile;
    return rf;
  }
  // Rows are read up to here, not to lines.size(), so a last line that was cut short is never
  // parsed. If that line is the column header itself, the loop below does not run at all.
  std::size_t rowsEnd = lines.size();
  if (!f.lastComplete) {
    rf.notes.push_back("the last line of the result file (line " + std::to_string(lines.size()) +
                       ") is cut short: the file is truncated, and that line is left out");
    --rowsEnd;
  }
  std::optional<INPOUTP::DateWalk> walk;
  std::size_t lastRow = 0;  // the index of the last step's line
  // The increment steps over the column header, at which n still stands.
  for (++n; n < rowsEnd; ++n) {
    Step s;
    const std::string where = "line " + std::to_string(n + 1) + " of the result file";
    if (!parseRow(lines[n], resol, s)) {
      rf.notes.push_back(where + " cannot be read; the chart ends before it");
      rf.fault = Fault{static_cast<int>(n + 1), rowFault(lines[n], resol)};
      break;
    }
    // The first step starts a year; each further one is the walk's next.
    if (rf.steps.empty())
      walk.emplace(resol, s.year);
    else
      walk->next();
    // A gap and a repeated date both fail: after the monthly row 2004-02, neither 2004-04 nor a
    // second 2004-02 is accepted.
    const bool inOrder = s.year == walk->year && s.month == walk->month && s.day == walk->day;
    if (!inOrder) {
      rf.notes.push_back(where + " holds the date " + stepDate(s, resol) +
                         ", which does not follow the dates before it; the chart ends before it");
      rf.fault = Fault{static_cast<int>(n + 1),
                       "the date " + stepDate(s, resol) +
                           " does not follow the dates before it (the rows begin on 1 January and step through "
                           "whole years)"};
      break;
    }
    if (s.hasValue) ++rf.dataRows;
    rf.steps.push_back(s);
    // Kept for the truncation fault, because n may already stand at a refused row or past the end.
    lastRow = n;
  }
  if (rf.steps.empty()) {
    rf.notes.push_back("the result file has no rows");
  } else {
    const Step& last = rf.steps.back();
    // Rows cover whole years, so a daily file must end on 31 December and a monthly one in
    // December; each annual row is a whole year by itself. A monthly file whose last step is
    // 2004-11 is reported as truncated.
    const bool yearEnd = resol == formats::Resolution::Annual ||
                         (last.month == 12 && (resol == formats::Resolution::Monthly || last.day == 31));
    const std::string stops = "stops at " + stepDate(last, resol) + ", before the end of that year: it is truncated";
    if (yearEnd == false) {
      rf.notes.push_back("the result file " + stops);
      // A refused row has already set the fault and stays the one reported, since the early end
      // only follows from it; the note is added in both cases.
      if (!rf.fault) rf.fault = Fault{static_cast<int>(lastRow + 1), "the file " + stops};
    }
  }
  return rf;
}

}  // namespace runfiles

// Reading a result file of a finished run.
#include "io/ResultFileReader.h"

#include <cstdio>
#include <optional>

#include "base/Text.h"
#include "io/RunFileText.h"
#include "model/Calendar.h"

namespace runfiles {

namespace {

bool intField(std::string_view f, int& v) {
  std::int32_t x = 0;
  if (f.size() != 5 || !TEXT::parseInteger(trimLeadingBlanks(f), x)) return false;
  v = x;
  return true;
}

bool realField(std::string_view f, double& v) { return f.size() == 14 && parseE14(f, v); }

// One row of the calendar walk in the layout of the resolution.
bool parseRow(std::string_view line, formats::Resolution r, Step& s) {
  std::vector<std::string_view> f = splitCommas(line);
  const std::size_t ints = r == formats::Resolution::Daily ? 3 : r == formats::Resolution::Monthly ? 2 : 1;
  const std::size_t comps = r == formats::Resolution::Annual ? 1 : 3;  // main, seasonal, trend; or only the trend
  if (f.size() != ints + 1 + comps && f.size() != ints + 2 + comps) return false;
  s = Step{};
  if (!intField(f[0], s.year)) return false;
  if (ints >= 2 && !intField(f[1], s.month)) return false;
  if (ints >= 3 && !intField(f[2], s.day)) return false;
  s.hasValue = f.size() == ints + 2 + comps;
  if (s.hasValue ? !realField(f[ints], s.value) : !f[ints].empty()) return false;
  std::size_t i = ints + 1;
  if (r == formats::Resolution::Annual) {
    if (!realField(f[i++], s.trend)) return false;
    s.main = s.trend;
  } else {
    if (!realField(f[i++], s.main) || !realField(f[i++], s.seasonal) || !realField(f[i++], s.trend)) return false;
  }
  if (s.hasValue && !realField(f[i], s.residue)) return false;
  return true;
}

}  // namespace

std::string stepDate(const Step& s, formats::Resolution r) {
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
  ResultFile rf;
  Lines f = readLines(file);
  if (!f.opened) {
    rf.notes.push_back("the result file was not found (" + f.error + ")");
    return rf;
  }
  rf.found = true;
  if (!f.problem.empty()) rf.notes.push_back("the result file's " + f.problem);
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
      if (!parseE14(field, v)) {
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
    --rowsEnd;
  }
  std::optional<INPOUTP::DateWalk> walk;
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
    const bool inOrder = s.year == walk->year && s.month == walk->month && s.day == walk->day;
    if (!inOrder) {
      rf.notes.push_back(where + " holds the date " + stepDate(s, resol) +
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
    const bool yearEnd = resol == formats::Resolution::Annual ||
                         (last.month == 12 && (resol == formats::Resolution::Monthly || last.day == 31));
    if (yearEnd == false)
      rf.notes.push_back("the result file stops at " + stepDate(last, resol) +
                         ", before the end of that year: it is truncated");
  }
  return rf;
}

}  // namespace runfiles

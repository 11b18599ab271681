// Reading a series file into a Series, and the calendar it is timed by.
#include "io/SeriesReader.h"

#include <sys/stat.h>

#include <string>

#include "io/InputFiles.h"
#include "io/LineReader.h"
#include "base/Names.h"

namespace INPOUTP {

using namespace LIMITS;

namespace {

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

}  // namespace

long long walkSteps(Resolution res, long long first, long long last) {
  const long long years = last - first + 1;
  if (years <= 0) return 0;
  switch (res) {
    case Resolution::Monthly: return 12 * years;
    case Resolution::Annual: return years;
    default: {
      // Years divisible by 4 in [first, last], without looping over the years.
      auto floorDiv4 = [](long long y) { return y >= 0 ? y / 4 : -((-y + 3) / 4); };
      const long long leaps = floorDiv4(last) - floorDiv4(first - 1);
      return 365 * years + leaps;
    }
  }
}

long long ordinalDay(Series& s, std::int32_t year, std::int32_t month, std::int32_t day) {
  s.MDAYS(2) = isLeap(year) ? 29 : 28;
  long long d = day;
  for (int m = 1; m < month; ++m) d += s.MDAYS(m);
  return d;
}

double pointTime(Resolution res, std::int32_t firstYear, long long year, long long withinYear) {
  const double whole = static_cast<double>(year - firstYear);
  switch (res) {
    case Resolution::Daily: return whole + static_cast<double>(withinYear) / 365.25;
    case Resolution::Monthly: return whole + static_cast<double>(withinYear) / 12;
    default: return static_cast<double>(year - firstYear + 1);
  }
}

namespace {

// The items of a series line; the value read by `value(token)`.
template <class ReadValue>
bool parseItems(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                ReadValue value) {
  TEXT::ItemCursor cur;
  cur.nextLine(line);
  const int ints = res == Resolution::Daily ? 3 : res == Resolution::Monthly ? 2 : 1;
  std::int32_t v[3] = {0, 0, 0};
  std::string_view token;
  for (int k = 0; k < ints; ++k) {
    if (TEXT::nextItem(cur, token) != TEXT::Scan::Item || !TEXT::parseInteger(token, v[k])) return false;
  }
  if (TEXT::nextItem(cur, token) != TEXT::Scan::Item || !value(token)) return false;
  year = v[0];
  month = v[1];
  day = v[2];
  return true;
}

}  // namespace

bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                     std::int32_t& day, float& value) {
  return parseItems(line, res, year, month, day, [&](std::string_view t) { return TEXT::parseFloat(t, value); });
}

bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                     std::int32_t& day, double& value) {
  return parseItems(line, res, year, month, day, [&](std::string_view t) { return TEXT::parseDouble(t, value); });
}

bool SeriesBuilder::add(const SeriesItem& item) {
  // A daily month outside the calendar has no ordinal day.
  if (res_ == Resolution::Daily && (item.month < 1 || item.month > 12)) return false;
  if (item.year < cfg_.YEARS[0] || item.year > cfg_.YEARS[1]) return true;
  ++kept_;
  if (kept_ == 1) s_.FIRSTYR = item.year;
  s_.LASTYR = item.year;
  if (kept_ > MAXDATA) return true;
  const int n = static_cast<int>(kept_);
  const long long within = res_ == Resolution::Daily ? ordinalDay(s_, item.year, item.month, item.day) : item.month;
  s_.TDATA(n) = pointTime(res_, s_.FIRSTYR, item.year, within);
  s_.YDATA(n) = mode_ == FitMode::Refined ? item.value : static_cast<double>(static_cast<float>(item.value));
  return true;
}

std::int32_t SeriesBuilder::finish(Messages& out, std::string_view name) {
  s_.NDATA = static_cast<std::int32_t>(kept_ < MAXDATA ? kept_ : MAXDATA);
  auto skip = [&](const char* consoleText, const char* protocolText, std::int32_t code) {
    out.console(joined(consoleText, name, ". Skipping"));
    out.protocol(joined(protocolText, name, ". Skipping"));
    return code;
  };
  if (kept_ < MINDATA) return skip("Too few valid points in ", "Too few valid points in: ", SKIP_TOO_FEW);
  if (kept_ > MAXDATA) return skip("Too many valid points in ", "Too many valid points in: ", SKIP_TOO_MANY);
  if (s_.LASTYR < s_.FIRSTYR) return skip("Unordered years in ", "Unordered years in: ", SKIP_UNORDERED);
  if (walkSteps(res_, s_.FIRSTYR, s_.LASTYR) > MAXSTEPS)
    return skip("Too long period in ", "Too long period in: ", SKIP_TOO_LONG);
  return 0;
}

void invalidLine(Messages& out, long long lineNo) {
  std::string msg = "Invalid format. Line ";
  TEXT::appendInt(msg, lineNo, 4);
  msg += " skipped";
  out.protocol(msg);
}

std::int32_t fillSeries(const Config& cfg, Series& s, Messages& out, std::string_view name,
                        const std::vector<SeriesItem>& items, FitMode mode) {
  SeriesBuilder b(cfg, s, cfg.resolution(), mode);
  long long lineNo = 0;
  for (const auto& item : items) {
    ++lineNo;
    if (!b.add(item)) invalidLine(out, lineNo);
  }
  return b.finish(out, name);
}

void READDATA(const Config& cfg, Series& s, Messages& out, const RunContext& run, std::int32_t& ISKIP,
              std::optional<FileId>* source, FitMode mode) {
  const std::string_view name = s.CURFILE.trimmed();
  const std::string path = joined(cfg.INDIR.trimmed(), name);
  ISKIP = 0;
  if (source) source->reset();
  auto skip = [&](const char* consoleText, const char* protocolText, std::int32_t code) {
    out.console(joined(consoleText, name, ". Skipping"));
    out.protocol(joined(protocolText, name, ". Skipping"));
    ISKIP = code;
  };
  // Names that cannot be taken as they stand are refused before anything is
  // opened: a cut name could be another file, and a ".." part could reach
  // outside the input and output folders.
  if (s.CURLONG) return skip("Too long name ", "Too long name: ", SKIP_NAME);
  if (names::hasParentPart(name)) return skip("Invalid name ", "Invalid name: ", SKIP_NAME);
  std::FILE* f = nullptr;
  switch (inputfiles::openSeries(run.resolve(path), f)) {
    case inputfiles::Opened::File: break;
    case inputfiles::Opened::Missing: return skip("Cannot find file ", "File not found: ", SKIP_NOT_FOUND);
    case inputfiles::Opened::Special: return skip("Cannot read file ", "Cannot read file: ", SKIP_SPECIAL);
  }
  FileCloser closer{f};
  inputfiles::skipByteOrderMark(f);
  long long left = UNLIMITED;  // bytes of the file as it is now
  {
    struct stat st {};
    if (::fstat(fileno(f), &st) == 0) {
      if (source) *source = FileId{st.st_dev, st.st_ino};
      const long at = std::ftell(f);
      if (S_ISREG(st.st_mode) && at >= 0) left = st.st_size > at ? st.st_size - at : 0;
    }
  }
  out.protocol(joined("Processing file ", name));

  const Resolution res = cfg.resolution();
  if (res == Resolution::Unknown) {
    out.console("Invalid resolution specification");
    throw RunEnd{EXIT_STOP};
  }

  SeriesBuilder b(cfg, s, res, mode);
  long long lineNo = 0;
  char buf[LINELEN];
  std::size_t len;
  for (;;) {
    ++lineNo;
    if (readLine(f, buf, LINELEN, len, left) != LineRead::Line) break;
    SeriesItem item;
    const std::string_view line(buf, len);
    bool read;
    if (mode == FitMode::Refined) {
      read = parseSeriesLine(line, res, item.year, item.month, item.day, item.value);
    } else {
      float value;
      read = parseSeriesLine(line, res, item.year, item.month, item.day, value);
      item.value = value;
    }
    if (!read || !b.add(item)) invalidLine(out, lineNo);
  }
  ISKIP = b.finish(out, name);
}

}  // namespace INPOUTP

// Reading a series file into a Series.
#include "io/SeriesReader.h"

#include <sys/stat.h>

#include <array>
#include <string>

#include "base/Formats.h"
#include "base/Names.h"
#include "io/InputFiles.h"
#include "io/LineReader.h"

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

namespace {

// ordinalDay, inline for the reader's every line.
inline long long dayOfYear(Series& s, std::int32_t year, std::int32_t month, std::int32_t day) {
  const bool leap = isLeap(year);
  s.MDAYS(2) = leap ? 29 : 28;
  if (month >= 1 && month <= 12) {
    // The sums of the months before each month, as MDAYS has them with a
    // common February.
    constexpr std::int16_t before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    return static_cast<long long>(day) + before[month - 1] + (leap && month > 2 ? 1 : 0);
  }
  long long d = day;
  for (int m = 1; m < month; ++m) d += s.MDAYS(m);
  return d;
}

}  // namespace

long long ordinalDay(Series& s, std::int32_t year, std::int32_t month, std::int32_t day) {
  return dayOfYear(s, year, month, day);
}

namespace {

int dateItems(Resolution res) { return res == Resolution::Daily ? 3 : res == Resolution::Monthly ? 2 : 1; }

// The items of a series line; the value read by `value(token)`.
template <class ReadValue>
bool parseItems(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                ReadValue value) {
  TEXT::ItemCursor cur;
  cur.nextLine(line);
  const int ints = dateItems(res);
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

// The classes of the characters of a line, looked up in one load each.
enum CharClass : unsigned char { OTHER = 0, DIGIT = 1, BLANK = 2, ITEM_END = 4 };

constexpr auto CHAR_CLASSES = [] {
  std::array<unsigned char, 256> classes{};
  for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = DIGIT;
  for (char c : {' ', '\t', '\r'}) classes[static_cast<unsigned char>(c)] = BLANK | ITEM_END;
  for (char c : {',', '/'}) classes[static_cast<unsigned char>(c)] = ITEM_END;
  return classes;
}();

unsigned classOf(char c) { return CHAR_CLASSES[static_cast<unsigned char>(c)]; }

enum class Quick { Read, Refused, Unsure };

// The line as nearly every series file has it, in one pass: unsigned date
// items of at most nine digits and the value, with blanks between them. The
// tokens are those the item-by-item reading takes; any other form (a sign or
// a comma before the value, a long date item, no value) is Unsure, and left
// to that reading. A plain decimal value is read where it stands; any other
// value token goes to `value`.
template <int INTS, class T, class ReadValue>
Quick quickItems(std::string_view line, std::int32_t (&v)[3], T& out, ReadValue value) {
  const char* p = line.data();
  const char* const end = p + line.size();
  for (int k = 0; k < INTS; ++k) {
    while (p < end && classOf(*p) == (BLANK | ITEM_END)) ++p;
    const char* const begin = p;
    std::uint32_t x = 0;  // wraps harmlessly on a long run, which is left to the other reading
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - unsigned('0')) < 10; ++p) x = x * 10 + d;
    if (p == begin || p - begin > 9 || (p < end && classOf(*p) != (BLANK | ITEM_END))) return Quick::Unsure;
    v[k] = static_cast<std::int32_t>(x);
  }
  while (p < end && classOf(*p) == (BLANK | ITEM_END)) ++p;
  const char* const begin = p;
  // The token ends at the first item end; a plain decimal holds none.
  T plain{};
  const char* const plainEnd = TEXT::readPlainReal(begin, end, plain);
  if (plainEnd && (plainEnd == end || (classOf(*plainEnd) & ITEM_END))) {
    out = plain;
    return Quick::Read;
  }
  while (p < end && !(classOf(*p) & ITEM_END)) ++p;
  if (p == begin) return Quick::Unsure;
  return value(std::string_view(begin, static_cast<std::size_t>(p - begin))) ? Quick::Read : Quick::Refused;
}

template <class T, class ReadValue>
Quick quickItems(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                 T& out, ReadValue value) {
  std::int32_t v[3] = {0, 0, 0};
  const Quick q = res == Resolution::Daily     ? quickItems<3>(line, v, out, value)
                  : res == Resolution::Monthly ? quickItems<2>(line, v, out, value)
                                               : quickItems<1>(line, v, out, value);
  if (q == Quick::Read) {
    year = v[0];
    month = v[1];
    day = v[2];
  }
  return q;
}

template <class T, class ReadValue>
bool parseLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
               T& out, ReadValue value) {
  switch (quickItems(line, res, year, month, day, out, value)) {
    case Quick::Read: return true;
    case Quick::Refused: return false;
    case Quick::Unsure: break;
  }
  return parseItems(line, res, year, month, day, value);
}

}  // namespace

bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                     float& value) {
  return parseLine(line, res, year, month, day, value, [&](std::string_view t) { return TEXT::parseFloat(t, value); });
}

bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                     double& value) {
  return parseLine(line, res, year, month, day, value, [&](std::string_view t) { return TEXT::parseDouble(t, value); });
}

bool parseSeriesLineByItems(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                            std::int32_t& day, float& value) {
  return parseItems(line, res, year, month, day, [&](std::string_view t) { return TEXT::parseFloat(t, value); });
}

bool parseSeriesLineByItems(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                            std::int32_t& day, double& value) {
  return parseItems(line, res, year, month, day, [&](std::string_view t) { return TEXT::parseDouble(t, value); });
}

bool SeriesBuilder::add(const SeriesItem& item) {
  // A date outside the calendar would land on another month or day.
  if (!isCalendarDate(res_, item.year, item.month, item.day)) return false;
  if (item.year < cfg_.YEARS[0] || item.year > cfg_.YEARS[1]) return true;
  ++kept_;
  if (kept_ == 1) s_.FIRSTYR = item.year;
  s_.LASTYR = item.year;
  if (kept_ > MAXDATA) return true;
  const int n = static_cast<int>(kept_);
  const long long within = res_ == Resolution::Daily ? dayOfYear(s_, item.year, item.month, item.day) : item.month;
  s_.TDATA(n) = pointTime(res_, s_.FIRSTYR, item.year, within);
  s_.YDATA(n) = mode_ == FitMode::Refined ? item.value : static_cast<double>(static_cast<float>(item.value));
  return true;
}

std::int32_t SeriesBuilder::finish(Messages& out, std::string_view name) {
  s_.NDATA = static_cast<std::int32_t>(kept_ < MAXDATA ? kept_ : MAXDATA);
  auto skip = [&](formats::Skip why, std::int32_t code) {
    out.console(formats::skipConsoleLine(why, name));
    out.protocol(formats::skipProtocolLine(why, name));
    return code;
  };
  if (kept_ < MINDATA) return skip(formats::Skip::TooFew, SKIP_TOO_FEW);
  if (kept_ > MAXDATA) return skip(formats::Skip::TooMany, SKIP_TOO_MANY);
  if (s_.LASTYR < s_.FIRSTYR) return skip(formats::Skip::Unordered, SKIP_UNORDERED);
  if (walkSteps(res_, s_.FIRSTYR, s_.LASTYR) > MAXSTEPS) return skip(formats::Skip::TooLongPeriod, SKIP_TOO_LONG);
  return 0;
}

formats::Skip skipOf(std::int32_t iskip, bool nameTooLong) {
  using formats::Skip;
  switch (iskip) {
    case SKIP_NOT_FOUND: return Skip::NotFound;
    case SKIP_TOO_FEW: return Skip::TooFew;
    case SKIP_TOO_MANY: return Skip::TooMany;
    case SKIP_UNORDERED: return Skip::Unordered;
    case SKIP_TOO_LONG: return Skip::TooLongPeriod;
    case SKIP_NAME: return nameTooLong ? Skip::TooLongName : Skip::InvalidName;
    default: return Skip::Special;
  }
}

void invalidLine(Messages& out, long long lineNo) { out.protocol(formats::invalidLine(lineNo)); }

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

SeriesYears seriesYears(const std::filesystem::path& file, Resolution res, int firstYear, int lastYear) {
  SeriesYears y;
  if (res == Resolution::Unknown) return y;
  int fd = -1;
  struct stat st {};
  if (inputfiles::openSeries(file.native(), fd, st) != inputfiles::Opened::File) return y;
  inputfiles::FdCloser closer{fd};
  if (!S_ISREG(st.st_mode)) return y;
  BlockLines lines(fd, st.st_size, true);  // the file as it is now
  char buf[LINELEN];
  std::size_t len;
  while (lines.next(buf, LINELEN, len) == LineRead::Line) {
    SeriesItem item;
    float value;
    if (!parseSeriesLine(std::string_view(buf, len), res, item.year, item.month, item.day, value)) continue;
    // As the run: a daily month outside the calendar is no point.
    if (res == Resolution::Daily && (item.month < 1 || item.month > 12)) continue;
    if (item.year < firstYear || item.year > lastYear) continue;
    if (!y.found) y.first = item.year;
    y.found = true;
    y.last = item.year;
  }
  return y;
}

void READDATA(const Config& cfg, Series& s, Messages& out, const RunContext& run, std::int32_t& ISKIP,
              std::optional<FileId>* source, FitMode mode) {
  const std::string_view name = s.CURFILE.trimmed();
  const std::string path = joined(cfg.INDIR.trimmed(), name);
  ISKIP = 0;
  if (source) source->reset();
  auto skip = [&](formats::Skip why, std::int32_t code) {
    out.console(formats::skipConsoleLine(why, name));
    out.protocol(formats::skipProtocolLine(why, name));
    ISKIP = code;
  };
  // Names that cannot be taken as they stand are refused before anything is
  // opened: a cut name could be another file, and a ".." part could reach
  // outside the input and output folders.
  if (s.CURLONG) return skip(formats::Skip::TooLongName, SKIP_NAME);
  if (names::hasParentPart(name)) return skip(formats::Skip::InvalidName, SKIP_NAME);
  int fd = -1;
  struct stat st {};
  switch (inputfiles::openSeries(run.resolve(path), fd, st)) {
    case inputfiles::Opened::File: break;
    case inputfiles::Opened::Missing: return skip(formats::Skip::NotFound, SKIP_NOT_FOUND);
    case inputfiles::Opened::Special: return skip(formats::Skip::Special, SKIP_SPECIAL);
  }
  inputfiles::FdCloser closer{fd};
  if (source) *source = FileId{st.st_dev, st.st_ino};
  // A regular file is read as it is now; a folder gives no line.
  const long long left = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : UNLIMITED;
  out.protocol(joined(formats::PROCESSING_FILE, name));

  const Resolution res = cfg.resolution();
  if (res == Resolution::Unknown) {
    out.console(formats::INVALID_RESOLUTION);
    throw RunEnd{EXIT_STOP};
  }

  SeriesBuilder b(cfg, s, res, mode);
  long long lineNo = 0;
  BlockLines lines(fd, left, true);
  char buf[LINELEN];
  std::string_view line;
  for (;;) {
    ++lineNo;
    if (lines.next(buf, LINELEN, line) != LineRead::Line) break;
    SeriesItem item;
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

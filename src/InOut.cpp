/*
 * Loads the run's configuration, its list of files and one time series at a time into the shared
 * RUN state, and writes a fitted model back out. READCONFIG has to run before READDATA, which
 * needs the directories, the year limits and the resolution; READDATA in turn sets the years and
 * points that WRITEFILES walks over. WRITEFILES also needs the kept model in ECBEST and CBEST, and
 * leaves per-step components and residues in RUN for the statistics row it adds at its end.
 * Conditions that end the run travel as a thrown RunEnd, while a series that cannot be used only
 * yields a skip code.
 */
#include "InOut.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

namespace INPOUTP {

RunState RUN;

namespace {

std::ostream* consoleStream = &std::cout;
std::ostream* errorStream = &std::cerr;

constexpr const char* CONFIG_FILE = "config.dat";
constexpr const char* FILELIST_FILE = "files.dat";

// The matching tolerance of the result walk: 1e-5 as a single-precision value.
constexpr double MATCH_TOL = static_cast<double>(1e-5f);
// Step lengths of the statistics, single-precision values widened.
constexpr double DT_DAILY = static_cast<double>(1.0f / 365.25f);
constexpr double DT_MONTHLY = static_cast<double>(1.0f / 12.0f);

// January first. The 28 is only a start value: ordinalDay and the walk in WRITEFILES set February
// in RUN.MDAYS for the year at hand before they use it.
constexpr std::int32_t MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Divisibility by 4 is the whole rule. walkSteps counts leap years by the same rule, and the date
// walk and the statistics windows rely on that count, so a change here has to be made there too.
bool isLeap(long long year) { return year % 4 == 0; }

}  // namespace

// Opens a file by path; a path with a NUL byte names no file.
std::FILE* openFile(std::string_view path, const char* mode) {
  // c_str() would end at the NUL and fopen would open a different, shorter name. errno is set by
  // hand because callers put strerror(errno) into their message.
  if (path.find('\0') != std::string_view::npos) {
    errno = ENOENT;
    return nullptr;
  }
  // A string_view need not end in a NUL, which fopen requires, hence the copy.
  std::string p(path);
  return std::fopen(p.c_str(), mode);
}

namespace {

// Closes the file on every way out of a scope, including a thrown RunEnd. Code that closes the
// file itself must set f to null first, as WRITEFILES does.
struct FileCloser {
  std::FILE* f;
  ~FileCloser() {
    if (f) std::fclose(f);
  }
};

enum class LineRead { Line, End };

// Reads one line without its line feed; of a longer line the first `cap`
// characters are kept and the rest is passed over. A read error ends the
// file like its end.
LineRead readLine(std::FILE* f, char* buf, std::size_t cap, std::size_t& len) {
  len = 0;
  int ch = std::getc(f);
  // Only an end of file before the first character counts as the end. An empty line comes back as
  // a Line with len 0, and a last line without a line feed is still delivered.
  if (ch == EOF) return LineRead::End;
  while (ch != EOF && ch != '\n') {
    if (len < cap) buf[len++] = static_cast<char>(ch);
    ch = std::getc(f);
  }
  return LineRead::Line;
}

// A whole line of config.dat, however long.
bool readWholeLine(std::FILE* f, std::string& line) {
  line.clear();
  int ch = std::getc(f);
  if (ch == EOF) return false;
  while (ch != EOF && ch != '\n') {
    line.push_back(static_cast<char>(ch));
    ch = std::getc(f);
  }
  return true;
}

// Ends the run by exception rather than by exit, so that open files are closed on the way up.
// RUN.PROTOCOL must already be open; if writing to it fails, the run ends with EXIT_IOERR instead
// of EXIT_STOP.
[[noreturn]] void stop(std::string_view consoleText, std::string_view protocolText) {
  console(consoleText);
  protocol(protocolText);
  throw RunEnd{EXIT_STOP};
}

[[noreturn]] void stop(std::string_view text) { stop(text, text); }

std::string joined(std::string_view a, std::string_view b, std::string_view c = {}) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

// ---- config.dat ----------------------------------------------------------

enum class Item { Integer, Real };
enum class Record { Ok, Invalid, EndOfFile, ReadError };

// Reads config.dat record by record. It does not own f, and lineNo counts the lines read so far,
// which places the error messages.
struct ConfigFile {
  std::FILE* f;
  int lineNo = 0;
  std::string line;

  bool next() {
    if (!readWholeLine(f, line)) return false;
    ++lineNo;
    return true;
  }
  // Meaningful only directly after next() has returned false, since it tells a read error from a
  // plain end by the state of the stream.
  Record failure() const { return std::ferror(f) ? Record::ReadError : Record::EndOfFile; }

  // A text record: the first n characters of the next line, cut at a
  // carriage return. A missing line is an error of the input layer.
  template <int N>
  void text(TEXT::FixedText<N>& field, const char* what) {
    if (!next()) fail(failure(), what);
    std::string_view s = line;
    if (s.size() > std::size_t(N)) s = s.substr(0, N);
    field.assign(TEXT::cutAtCarriageReturn(s));
  }

  // A number record of `count` items starting on a new line; a line end acts
  // as a blank, and the rest of the last line is ignored.
  Record numbers(int count, Item kind, std::int32_t* ints, double* reals) {
    // Taking a new line first drops whatever the previous record left unread on its line. It also
    // means that a count of 0 still uses up one line.
    if (!next()) return failure();
    TEXT::ItemCursor cur;
    cur.nextLine(line);
    for (int k = 0; k < count; ++k) {
      std::string_view token;
      TEXT::Scan s;
      // Items may be spread over several lines: two years are read alike from "1990 2010" and from
      // two lines with one year each, and blank lines between them are passed over.
      while ((s = TEXT::nextItem(cur, token)) == TEXT::Scan::EndOfLine) {
        if (!next()) return failure();
        cur.nextLine(line);
      }
      if (s == TEXT::Scan::Invalid) return Record::Invalid;
      // Only the array that belongs to kind is touched, so callers pass nullptr for the other one.
      bool ok = kind == Item::Integer ? TEXT::parseInteger(token, ints[k])
                                      : TEXT::parseDouble(token, reals[k]);
      if (!ok) return Record::Invalid;
    }
    return Record::Ok;
  }

  // A record without a check of its own that cannot be read.
  [[noreturn]] void fail(Record r, const char* what) {
    const std::string kind = r == Record::EndOfFile   ? std::string("end of file")
                             : r == Record::ReadError ? std::string("read error: ") + std::strerror(errno)
                                                      : std::string("invalid number");
    // A line that could not be read is the one after the last line read.
    std::string msg = "line " + std::to_string(lineNo + (r != Record::Invalid)) + ": cannot read " +
                      what + " (" + kind + ")";
    // Ends the run with EXIT_IOERR, unlike the range checks in READCONFIG, which go through stop()
    // and EXIT_STOP.
    ioError(CONFIG_FILE, msg);
  }

  std::int32_t integer(const char* what) {
    std::int32_t v = 0;
    Record r = numbers(1, Item::Integer, &v, nullptr);
    if (r != Record::Ok) fail(r, what);
    return v;
  }
};

}  // namespace

// ---- series lines --------------------------------------------------------

// Parses the items of one series line for the resolution: year, month and day
// as they apply, then the value.
bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                     std::int32_t& day, float& value) {
  TEXT::ItemCursor cur;
  cur.nextLine(line);
  // The number of date items ahead of the value. Items after the value are not looked at, so
  // trailing text does not make a line invalid.
  const int ints = res == Resolution::Daily ? 3 : res == Resolution::Monthly ? 2 : 1;
  std::int32_t v[3] = {0, 0, 0};
  std::string_view token;
  for (int k = 0; k < ints; ++k) {
    if (TEXT::nextItem(cur, token) != TEXT::Scan::Item || !TEXT::parseInteger(token, v[k])) return false;
  }
  if (TEXT::nextItem(cur, token) != TEXT::Scan::Item || !TEXT::parseFloat(token, value)) return false;
  // Assigned only once all items have parsed, so a failed line leaves the caller's date untouched.
  // Parts the resolution lacks become 0: the day of a monthly line, the month and day of an annual
  // one.
  year = v[0];
  month = v[1];
  day = v[2];
  return true;
}

namespace {

// Steps of the calendar walk over whole years first..last.
long long walkSteps(Resolution res, long long first, long long last) {
  const long long years = last - first + 1;
  if (years <= 0) return 0;
  switch (res) {
    case Resolution::Monthly: return 12 * years;
    case Resolution::Annual: return years;
    default: {
      // Years divisible by 4 in [first, last], without looping over the years.
      auto floorDiv4 = [](long long y) { return y >= 0 ? y / 4 : -((-y + 3) / 4); };
      // Counts multiples of 4 up to last, less those before first. For 1999..2004 this is 501 -
      // 499 = 2 leap years, giving 365 * 6 + 2 = 2192 steps. The division rounds down for negative
      // years as well, which plain integer division would not.
      const long long leaps = floorDiv4(last) - floorDiv4(first - 1);
      return 365 * years + leaps;
    }
  }
}

// Ordinal day of a date: MDAYS(1) + ... + MDAYS(month - 1) + day, with
// February set for the year. Widened, since the day is not checked.
long long ordinalDay(std::int32_t year, std::int32_t month, std::int32_t day) {
  // Changes the shared MDAYS as a side effect. 1 March 2000 gives 31 + 29 + 1 = 61. The month must
  // not exceed 12, or the loop would run past the table; READDATA rejects such lines beforehand.
  RUN.MDAYS(2) = isLeap(year) ? 29 : 28;
  long long d = day;
  for (int m = 1; m < month; ++m) d += RUN.MDAYS(m);
  return d;
}

// Time of a date in years from the start of FIRSTYR: the data points and the
// steps of the result walk are matched on it, so both take it from here.
// withinYear is the ordinal day (daily) or the month (monthly).
double pointTime(Resolution res, long long year, long long withinYear) {
  // FIRSTYR must be set before the first call. The first step of a walk lies one step after zero:
  // 1/365.25 for a daily series, 1/12 for a monthly one, 1 for an annual one; December of the
  // first year is exactly 1.
  const double whole = static_cast<double>(year - RUN.FIRSTYR);
  switch (res) {
    case Resolution::Daily: return whole + static_cast<double>(withinYear) / 365.25;
    case Resolution::Monthly: return whole + static_cast<double>(withinYear) / 12;
    default: return static_cast<double>(year - RUN.FIRSTYR + 1);
  }
}

}  // namespace

// Zeroes the bytes of the whole state, including the PROTOCOL and STATS handles, so it belongs
// before those files are opened. The month lengths have to be filled in again because the date
// arithmetic reads them from RUN.
void resetRunState() {
  std::memset(static_cast<void*>(&RUN), 0, sizeof RUN);
  for (int m = 1; m <= 12; ++m) RUN.MDAYS(m) = MONTH_DAYS[m - 1];
}

// OUTDIR is a plain prefix and no separator is added, so a directory has to be configured with its
// trailing slash.
std::string statisticsPath() { return std::string(RUN.OUTDIR.trimmed()) + "Statistics.csv"; }

// The comparison is exact and in lower case. READCONFIG lets an unknown word pass and treats it
// like a non-annual one; the run ends only when READDATA opens a series.
Resolution resolution() {
  std::string_view r = RUN.RESOL.trimmed();
  if (r == "daily") return Resolution::Daily;
  if (r == "monthly") return Resolution::Monthly;
  if (r == "annual") return Resolution::Annual;
  return Resolution::Unknown;
}

// Keeps the addresses only: both streams must live as long as anything is still written through
// them.
void setStreams(std::ostream& con, std::ostream& err) {
  consoleStream = &con;
  errorStream = &err;
}

void console(std::string_view text) { *consoleStream << ' ' << text << '\n'; }

void protocol(std::string_view text) { writeLine(RUN.PROTOCOL, PROTOCOL_FILE, text); }

// Reports to the error stream only. Calling protocol() here would recurse without end if the
// protocol file itself were the one that cannot be written.
void ioError(std::string_view file, std::string_view what) {
  *errorStream << "reduvav: " << file << ": " << what << '\n';
  throw RunEnd{EXIT_IOERR};
}

// stdio buffers its output, so success here does not prove that the text reached the disk; a
// failure may first show up when the file is closed.
void writeLine(std::FILE* f, std::string_view fileName, std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fputc('\n', f) == EOF)
    ioError(fileName, std::string("write error: ") + std::strerror(errno));
}

// ---- READCONFIG ----------------------------------------------------------

// Amplitudes first, then each component's harmonic pairs, cosine before sine.
void numberUnknowns() {
  // Gives each linear unknown its position from 1 up. With NEXP 2, NHC 1 and NHARM 2 the
  // amplitudes get 1 and 2, the first component's pairs 3 to 6 and the second's 7 to 10, which
  // equals NUNK. The count and the formula for NUNK must stay in step.
  auto& R = RUN;
  int m = 0;
  for (int i = 1; i <= R.NEXP; ++i) R.IPOS(i, 0, 1, 1) = ++m;
  for (int i = 1; i <= R.NEXP; ++i)
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k) {
        R.IPOS(i, j, 1, k) = ++m;
        R.IPOS(i, j, 2, k) = ++m;
      }
}

// The order of the reads is the format of config.dat. Each count is checked against its limits
// before it bounds a loop or an array index, so a new record has to keep its check ahead of its
// first use.
void READCONFIG() {
  auto& R = RUN;
  std::FILE* f = openFile(CONFIG_FILE, "rb");
  if (!f) stop("Stop: Cannot find file config.dat", "Cannot find file config.dat");
  FileCloser closer{f};
  ConfigFile cfg{f, 0, {}};

  cfg.text(R.INDIR, "the input directory prefix");
  cfg.text(R.OUTDIR, "the output directory prefix");
  {
    std::int32_t years[2] = {0, 0};
    Record r = cfg.numbers(2, Item::Integer, years, nullptr);
    if (r != Record::Ok) cfg.fail(r, "the first and last year");
    R.YEARS[0] = years[0];
    R.YEARS[1] = years[1];
  }
  cfg.text(R.RESOL, "the time resolution");

  R.NEXP = cfg.integer("the number of exponential components");
  if (R.NEXP > MAXEXP) stop("Stop: Number of exponential components should be less or equal 5");
  if (R.NEXP < 1) stop("Stop: Number of exponential components should be at least 1");

  R.NPOW = cfg.integer("the power of approximation");
  if (R.NPOW > MAXPOW) stop("Stop: Power of approximation of exponential coefficient should be less or equal 2");
  if (R.NPOW < 0) stop("Stop: Power of approximation of exponential coefficient should be at least 0");

  // The product has a limit of its own: by the limit of 5 in the message, five components with
  // power 0 pass, while three with power 1 need 6 coefficients and stop the run.
  R.NECOEF = (R.NPOW + 1) * R.NEXP;
  if (R.NECOEF > MAXECOEF) stop("Stop: Number of exponent coefficients should be less or equal 5");

  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) {
      double range[2];
      if (cfg.numbers(2, Item::Real, nullptr, range) != Record::Ok) stop("Stop: error in the file config.dat");
      R.ECLO(i, p) = range[0];
      R.ECHI(i, p) = range[1];
      // The step is a twentieth of the range: bounds 0 and 0.1 give 0.005.
      R.ECSTEP(i, p) = (R.ECHI(i, p) - R.ECLO(i, p)) / 20;
    }

  // An annual configuration ends after the ranges, and no harmonic records are read. The two zeros
  // empty all harmonic loops and leave NUNK equal to NEXP.
  if (resolution() == Resolution::Annual) {
    R.NHC = 0;
    R.NHARM = 0;
  } else {
    R.NHC = cfg.integer("the number of harmonic components");
    if (R.NHC > MAXHC) stop("Stop: Number of harmonic components should be less or equal 5");
    if (R.NHC < 0) stop("Stop: Number of harmonic components should be at least 0");

    // One read of NHC values; a read of none still takes its line.
    double period[MAXHC];
    if (cfg.numbers(R.NHC, Item::Real, nullptr, period) != Record::Ok) stop("Stop: error in the file config.dat");
    // All periods are checked before the first division by one of them.
    for (int j = 1; j <= R.NHC; ++j)
      if (period[j - 1] == 0) stop("Stop: Period of a harmonic component should not be 0");
    // Periods are in years, as times are: a period of 1 gives 6.283185 and half a year gives
    // 12.56637. The single-precision constant is widened on purpose of the arithmetic that
    // follows, so a more exact value would change the results.
    for (int j = 1; j <= R.NHC; ++j) R.OMEGA(j) = static_cast<double>(6.283185f) / period[j - 1];

    R.NHARM = cfg.integer("the number of harmonics");
    if (R.NHARM > MAXHARM) stop("Stop: Number of harmonics should be less or equal 5");
    if (R.NHARM < 0) stop("Stop: Number of harmonics should be at least 0");
  }

  R.NUNK = (2 * R.NHC * R.NHARM + 1) * R.NEXP;
  if (R.NUNK > MAXUNK) stop("Stop: Number of linear unknowns should be less or equal 250");

  numberUnknowns();

  protocol("File config.dat: successfully processed");
}

// ---- READFILELIST --------------------------------------------------------

void READFILELIST() {
  auto& R = RUN;
  std::FILE* f = openFile(FILELIST_FILE, "rb");
  if (!f) stop("Stop: Cannot find file files.dat", "Cannot find file files.dat");
  FileCloser closer{f};
  R.NFILES = 0;
  char buf[NAMELEN];
  std::size_t len;
  while (readLine(f, buf, NAMELEN, len) == LineRead::Line) {
    // Checked only after another line has been read, so a list of exactly MAXFILES lines passes.
    // An empty line counts as an entry too.
    if (R.NFILES == MAXFILES) stop("Stop: Number of files in files.dat should be less or equal 1000");
    R.FNAMES(++R.NFILES).assign(std::string_view(buf, len));
  }
  protocol("File files.dat: successfully processed");
}

// ---- READDATA ------------------------------------------------------------

void READDATA(std::int32_t& ISKIP) {
  // Loads the series named by CURFILE. ISKIP stays 0 if it can be used and otherwise holds the
  // reason; only an unknown resolution ends the whole run from here.
  auto& R = RUN;
  const std::string_view name = R.CURFILE.trimmed();
  const std::string path = joined(R.INDIR.trimmed(), name);
  ISKIP = 0;
  std::FILE* f = openFile(path, "rb");
  if (!f) {
    console(joined("Cannot find file ", name, ". Skipping"));
    protocol(joined("File not found: ", name, ". Skipping"));
    ISKIP = SKIP_NOT_FOUND;
    return;
  }
  FileCloser closer{f};
  protocol(joined("Processing file ", name));

  const Resolution res = resolution();
  if (res == Resolution::Unknown) {
    console("Invalid resolution specification");
    throw RunEnd{EXIT_STOP};
  }

  long long kept = 0;  // points in the period; beyond MAXDATA they are only counted
  long long lineNo = 0;
  char buf[LINELEN];
  std::size_t len;
  std::string msg;
  for (;;) {
    ++lineNo;
    if (readLine(f, buf, LINELEN, len) != LineRead::Line) break;
    std::int32_t year, month, day;
    float value;
    bool ok = parseSeriesLine(std::string_view(buf, len), res, year, month, day, value);
    // A daily month outside the calendar has no ordinal day.
    if (ok && res == Resolution::Daily && (month < 1 || month > 12)) ok = false;
    if (!ok) {
      msg = "Invalid format. Line ";
      TEXT::appendInt(msg, lineNo, 4);
      msg += " skipped";
      protocol(msg);
      continue;
    }
    // Valid lines outside the configured years are dropped without a protocol entry and do not
    // count as points.
    if (year < R.YEARS[0] || year > R.YEARS[1]) continue;
    ++kept;
    // FIRSTYR is the year of the first kept point, not the smallest one, and has to be set before
    // pointTime below subtracts it. LASTYR follows the latest kept line.
    if (kept == 1) R.FIRSTYR = year;
    R.LASTYR = year;
    if (kept > MAXDATA) continue;
    const int n = static_cast<int>(kept);
    R.TDATA(n) = pointTime(res, year, res == Resolution::Daily ? ordinalDay(year, month, day) : month);
    R.YDATA(n) = static_cast<double>(value);
  }
  R.NDATA = static_cast<std::int32_t>(kept < MAXDATA ? kept : MAXDATA);

  auto skip = [&](const char* consoleText, const char* protocolText, std::int32_t code) {
    console(joined(consoleText, name, ". Skipping"));
    protocol(joined(protocolText, name, ". Skipping"));
    ISKIP = code;
  };
  // The order of these checks matters. With no point kept, FIRSTYR and LASTYR still hold their
  // earlier values, so the count is tested before the years are.
  if (kept < MINDATA) return skip("Too few valid points in ", "Too few valid points in: ", SKIP_TOO_FEW);
  if (kept > MAXDATA) return skip("Too many valid points in ", "Too many valid points in: ", SKIP_TOO_MANY);
  if (R.LASTYR < R.FIRSTYR) return skip("Unordered years in ", "Unordered years in: ", SKIP_UNORDERED);
  // Comes after the order check because walkSteps returns 0 for reversed years and would let them
  // through. The limit keeps the walk inside the arrays that WRITEFILES indexes by step.
  if (walkSteps(res, R.FIRSTYR, R.LASTYR) > MAXSTEPS)
    return skip("Too long period in ", "Too long period in: ", SKIP_TOO_LONG);
}

// ---- WRITEFILES ----------------------------------------------------------

namespace {

// Main and seasonal component of the kept model at time t.
void evaluateModel(double t, double& mainc, double& seasc) {
  // Each component decays as exp(-lambda * t), with lambda itself taken at time t. The main part
  // sums amplitude times decay; the seasonal part scales every cosine and sine pair by the decay
  // of its component. An amplitude of 10 with lambda 0.1 contributes about 9.05 at t = 1. Without
  // harmonics the seasonal part is 0.
  auto& R = RUN;
  double e[MAXEXP + 1];
  for (int i = 1; i <= R.NEXP; ++i) {
    e[i] = std::exp(-(lambda(R.ECBEST, R.NPOW, i, t) * t));
  }
  double m = 0;
  for (int i = 1; i <= R.NEXP; ++i) m += R.CBEST(i, 0, 1, 1) * e[i];
  double s = 0;
  for (int i = 1; i <= R.NEXP; ++i)
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k) {
        const double w = k * R.OMEGA(j);
        s += e[i] * R.CBEST(i, j, 1, k) * std::cos(w * t);
        s += e[i] * R.CBEST(i, j, 2, k) * std::sin(w * t);
      }
  mainc = m;
  seasc = s;
}

void writeStatistics(Resolution res);

}  // namespace

// Writes the coefficients, then one row for each calendar step from FIRSTYR to LASTYR, whether or
// not a point was measured there.
void WRITEFILES() {
  auto& R = RUN;
  const Resolution res = resolution();
  R.MAINC.fill(0.0);
  R.SEASC.fill(0.0);
  // Only points matched by the walk get a residue later, while the statistics sum over all NDATA
  // points; the reset keeps values of the previous series out of that sum.
  for (int n = 1; n <= R.NDATA; ++n) R.RESD(n) = 0;
  R.DT = res == Resolution::Daily ? DT_DAILY : res == Resolution::Monthly ? DT_MONTHLY : 1.0;
  R.NSTEPS = static_cast<std::int32_t>(walkSteps(res, R.FIRSTYR, R.LASTYR));

  const std::string path = joined(R.OUTDIR.trimmed(), "Res_", R.CURFILE.trimmed());
  std::FILE* f = openFile(path, "wb");
  if (!f) ioError(path, std::string("cannot be created: ") + std::strerror(errno));
  FileCloser closer{f};

  std::string row;
  row.reserve(256);
  writeLine(f, path, "Lambda, Coeffs");
  for (int i = 1; i <= R.NEXP; ++i) {
    row.clear();
    for (int p = 0; p <= R.NPOW; ++p) {
      if (p > 0) row += ',';
      TEXT::appendE14(row, R.ECBEST(i, p));
    }
    row += ',';
    TEXT::appendE14(row, R.CBEST(i, 0, 1, 1));
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k) {
        row += ',';
        TEXT::appendE14(row, R.CBEST(i, j, 1, k));
        row += ',';
        TEXT::appendE14(row, R.CBEST(i, j, 2, k));
      }
    writeLine(f, path, row);
  }
  writeLine(f, path,
            res == Resolution::Daily     ? "Year, Month, Day, Value, Main comp, Seasonal comp, Trend, Residue"
            : res == Resolution::Monthly ? "Year, Month, Value, Main comp, Seasonal comp, Trend, Residue"
                                         : "Year, Value, Trend, Residue");

  // Wide: the walk steps past its last year, which may be the largest one.
  long long year = R.FIRSTYR;
  std::int32_t month = 1, day = 1;
  long long dayOfYear = 1;
  for (int s = 1; s <= R.NSTEPS; ++s) {
    // The step's time, as that of a data point of its date.
    const double t = pointTime(res, year, res == Resolution::Daily ? dayOfYear : month);
    double mainc, seasc;
    evaluateModel(t, mainc, seasc);
    // The closest two daily steps are the last day of a leap year and the following 1 January,
    // 0.25/365.25 or about 0.0007 apart. That is well above the tolerance, so a point cannot match
    // two steps. Of several points with the same date the last one wins and the others keep
    // residue 0.
    int point = 0;  // the last point on this step
    for (int n = 1; n <= R.NDATA; ++n)
      if (std::fabs(t - R.TDATA(n)) < MATCH_TOL) point = n;
    // The step to the next date below compares the day with this length, so it has to fit the
    // current year.
    R.MDAYS(2) = isLeap(year) ? 29 : 28;
    R.MAINC(s) = mainc;
    R.SEASC(s) = seasc;

    row.clear();
    TEXT::appendInt(row, year, 5);
    if (res != Resolution::Annual) {
      row += ',';
      TEXT::appendInt(row, month, 5);
    }
    if (res == Resolution::Daily) {
      row += ',';
      TEXT::appendInt(row, day, 5);
    }
    row += ',';
    // A step without a point leaves its Value field empty, and its row ends after the trend.
    if (point) {
      R.RESD(point) = (R.YDATA(point) - mainc) - seasc;
      TEXT::appendE14(row, R.YDATA(point));
    }
    if (res != Resolution::Annual) {
      row += ',';
      TEXT::appendE14(row, mainc);
      row += ',';
      TEXT::appendE14(row, seasc);
    }
    row += ',';
    TEXT::appendE14(row, mainc + seasc);
    if (point) {
      row += ',';
      TEXT::appendE14(row, R.RESD(point));
      // The file gets the absolute residue, and only then is it turned into a fraction of the main
      // component, the form writeStatistics expects.
      R.RESD(point) = R.RESD(point) / mainc;
    }
    writeLine(f, path, row);

    // Next date.
    if (res == Resolution::Daily) {
      ++dayOfYear;
      // MDAYS decides when the month ends. dayOfYear runs on through the months and returns to 1
      // only with the new year, since pointTime takes it as the ordinal day.
      if (day == R.MDAYS(month)) {
        day = 1;
        if (month == 12) {
          month = 1;
          ++year;
          dayOfYear = 1;
        } else {
          ++month;
        }
      } else {
        ++day;
      }
    } else if (res == Resolution::Monthly) {
      if (month == 12) {
        month = 1;
        ++year;
      } else {
        ++month;
      }
    } else {
      ++year;
    }
  }
  // Cleared before the explicit close, so that the file is not closed twice, even if the error
  // below is thrown. The explicit close is needed because its result reveals failures of buffered
  // writes.
  closer.f = nullptr;
  if (std::fclose(f) != 0) ioError(path, std::string("write error: ") + std::strerror(errno));

  writeStatistics(res);
}

namespace {

// Works on MAINC, SEASC and RESD as the walk left them, so it can only run after it. SEASC is
// overwritten with relative values on the way.
void writeStatistics(Resolution res) {
  auto& R = RUN;
  const int N = R.NSTEPS;
  const int NYRS = R.LASTYR - R.FIRSTYR + 1;
  const int NPY = res == Resolution::Daily ? 365 : res == Resolution::Monthly ? 12 : 1;

  double sum = 0;
  for (int n = 1; n <= R.NDATA; ++n) sum += R.RESD(n) * R.RESD(n);
  // Root of the summed squares of the relative residues over NDATA - 1. The test on sum also
  // avoids dividing 0 by 0 for a single point that fits exactly.
  const double RESCOMP = sum > 0 ? std::sqrt(sum / static_cast<double>(R.NDATA - 1)) : 0.0;

  double TOTRED = 0, AVGRED = 0, REDFIRST = 0, REDLAST = 0;
  if (R.MAINC(1) != 0) {
    // The yearly rate compounds over the time between first and last step. An annual main
    // component falling from 100 to 81 in three years has the exponent 1/(3 - 1), so AVGRED is 1 -
    // 0.9 = 0.1 while TOTRED is 0.19.
    AVGRED = 1 - std::pow(R.MAINC(N) / R.MAINC(1), 1 / (static_cast<double>(NYRS) - R.DT));
    TOTRED = (R.MAINC(1) - R.MAINC(N)) / R.MAINC(1);
  }
  if (N <= NPY) {
    // A walk of one year: its first and its last year are the whole walk.
    REDFIRST = REDLAST = TOTRED;
  } else {
    // N is above NPY here, so both indices lie inside the walk. A single leap year with its 366
    // daily steps also comes this way, and both values then compare steps 1 and 366, the same as
    // TOTRED.
    if (R.MAINC(1) != 0) REDFIRST = (R.MAINC(1) - R.MAINC(NPY + 1)) / R.MAINC(1);
    if (R.MAINC(N - NPY) != 0) REDLAST = (R.MAINC(N - NPY) - R.MAINC(N)) / R.MAINC(N - NPY);
  }

  if (R.NHC > 0 && res != Resolution::Annual) {
    for (int s = 1; s <= N; ++s) R.SEASC(s) = R.SEASC(s) / R.MAINC(s);
    // The window lengths add up to NSTEPS, which keeps offset + q within the walk.
    auto windowLength = [&](int w) {
      const long long y = static_cast<long long>(R.FIRSTYR) + w - 1;
      return res == Resolution::Monthly ? 12 : isLeap(y) ? 366 : 365;
    };
    double swing = 0;
    int offset = 0;
    for (int w = 1; w <= NYRS; ++w) {
      const int len = windowLength(w);
      double vmax = -1e10, vmin = 1e10;
      // Stays 0 if no value of the window compares greater than the start value, as when all of
      // them are NaN; the phase loop tests for it. Of equal maxima the first is kept.
      R.IMAXY(w) = 0;
      for (int q = 1; q <= len; ++q) {
        const double v = R.SEASC(offset + q);
        if (v > vmax) {
          vmax = v;
          R.IMAXY(w) = q;
        }
        if (v < vmin) vmin = v;
      }
      // Half the span from lowest to highest: 0.3 and -0.1 add 0.2. SEASVAR is the mean of these
      // over all years.
      swing += (vmax - vmin) * 0.5;
      offset += len;
    }
    R.SEASVAR = swing / NYRS;

    // Counts only the windows whose peak is used; it is the divisor of the mean, not NYRS.
    int years = 0;
    double phaseSum = 0, previous = 0;
    offset = 0;
    for (int w = 1; w <= NYRS; ++w) {
      const int len = windowLength(w);
      const int m = R.IMAXY(w);
      const int woff = offset;
      // Moved on before the skip below, so that a window left out still shifts the next one.
      offset += len;
      // The neighbour of a peak at the very start or end of the walk is missing.
      if ((w == 1 && m == 1) || (w == NYRS && m == len)) continue;
      double f;
      if (m == 0) {
        f = std::numeric_limits<double>::quiet_NaN();  // a window without a peak
      } else {
        // An index into the whole walk, so a peak at the edge of a year finds its neighbour in the
        // adjacent year.
        const int K = woff + m;
        const double a = R.SEASC(K - 1), b = R.SEASC(K), d = R.SEASC(K + 1);
        // Puts a parabola through the peak and its neighbours; its top lies at -x steps from the
        // peak. Values 1, 3, 2 give x = 0.25 / -1.5 = -0.167, so a monthly peak at m = 6 yields
        // (5.5 + 0.167) / 12 = 0.472 of a year.
        const double x = 0.25 * (d - a) / (0.5 * a + 0.5 * d - b);
        f = (m - 0.5 - x) * R.DT;
      }
      ++years;
      if (years == 1) previous = f;
      // Keeps phases near the turn of the year together: after 0.95 a phase of 0.05 becomes 1.05,
      // so the two average 1.0 and not 0.5. Each window is compared with the already shifted one
      // before it.
      if (previous + 0.5 < f) f = f - 1;
      if (previous - 0.5 > f) f = f + 1;
      phaseSum += f;
      previous = f;
    }
    R.PHSHIFT = phaseSum / years;
  }

  std::string row(R.CURFILE.trimmed());
  auto put = [&](double v) {
    row += ',';
    TEXT::appendE14(row, v);
  };
  put(TOTRED);
  put(AVGRED);
  put(REDFIRST);
  put(REDLAST);
  // Annual rows have six fields, name included, the others eight. With NHC 0 the block above is
  // passed over, and these two show what RUN already holds.
  if (res != Resolution::Annual) {
    put(R.SEASVAR);
    put(R.PHSHIFT);
  }
  put(RESCOMP);
  // STATS must already be open; the path serves only the error message.
  writeLine(R.STATS, statisticsPath(), row);
}

}  // namespace

}  // namespace INPOUTP

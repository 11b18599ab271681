// Reading config.dat and files.dat.
#include "io/ConfigReader.h"

#include <cerrno>
#include <cstring>
#include <numbers>

#include "base/Formats.h"
#include "io/InputFiles.h"
#include "io/LineReader.h"
#include "model/Model.h"

namespace INPOUTP {

using namespace LIMITS;

namespace {

using formats::CONFIG_FILE;
using formats::FILE_LIST;

// The longest line of config.dat that is read. Its lines hold a prefix of
// at most 256 characters or a few numbers with a remark: a line beyond this
// is no configuration (config.dat naming /dev/zero, say), and holding it
// whole could take all memory.
constexpr std::size_t MAX_CONFIG_LINE = std::size_t(4) << 20;
constexpr std::string_view TOO_LONG = "line longer than 4 MiB";

enum class WholeLine { Line, End, TooLong };

// A whole line of config.dat, up to MAX_CONFIG_LINE characters.
WholeLine readWholeLine(std::FILE* f, std::string& line) {
  line.clear();
  int ch = nextChar(f);
  if (ch == EOF) return WholeLine::End;
  while (ch != EOF && ch != '\n') {
    if (line.size() == MAX_CONFIG_LINE) return WholeLine::TooLong;
    line.push_back(static_cast<char>(ch));
    ch = nextChar(f);
  }
  return WholeLine::Line;
}

enum class Item { Integer, Real };
enum class Record { Ok, Invalid, EndOfFile, ReadError, TooLong };

struct ConfigFile {
  RunContext& run;
  std::FILE* f;
  int lineNo = 0;
  std::string line;
  bool tooLong = false;  // the last read met a line beyond MAX_CONFIG_LINE

  bool next() {
    const WholeLine r = readWholeLine(f, line);
    tooLong = r == WholeLine::TooLong;
    if (r != WholeLine::Line) return false;
    ++lineNo;
    return true;
  }
  Record failure() const { return tooLong ? Record::TooLong : std::ferror(f) ? Record::ReadError : Record::EndOfFile; }

  // A text record: the first n characters of the next line, cut at a
  // carriage return. A missing line is an error of the input layer.
  template <int N>
  void text(TEXT::FixedText<N>& field, std::string_view what) {
    if (!next()) fail(failure(), what);
    std::string_view s = line;
    if (s.size() > std::size_t(N)) s = s.substr(0, N);
    field.assign(TEXT::cutAtCarriageReturn(s));
  }

  // A prefix record: the line cut at a carriage return and without its
  // trailing blanks. One that does not fit is refused rather than cut, since
  // a cut prefix names some other folder.
  void prefix(Prefix& field, std::string_view what) {
    if (!next()) fail(failure(), what);
    std::string_view s = TEXT::cutAtCarriageReturn(line);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.size() > std::size_t(PREFIXLEN)) stop(run, CONFIG_ERROR);
    field.assign(s);
  }

  // A number record of `count` items starting on a new line; a line end acts
  // as a blank, and the rest of the last line is ignored.
  Record numbers(int count, Item kind, std::int32_t* ints, double* reals) {
    if (!next()) return failure();
    TEXT::ItemCursor cur;
    cur.nextLine(line);
    for (int k = 0; k < count; ++k) {
      std::string_view token;
      TEXT::Scan s;
      while ((s = TEXT::nextItem(cur, token)) == TEXT::Scan::EndOfLine) {
        if (!next()) return failure();
        cur.nextLine(line);
      }
      if (s == TEXT::Scan::Invalid) return Record::Invalid;
      bool ok = kind == Item::Integer ? TEXT::parseInteger(token, ints[k]) : TEXT::parseDouble(token, reals[k]);
      if (!ok) return Record::Invalid;
    }
    return Record::Ok;
  }

  // A record without a check of its own that cannot be read.
  [[noreturn]] void fail(Record r, std::string_view what) {
    const std::string kind = r == Record::EndOfFile   ? std::string("end of file")
                             : r == Record::ReadError ? std::string("read error: ") + std::strerror(errno)
                             : r == Record::TooLong   ? std::string(TOO_LONG)
                                                      : std::string("invalid number");
    // A line that could not be read is the one after the last line read.
    std::string msg = "line " + std::to_string(lineNo + (r != Record::Invalid)) + ": cannot read ";
    msg.append(what).append(" (").append(kind).append(")");
    run.ioError(CONFIG_FILE, msg);
  }

  std::int32_t integer(std::string_view what) {
    std::int32_t v = 0;
    Record r = numbers(1, Item::Integer, &v, nullptr);
    if (r != Record::Ok) fail(r, what);
    return v;
  }

  // A number record whose own check is the stop CONFIG_ERROR; a line too
  // long to be read is still the input layer's error.
  void checkedNumbers(int count, double* reals, std::string_view what) {
    const Record r = numbers(count, Item::Real, nullptr, reals);
    if (r == Record::TooLong) fail(r, what);
    if (r != Record::Ok) stop(run, CONFIG_ERROR);
  }
};

// The checks of the model settings, one per value in the order they are
// read; each sets its fields and gives the stop's text, or an empty text.
std::string_view setComponents(Config& R, std::int32_t nexp) {
  R.NEXP = nexp;
  if (R.NEXP > MAXEXP) return formats::TOO_MANY_COMPONENTS;
  if (R.NEXP < 1) return formats::TOO_FEW_COMPONENTS;
  return {};
}

std::string_view setPower(Config& R, std::int32_t npow) {
  R.NPOW = npow;
  if (R.NPOW > MAXPOW) return formats::POWER_TOO_HIGH;
  if (R.NPOW < 0) return formats::POWER_TOO_LOW;
  R.NECOEF = (R.NPOW + 1) * R.NEXP;
  if (R.NECOEF > MAXECOEF) return formats::TOO_MANY_EXPONENT_COEFFICIENTS;
  return {};
}

void setRange(Config& R, int i, int p, double lo, double hi) {
  R.ECLO(i, p) = lo;
  R.ECHI(i, p) = hi;
  R.ECSTEP(i, p) = (R.ECHI(i, p) - R.ECLO(i, p)) / 20;
}

std::string_view setHarmonicComponents(Config& R, std::int32_t nhc) {
  R.NHC = nhc;
  if (R.NHC > MAXHC) return formats::TOO_MANY_HARMONIC_COMPONENTS;
  if (R.NHC < 0) return formats::TOO_FEW_HARMONIC_COMPONENTS;
  return {};
}

std::string_view setPeriods(Config& R, const double* period, FitMode mode) {
  for (int j = 1; j <= R.NHC; ++j)
    if (period[j - 1] == 0) return formats::ZERO_PERIOD;
  // The grid search's constant is the single-precision 2 pi; the refined fit
  // takes the model at its word.
  const double twoPi = mode == FitMode::Refined ? 2 * std::numbers::pi : static_cast<double>(6.283185f);
  for (int j = 1; j <= R.NHC; ++j) R.OMEGA(j) = twoPi / period[j - 1];
  return {};
}

std::string_view setHarmonics(Config& R, std::int32_t nharm) {
  R.NHARM = nharm;
  if (R.NHARM > MAXHARM) return formats::TOO_MANY_HARMONICS;
  if (R.NHARM < 0) return formats::TOO_FEW_HARMONICS;
  return {};
}

std::string_view finishShape(Config& R) {
  R.NUNK = (2 * R.NHC * R.NHARM + 1) * R.NEXP;
  if (R.NUNK > MAXUNK) return formats::TOO_MANY_UNKNOWNS;
  MODEL::numberUnknowns(R);
  return {};
}

void noHarmonics(Config& R) {
  R.NHC = 0;
  R.NHARM = 0;
}

// One line of files.dat: its first NAMELEN characters in `buf`, without a
// carriage return that ends the line (CRLF files). tooLong: the line is
// longer than that once its trailing blanks are left out. A read error ends
// the list like the end of the file.
bool readListLine(std::FILE* f, char* buf, std::size_t& len, bool& tooLong) {
  int ch = nextChar(f);
  if (ch == EOF) return false;
  std::size_t n = 0;     // characters read
  std::size_t used = 0;  // up to the last one that is neither a blank nor a final CR
  bool cr = false;       // the last character read is a CR
  while (ch != EOF && ch != '\n') {
    if (cr) used = n;  // a CR with more behind it is part of the name
    cr = ch == '\r';
    if (!cr && ch != ' ') used = n + 1;
    if (n < std::size_t(NAMELEN)) buf[n] = static_cast<char>(ch);
    ++n;
    ch = nextChar(f);
  }
  tooLong = used > std::size_t(NAMELEN);
  len = used < std::size_t(NAMELEN) ? used : std::size_t(NAMELEN);
  return true;
}

}  // namespace

std::optional<SettingsStop> applyModelSettings(Config& R, const ModelSettings& s, FitMode mode) {
  const auto outOfBounds = [](std::string_view e) { return SettingsStop{SettingsStop::Kind::OutOfBounds, e}; };
  const SettingsStop missing{SettingsStop::Kind::MissingValue, CONFIG_ERROR};
  if (const std::string_view e = setComponents(R, s.nexp); !e.empty()) return outOfBounds(e);
  if (const std::string_view e = setPower(R, s.npow); !e.empty()) return outOfBounds(e);
  std::size_t next = 0;
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p, ++next) {
      // A range that is not there is a record that cannot be read.
      if (next >= s.ranges.size()) return missing;
      setRange(R, i, p, s.ranges[next].first, s.ranges[next].second);
    }
  if (R.resolution() == Resolution::Annual) {
    noHarmonics(R);
  } else {
    if (const std::string_view e = setHarmonicComponents(R, s.nhc); !e.empty()) return outOfBounds(e);
    if (s.periods.size() < static_cast<std::size_t>(R.NHC)) return missing;
    if (const std::string_view e = setPeriods(R, s.periods.data(), mode); !e.empty()) return outOfBounds(e);
    if (const std::string_view e = setHarmonics(R, s.nharm); !e.empty()) return outOfBounds(e);
  }
  if (const std::string_view e = finishShape(R); !e.empty()) return outOfBounds(e);
  return std::nullopt;
}

void READCONFIG(RunContext& run, Config& R, FitMode mode) {
  std::FILE* f = run.open(CONFIG_FILE, "rb");
  if (!f) stop(run, std::string(formats::STOP).append(formats::NO_CONFIG), formats::NO_CONFIG);
  FileCloser closer{f};
  inputfiles::skipByteOrderMark(f);
  ConfigFile cfg{run, f, 0, {}};
  auto check = [&](std::string_view stopText) {
    if (!stopText.empty()) stop(run, stopText);
  };

  cfg.prefix(R.INDIR, "the input directory prefix");
  cfg.prefix(R.OUTDIR, "the output directory prefix");
  {
    std::int32_t years[2] = {0, 0};
    Record r = cfg.numbers(2, Item::Integer, years, nullptr);
    if (r != Record::Ok) cfg.fail(r, "the first and last year");
    R.YEARS[0] = years[0];
    R.YEARS[1] = years[1];
  }
  cfg.text(R.RESOL, "the time resolution");

  check(setComponents(R, cfg.integer("the number of exponential components")));
  check(setPower(R, cfg.integer("the power of approximation")));

  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) {
      double range[2];
      cfg.checkedNumbers(2, range, "a range of an exponent coefficient");
      setRange(R, i, p, range[0], range[1]);
    }

  if (R.resolution() == Resolution::Annual) {
    noHarmonics(R);
  } else {
    check(setHarmonicComponents(R, cfg.integer("the number of harmonic components")));
    // One read of NHC values; a read of none still takes its line.
    double period[MAXHC];
    cfg.checkedNumbers(R.NHC, period, "the periods of the harmonic components");
    check(setPeriods(R, period, mode));
    check(setHarmonics(R, cfg.integer("the number of harmonics")));
  }
  check(finishShape(R));

  run.protocol(formats::controlFileRead(CONFIG_FILE));
}

void READFILELIST(RunContext& run, FileList& L) {
  std::FILE* f = run.open(FILE_LIST, "rb");
  if (!f) stop(run, std::string(formats::STOP).append(formats::NO_FILE_LIST), formats::NO_FILE_LIST);
  FileCloser closer{f};
  inputfiles::skipByteOrderMark(f);
  L.NFILES = 0;
  char buf[NAMELEN];
  std::size_t len;
  bool tooLong;
  while (readListLine(f, buf, len, tooLong)) {
    if (L.NFILES == MAXFILES) stop(run, formats::TOO_MANY_FILES);
    L.FNAMES(++L.NFILES).assign(std::string_view(buf, len));
    L.FLONG(L.NFILES) = tooLong;
  }
  run.protocol(formats::controlFileRead(FILE_LIST));
}

std::string statisticsPath(const Config& R) {
  return std::string(R.OUTDIR.trimmed()) + std::string(formats::STATISTICS_FILE);
}

Resolution Config::resolution() const { return formats::resolutionOf(RESOL.trimmed()); }

}  // namespace INPOUTP

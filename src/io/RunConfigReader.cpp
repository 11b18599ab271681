// Reading config.dat of a finished run.
#include "io/RunConfigReader.h"

#include "base/Limits.h"
#include "base/Text.h"
#include "io/RunFileText.h"

namespace runfiles {

namespace {

// The records of config.dat in order, as the program reads them.
struct Records {
  const std::vector<std::string>& lines;
  std::size_t next = 0;

  // A text record: its first `chars` characters, cut at a carriage return,
  // without trailing blanks.
  bool text(std::size_t chars, std::string& out) {
    if (next >= lines.size()) return false;
    std::string_view s = lines[next++];
    if (s.size() > chars) s = s.substr(0, chars);
    out = std::string(trimTrailingBlanks(TEXT::cutAtCarriageReturn(s)));
    return true;
  }

  // A number record of `count` items, starting on a new line and running on
  // where a line ends; `take(k, token)` reads item k. A record of no items
  // still takes its line.
  template <class Take>
  bool items(int count, Take take) {
    if (next >= lines.size()) return false;
    TEXT::ItemCursor cur;
    cur.nextLine(lines[next++]);
    for (int k = 0; k < count; ++k) {
      std::string_view token;
      TEXT::Scan s;
      while ((s = TEXT::nextItem(cur, token)) == TEXT::Scan::EndOfLine) {
        if (next >= lines.size()) return false;
        cur.nextLine(lines[next++]);
      }
      if (s != TEXT::Scan::Item || !take(k, token)) return false;
    }
    return true;
  }

  // An integer record of 0..most.
  bool integer(int& out, int most) {
    return items(1, [&](int, std::string_view token) {
      std::int32_t v = 0;
      if (!TEXT::parseInteger(token, v) || v < 0 || v > most) return false;
      out = v;
      return true;
    });
  }

  // A record of `count` real numbers, appended to `out`.
  bool reals(int count, std::vector<double>& out) {
    return items(count, [&](int, std::string_view token) {
      double v;
      if (!TEXT::parseDouble(token, v)) return false;
      out.push_back(v);
      return true;
    });
  }
};

// The prefixes; false when there is no output prefix.
bool readPrefixes(Records& in, Config& c) {
  const auto chars = std::size_t(LIMITS::PREFIXLEN);
  if (!in.text(chars, c.indir) || in.next >= in.lines.size()) return false;
  // As the program takes it: cut at a carriage return, trailing blanks removed, then measured.
  c.outdirTooLong = trimTrailingBlanks(TEXT::cutAtCarriageReturn(in.lines[in.next])).size() > chars;
  return in.text(chars, c.outdir);
}

// The period: two integers.
bool readPeriod(Records& in, Config& c) {
  std::int32_t years[2] = {0, 0};
  if (!in.items(2, [&](int k, std::string_view token) { return TEXT::parseInteger(token, years[k]); })) return false;
  c.yearsRead = true;
  c.firstYear = years[0];
  c.lastYear = years[1];
  return true;
}

// The model's shape, as far as it names the coefficients; modelRead when all
// of it could be read.
void readShape(Records& in, Config& c) {
  bool shape = in.integer(c.components, LIMITS::MAXEXP) && in.integer(c.power, LIMITS::MAXPOW);
  std::vector<double> range;
  for (int k = 0; shape && k < c.components * (c.power + 1); ++k) {
    range.clear();
    shape = in.reals(2, range);
    if (shape) c.ranges.emplace_back(range[0], range[1]);
  }
  if (shape && c.resol != formats::Resolution::Annual)
    shape = in.integer(c.harmonicComponents, LIMITS::MAXHC) && in.reals(c.harmonicComponents, c.periods) &&
            in.integer(c.harmonics, LIMITS::MAXHARM);
  c.modelRead = shape;
  if (!shape) {
    c.harmonicComponents = c.harmonics = 0;
    c.ranges.clear();
    c.periods.clear();
  }
}

}  // namespace

ConfigRead readConfig(const std::filesystem::path& file) { return readConfig(readLines(file)); }

ConfigRead readConfig(const Lines& f) {
  ConfigRead r;
  if (!f.opened) {
    r.fatal = true;
    r.notes.push_back("config.dat cannot be opened (" + f.error + "): the output prefix is unknown");
    return r;
  }
  if (!f.problem.empty()) r.notes.push_back("config.dat " + f.problem);
  Records in{f.lines};
  Config& c = r.cfg;
  if (!readPrefixes(in, c)) {
    r.fatal = true;
    r.notes.push_back("config.dat ends before its second line, the output prefix");
    return r;
  }
  if (!readPeriod(in, c)) {
    r.notes.push_back("config.dat: the first and last year (line 3) cannot be read, nor the resolution after them");
    return r;
  }
  if (!in.text(std::size_t(LIMITS::RESOLLEN), c.resolWord)) {
    r.notes.push_back("config.dat ends before the resolution word");
    return r;
  }
  c.resol = formats::resolutionOf(c.resolWord);
  if (c.resol == formats::Resolution::Unknown) {
    r.notes.push_back("config.dat names the resolution " + inQuotes(c.resolWord) +
                      ", which is none of daily, monthly and annual: the run stops at the first series file "
                      "it finds, and the report draws no charts");
    return r;
  }
  readShape(in, c);
  return r;
}

}  // namespace runfiles

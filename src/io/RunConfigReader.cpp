// Reading config.dat of a finished run.
#include "io/RunConfigReader.h"

#include "base/Limits.h"
#include "base/Text.h"
#include "io/RunFileText.h"

namespace runfiles {

ConfigRead readConfig(const std::filesystem::path& file) {
  ConfigRead r;
  Lines f = readLines(file);
  if (!f.opened) {
    r.fatal = true;
    r.notes.push_back("config.dat cannot be opened (" + f.error + "): the output prefix is unknown");
    return r;
  }
  if (!f.problem.empty()) r.notes.push_back("config.dat " + f.problem);
  std::size_t next = 0;
  auto text = [&](std::size_t chars, std::string& out) {
    if (next >= f.lines.size()) return false;
    std::string_view s = f.lines[next++];
    if (s.size() > chars) s = s.substr(0, chars);
    out = std::string(trimTrailingBlanks(TEXT::cutAtCarriageReturn(s)));
    return true;
  };
  if (!text(std::size_t(LIMITS::PREFIXLEN), r.cfg.indir) || !text(std::size_t(LIMITS::PREFIXLEN), r.cfg.outdir)) {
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

  if (!text(std::size_t(LIMITS::RESOLLEN), r.cfg.resolWord)) {
    r.notes.push_back("config.dat ends before the resolution word");
    return r;
  }
  r.cfg.resol = formats::resolutionOf(r.cfg.resolWord);
  if (r.cfg.resol == formats::Resolution::Unknown) {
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
  for (int k = 0; shape && k < c.components * (c.power + 1); ++k) shape = numbers(2, range);
  if (shape && c.resol != formats::Resolution::Annual) {
    std::vector<double> periods(5);
    shape =
        integer(c.harmonicComponents, 5) && numbers(c.harmonicComponents, periods.data()) && integer(c.harmonics, 5);
  }
  c.modelRead = shape;
  if (!shape) c.harmonicComponents = c.harmonics = 0;
  return r;
}

}  // namespace runfiles

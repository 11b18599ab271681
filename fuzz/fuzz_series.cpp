// Fuzz target: the series-file reader on an arbitrary file. The first byte
// picks the resolution, the second the analysis period; the rest is the
// file. Every line that does not parse has its message, every line that does
// and lies in the period is a point, and the verdict on the series follows
// from those counts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "FuzzKit.h"
#include "model/Calendar.h"
#include "run/InOut.h"

using namespace INPOUTP;
using namespace LIMITS;
using fuzzkit::check;

namespace {

constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t PERIODS[][2] = {{1900, 2100}, {MIN, MAX}, {2000, 2000}, {2001, 2000}, {-5, 5}, {MAX - 3, MAX}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  static const char* words[] = {"daily", "monthly", "annual"};
  const char* word = words[data[0] % 3];
  const auto& period = PERIODS[data[1] % (sizeof PERIODS / sizeof PERIODS[0])];
  const std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);

  const auto& dir = fuzzkit::Scratch::get();
  fuzzkit::InScratch in;
  dir.write("s.dat", file);

  std::ostringstream con, err;
  RunContext run({}, con, err);
  Config cfg;
  auto series = std::make_unique<Series>();
  Series& S = *series;
  cfg.RESOL.assign(word);
  cfg.YEARS[0] = period[0];
  cfg.YEARS[1] = period[1];
  cfg.INDIR.assign("");
  S.CURFILE.assign("s.dat");
  char* text = nullptr;
  std::size_t textSize = 0;
  run.protocolTable.adopt("Protocol.txt", open_memstream(&text, &textSize));
  check(run.protocolTable.isOpen(), "no memory stream");
  std::int32_t ISKIP = -1;
  READDATA(cfg, S, run, run, ISKIP);
  run.protocolTable.close();
  const std::string protocol(text, textSize);
  std::free(text);

  // The same file, line by line, with the line parser.
  const Resolution res = cfg.resolution();
  long long invalid = 0, kept = 0;
  std::int32_t first = 0, last = 0;
  // The reader passes over a byte-order mark at the start of the file.
  const std::size_t start = file.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  for (std::size_t pos = start; pos < file.size();) {
    std::size_t end = file.find('\n', pos);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(pos, end - pos);
    if (line.size() > std::size_t(LINELEN)) line = line.substr(0, LINELEN);
    pos = end + 1;
    std::int32_t year, month, day;
    float value;
    if (!parseSeriesLine(line, res, year, month, day, value) || !isCalendarDate(res, year, month, day)) {
      ++invalid;
      continue;
    }
    if (year < period[0] || year > period[1]) continue;
    if (++kept == 1) first = year;
    last = year;
  }

  long long messages = 0;
  for (std::size_t p = protocol.find("Invalid format. Line "); p != std::string::npos;
       p = protocol.find("Invalid format. Line ", p + 1))
    ++messages;
  check(protocol.rfind("Processing file s.dat\n", 0) == 0, "no Processing line first");
  check(messages == invalid, "an invalid line without its message, or a message too many");
  check(S.NDATA == (kept < MAXDATA ? kept : MAXDATA), "NDATA is not the number of points in the period");
  for (int n = 1; n <= S.NDATA; ++n) check(std::isfinite(S.TDATA(n)) && std::isfinite(S.YDATA(n)), "a point that is not finite");
  if (kept > 0) check(S.FIRSTYR == first && S.LASTYR == last, "FIRSTYR or LASTYR");
  // Steps of the result walk over the years of the points.
  const long long years = static_cast<long long>(last) - first + 1;
  long long steps = res == Resolution::Monthly ? 12 * years : years;
  if (res == Resolution::Daily) {
    steps = 0;
    for (long long y = first; y <= last && steps <= MAXSTEPS; ++y) steps += y % 4 == 0 ? 366 : 365;
  }
  const std::int32_t expected = kept < MINDATA     ? SKIP_TOO_FEW
                                : kept > MAXDATA   ? SKIP_TOO_MANY
                                : last < first     ? SKIP_UNORDERED
                                : steps > MAXSTEPS ? SKIP_TOO_LONG
                                                   : 0;
  check(ISKIP == expected, "the verdict does not follow from the points");
  check(con.str().empty() == (ISKIP == 0) && err.str().empty(), "console lines do not match the verdict");
  return 0;
}

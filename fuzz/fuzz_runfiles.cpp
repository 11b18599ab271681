// Fuzz target: the readers of a finished run's files on arbitrary bytes. The
// first byte picks the reader and the resolution, the rest is the file. No
// input may crash them; what they return must hold what they promise: every
// statistics row as many values as the header has columns, every table row
// as many fields as its header, every result row on the calendar walk.
#include <cstdint>
#include <string_view>

#include "FuzzKit.h"
#include "io/ProtocolReader.h"
#include "io/ResultFileReader.h"
#include "io/RunConfigReader.h"
#include "io/RunListReader.h"
#include "io/StatisticsReader.h"
#include "io/TableReader.h"
#include "model/Calendar.h"

using formats::Resolution;
using fuzzkit::check;

namespace {

void checkResult(const runfiles::ResultFile& rf, Resolution res) {
  check(rf.dataRows <= static_cast<int>(rf.steps.size()), "more rows with a value than rows");
  if (rf.steps.empty()) return;
  INPOUTP::DateWalk walk(res, rf.steps.front().year);
  for (const runfiles::Step& s : rf.steps) {
    check(s.year == walk.year && s.month == walk.month && s.day == walk.day, "a row off the calendar walk");
    walk.next();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int reader = data[0] % 8;
  const Resolution res = static_cast<Resolution>((data[0] / 8) % 4);
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto& dir = fuzzkit::Scratch::get();
  fuzzkit::InScratch in;
  dir.write("f", file);
  const auto path = dir.path() / "f";
  switch (reader) {
    case 0: {
      const runfiles::Statistics st = runfiles::readStatistics(path, res);
      for (const auto& row : st.rows)
        check(row.values.size() == st.columns.size() && row.fields.size() == st.columns.size(),
              "a statistics row without a value per column");
      break;
    }
    case 1:
    case 2: {
      // The resolution's bits pick Uncertainty.csv in place of Fit.csv, which has none.
      const runfiles::CsvTable t = reader == 1                ? runfiles::readCoefficients(path)
                                   : res == Resolution::Daily ? runfiles::readUncertainty(path)
                                                              : runfiles::readFitTable(path);
      for (const auto& row : t.rows) check(row.size() == t.header.size(), "a table row without a field per column");
      break;
    }
    case 3: {
      const runfiles::Protocol p = runfiles::readProtocol(path, {"a.dat", "b.dat", "a.dat"});
      check(p.entries.size() == 3, "a protocol entry per list entry");
      break;
    }
    case 4: {
      const runfiles::ConfigRead c = runfiles::readConfig(path);
      check(c.cfg.components >= 0 && c.cfg.components <= LIMITS::MAXEXP, "components beyond the limits");
      break;
    }
    case 5: {
      const runfiles::FileList l = runfiles::readFileList(path);
      check(l.names.size() <= std::size_t(LIMITS::MAXFILES), "more entries than a list holds");
      break;
    }
    default:
      if (res != Resolution::Unknown) checkResult(runfiles::readResultFile(path, res), res);
      break;
  }
  return 0;
}

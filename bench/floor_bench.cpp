// What a batch costs without any fitting: every listed series read, walked
// with a fixed model and its result file and statistics row written, as the
// run does them, with no search and no refinement. Bench tools compare the
// whole run with this floor.
//
//   floor_bench [DIRECTORY]
//
// Writes Protocol.txt, Statistics.csv and the result files like a run does
// (their numbers are those of the fixed model: each exponent coefficient at
// the middle of its range, every linear unknown 1), nothing on standard
// output; exits 0 when every listed series got its result file, 1 otherwise.
#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>

#include "io/ConfigReader.h"
#include "io/RunContext.h"
#include "io/SeriesReader.h"
#include "model/Model.h"
#include "output/ResultWriter.h"
#include "output/StepTable.h"

namespace {

using namespace INPOUTP;

// Each exponent coefficient at the middle of its range, every unknown 1.
MODEL::KeptModel fixedModel(const Config& cfg) {
  MODEL::KeptModel m;
  for (int i = 1; i <= cfg.NEXP; ++i)
    for (int p = 0; p <= cfg.NPOW; ++p) m.ECBEST(i, p) = 0.5 * (cfg.ECLO(i, p) + cfg.ECHI(i, p));
  std::vector<double> ones(static_cast<std::size_t>(cfg.NUNK), 1.0);
  MODEL::constantsFromSolution(cfg, ones.data(), m.CBEST);
  return m;
}

// The run tabulates a series' cosines and sines once and keeps the table for
// the next series at the same times (most of a batch's); so does the floor,
// which would otherwise count them for every series.
void tabulateTrig(const Config& cfg, Series& s) {
  const std::size_t n = std::size_t(std::max(0, s.NDATA));
  if (n == 0 || s.trig.holds(cfg.NHC, cfg.NHARM, &cfg.OMEGA(1), &s.TDATA(1), n)) return;
  s.trig.reset(cfg.NHC, cfg.NHARM, &cfg.OMEGA(1), &s.TDATA(1), n);
  for (std::size_t k = 0; k < n; ++k) s.trig.computeAt(k);
}

int floorRun(const std::string& directory) {
  std::ostringstream console;
  RunContext run(directory, console, std::cerr);
  int written = 0, listed = 0;
  try {
    run.openTable(run.protocolTable, std::string(formats::PROTOCOL_FILE), "");
    Config cfg;
    FileList files;
    READCONFIG(run, cfg);
    READFILELIST(run, files);
    run.openTable(run.statistics, statisticsPath(cfg), formats::statisticsHeader(cfg.resolution()));
    const MODEL::KeptModel model = fixedModel(cfg);
    Series s;
    std::optional<FileId> source;
    listed = files.NFILES;
    for (int i = 1; i <= files.NFILES; ++i) {
      const ListEntry entry = files.entry(i);
      const std::string name(entry.name.trimmed());
      run.console(std::string(formats::PROCESSING) + name);
      s.CURFILE = entry.name;
      s.CURLONG = entry.tooLong;
      std::int32_t iskip = 0;
      READDATA(cfg, s, run, run, iskip, &source, FitMode::Refined);
      if (iskip != 0) continue;
      tabulateTrig(cfg, s);
      const StepTable steps = stepTable(cfg, s, model.ECBEST);
      commitResult(run, seriesResult(cfg, s, model, false, &steps));
      run.protocol(formats::entryTreated(name));
      ++written;
    }
    run.closeTable(run.statistics);
    run.protocol(formats::DONE);
  } catch (const RunEnd& end) {
    run.closeTables(end.status);
    return 1;
  }
  if (run.closeTables(0) != 0) return 1;
  return written == listed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::string(argv[1]).rfind("-", 0) == 0)) {
    std::cerr << "usage: floor_bench [DIRECTORY]\n";
    return 2;
  }
  return floorRun(argc == 2 ? argv[1] : "");
}

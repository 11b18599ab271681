// Treating one entry of files.dat: reading its series, the search, the
// refined fit where the run refines, and the result walk, with how it ended
// as a value. The batch driver and the Python module share it; neither
// writes anything here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Formats.h"
#include "io/RunContext.h"
#include "model/Config.h"
#include "model/Series.h"
#include "output/Bootstrap.h"
#include "output/ResultWriter.h"
#include "refine/RefinedFit.h"
#include "search/Procs.h"

namespace REDUVAV {

// How treating an entry ended.
enum class EntryEnd {
  Treated,  // with a result file, a statistics row and, refined, table rows
  Skipped,  // for the reason in `skip`; the run goes on
  Stopped,  // the run ends here with `status`
};

struct EntryOutcome {
  EntryEnd end = EntryEnd::Skipped;
  formats::Skip skip = formats::Skip::NotFound;  // with Skipped
  int status = 0;                                // with Stopped: the exit status
  std::string name;                              // the entry, without trailing blanks
  std::optional<PROCS::SearchResult> found;      // once the search ran
  INPOUTP::SeriesResult result;                  // with Treated (with the refined rows in a refining run)
  refine::SeriesRefinement refinement;           // with Treated in a refining run: numbers, notes (rows: result)
  std::vector<std::string> warnings;             // with Treated: for standard error, at the entry's turn
  // With Treated in a refining run: the intervals of the statistics and their
  // rows of Uncertainty.csv.
  std::vector<uncertainty::StatisticInterval> uncertainty;
  std::string uncertaintyRows;

  // With Skipped: the console line ("Too few valid points in NAME. Skipping")
  // and the same without ". Skipping".
  std::string skipLine() const { return formats::skipConsoleLine(skip, name); }
  std::string skipMessage() const { return std::string(formats::skipConsole(skip)) + name; }
};

// Everything after the series is read: the search, a skip without a fit,
// the refinement where the search options refine, the walk and the result's texts. The
// refinement's notes and a skip's lines go to `out`. withSteps: the walk's
// rows as numbers too. A refined fit's statistics get their intervals by the
// delta method, or by the bootstrap where `bootstrap` asks for replicates.
EntryOutcome treatSeries(const INPOUTP::Config& cfg, INPOUTP::Series& s, std::string_view name,
                         const PROCS::SearchOptions& search, INPOUTP::Messages& out, bool withSteps = false,
                         const uncertainty::BootstrapOptions& bootstrap = {});

// Reads the series file of an entry of the run and treats it. Its messages
// go to `out`; `source` is set to the file read, empty when none was found.
// `quiet` leaves out the routine console line.
EntryOutcome treatEntry(const INPOUTP::Config& cfg, const INPOUTP::RunContext& run, const INPOUTP::ListEntry& entry,
                        INPOUTP::Series& s, const PROCS::SearchOptions& search, bool quiet, INPOUTP::Messages& out,
                        std::optional<INPOUTP::FileId>& source, const uncertainty::BootstrapOptions& bootstrap = {});

}  // namespace REDUVAV

// Treating one entry, from its series to the texts of its results.
#include "run/Entry.h"

#include "io/SeriesReader.h"
#include "search/FitDoubts.h"
#include "search/SearchReach.h"

namespace REDUVAV {

using namespace INPOUTP;

// Takes one entry from its series file to an outcome held as a value. treatEntry reads the series
// and turns a skip or a RunEnd into an outcome; otherwise treatSeries searches, refines if asked,
// walks the kept model and adds intervals to a refined fit. Messages go to the caller's sink, and
// results stay in the outcome for the caller to write.
EntryOutcome treatSeries(const Config& cfg, Series& s, std::string_view name, const PROCS::SearchOptions& search,
                         Messages& out, bool withSteps, const uncertainty::BootstrapOptions& bootstrap) {
  EntryOutcome o;
  o.name = std::string(name);
  const bool refined = search.mode == FitMode::Refined;
  refine::RefinedSearch refinedSearch;
  if (refined) refinedSearch = refine::searchAndRefine(cfg, s, search, o.name);
  // Refers into o.found, which must therefore not be reset or replaced while found is in use.
  const PROCS::SearchResult& found =
      o.found.emplace(refined ? std::move(refinedSearch.found) : PROCS::OPTIMIZE(cfg, s, search));
  if (!found.IFOUND) {
    // The end stays at its default, Skipped; only the last step of a full treatment sets Treated.
    o.skip = formats::Skip::NoFit;
    out.console(o.skipLine());
    out.protocol(formats::skipProtocolLine(o.skip, o.name));
    return o;
  }
  if (refined) {
    o.refinement = std::move(refinedSearch.refinement);
    for (const auto& note : o.refinement.notes) out.protocol(note);
  } else {
    o.warnings = PROCS::reachWarnings(o.name, cfg, found.ECBEST);
    for (auto& w : PROCS::doubtWarnings(o.name, PROCS::fitDoubts(cfg, s, found))) o.warnings.push_back(std::move(w));
  }
  // The cast gives both branches one type, so that kept is a reference and no model is copied. The
  // refinement must already be in o by now.
  const MODEL::KeptModel& kept = refined ? o.refinement.model : static_cast<const MODEL::KeptModel&>(found);
  // The walk's envelopes and harmonics, once for the result and the intervals.
  const StepTable steps = stepTable(cfg, s, kept.ECBEST);
  o.result = seriesResult(cfg, s, kept, withSteps, &steps);
  if (refined) {
    o.result.refined = true;
    // After this move the rows are to be read from o.result, no longer from o.refinement.
    o.result.coefficientRows = std::move(o.refinement.coefRows);  // written from the result alone
    o.result.fitRow = o.refinement.fitRow;
    // The delta method gets the exponent along with the covariance, because that matrix is still
    // in the units of the scaled values.
    o.uncertainty =
        bootstrap.replicates > 0
            ? uncertainty::bootstrapIntervals(cfg, s, kept, o.refinement.residualDof, search, o.name, bootstrap)
            : uncertainty::deltaIntervals(cfg, s, kept, o.refinement.covariance, o.refinement.valueExponent,
                                          o.refinement.tQuantile, &o.result.statistics, &steps);
    o.uncertaintyRows = uncertainty::uncertaintyRows(o.name, o.uncertainty);
  }
  o.end = EntryEnd::Treated;
  return o;
}

EntryOutcome treatEntry(const Config& cfg, const RunContext& run, const ListEntry& entry, Series& s,
                        const PROCS::SearchOptions& search, bool quiet, Messages& out, std::optional<FileId>& source,
                        const uncertainty::BootstrapOptions& bootstrap) {
  const std::string name(entry.name.trimmed());
  try {
    if (!quiet) out.console(std::string(formats::PROCESSING) + name);
    s.CURFILE = entry.name;
    s.CURLONG = entry.tooLong;
    std::int32_t iskip = 0;
    READDATA(cfg, s, out, run, iskip, &source, search.mode);
    // A nonzero iskip is READDATA's reason for passing over the entry; skipOf translates it, and
    // the run can go on.
    if (iskip != 0) {
      EntryOutcome o;
      o.name = name;
      o.skip = skipOf(iskip, entry.tooLong);
      return o;
    }
    return treatSeries(cfg, s, name, search, out, false, bootstrap);
  } catch (const RunEnd& end) {
    // Only RunEnd becomes an outcome here; other exceptions pass on to the caller.
    EntryOutcome o;
    o.name = name;
    o.end = EntryEnd::Stopped;
    o.status = end.status;
    return o;
  }
}

}  // namespace REDUVAV

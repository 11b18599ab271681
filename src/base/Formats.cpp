// The texts of the program's files that are put together from parts.
#include "base/Formats.h"

#include <iterator>

#include "base/Text.h"

namespace formats {

namespace {

// Builds the program's messages and table headers from the constants of the header, so that a word
// shared by several texts is spelled once. Skip texts come from a table indexed by the reason; the
// view functions hand out its pieces, and the line functions join a piece, the entry's name and a
// fixed ending. The functions that return strings build them anew, except the statistics header,
// which is built once and then shared.
struct SkipText {
  std::string_view console, protocol, reason;
};

// In the order of Skip.
constexpr SkipText SKIP_TEXTS[] = {
    {"Cannot find file ", "File not found: ", "File not found"},
    {"Too few valid points in ", "Too few valid points in: ", "Too few valid points"},
    {"Too many valid points in ", "Too many valid points in: ", "Too many valid points"},
    {"Unordered years in ", "Unordered years in: ", "Unordered years"},
    {"Too long period in ", "Too long period in: ", "Too long period"},
    {"No valid fit for ", "No valid fit for: ", "No valid fit"},
    {"Invalid name ", "Invalid name: ", "Invalid name"},
    {"Cannot read file ", "Cannot read file: ", "Cannot read file"},
    {"Too long name ", "Too long name: ", "Too long name"},
};
// Compares the counts only: a row added to one list alone stops the build, but two swapped rows
// still compile and would give a reason another's text.
static_assert(std::size(SKIP_TEXTS) == std::size(SKIPS));

// The enumerator's value is the row index, with no range check: Skip::Special is 7 and so takes
// the "Cannot read file" row.
const SkipText& skipText(Skip why) { return SKIP_TEXTS[static_cast<int>(why)]; }

// Reserves the exact length of the three parts; a caller that appends more may make the string
// grow again.
std::string joined(std::string_view a, std::string_view b, std::string_view c) {
  std::string s;
  s.reserve(a.size() + b.size() + c.size());
  s.append(a).append(b).append(c);
  return s;
}

// Six columns without the seasonal pair, eight with it. The commas have no blank after them,
// unlike those of the step headers.
std::string statisticsHeaderOf(bool seasonal) {
  std::string h(FILE_COLUMN);
  for (std::string_view c : {TOTAL_REDUCTION, AVERAGE_REDUCTION, MAXIMUM_REDUCTION, MINIMUM_REDUCTION})
    h.append(",").append(c);
  if (seasonal) h.append(",").append(SEASONAL_VARIATIONS).append(",").append(PHASE_SHIFT);
  return h.append(",").append(RESIDUAL_COMPONENT);
}

}  // namespace

// The match is exact, case and blanks included: "Daily" or "daily " gives Unknown.
Resolution resolutionOf(std::string_view word) {
  if (word == DAILY) return Resolution::Daily;
  if (word == MONTHLY) return Resolution::Monthly;
  if (word == ANNUAL) return Resolution::Annual;
  return Resolution::Unknown;
}

std::string_view resolutionWord(Resolution res) {
  switch (res) {
    case Resolution::Daily: return DAILY;
    case Resolution::Monthly: return MONTHLY;
    case Resolution::Annual: return ANNUAL;
    default: return {};
  }
}

std::string_view resultStepHeader(Resolution res) {
  return res == Resolution::Daily     ? "Year, Month, Day, Value, Main comp, Seasonal comp, Trend, Residue"
         : res == Resolution::Monthly ? "Year, Month, Value, Main comp, Seasonal comp, Trend, Residue"
                                      : "Year, Value, Trend, Residue";
}

const std::string& statisticsHeader(Resolution res) {
  // Both headers are built on the first call and live until the program ends, so the returned
  // reference stays valid. Unknown gets the seasonal header here, though resultStepHeader gives it
  // the annual one.
  static const std::string annual = statisticsHeaderOf(false), seasonal = statisticsHeaderOf(true);
  return res == Resolution::Annual ? annual : seasonal;
}

std::string controlFileRead(std::string_view file) { return joined("File ", file, ": ").append(SUCCESS); }

std::string entryTreated(std::string_view name) { return joined("File ", name, " ").append(SUCCESS); }

std::string refinedFitNotePrefix(std::string_view name) { return joined("Refined fit of ", name, ": "); }

std::string invalidLine(long long lineNo) {
  std::string msg(INVALID_LINE);
  TEXT::appendInt(msg, lineNo, INVALID_LINE_WIDTH);
  msg += INVALID_LINE_END;
  return msg;
}

std::string_view skipConsole(Skip why) { return skipText(why).console; }
std::string_view skipProtocol(Skip why) { return skipText(why).protocol; }

std::string_view skipReason(Skip why) { return skipText(why).reason; }

// For TooFew and "a.dat" this gives "Too few valid points in a.dat. Skipping".
std::string skipConsoleLine(Skip why, std::string_view name) { return joined(skipConsole(why), name, SKIPPING); }
std::string skipProtocolLine(Skip why, std::string_view name) { return joined(skipProtocol(why), name, SKIPPING); }

// Reasons that follow from the statistic or the model return from inside the switch and leave
// `first` unused; the others break out to the shared ending that names the series.
std::string noIntervalNote(NoInterval why, std::string_view first) {
  std::string note(UNCERTAINTY_FILE);
  note += ": no interval (nan, method none) ";
  switch (why) {
    case NoInterval::Noise:
      return note.append("for the ").append(RESIDUAL_COMPONENT).append(": it estimates the noise itself");
    case NoInterval::NoHarmonics:
      return note.append("for ")
          .append(SEASONAL_VARIATIONS)
          .append(" and ")
          .append(PHASE_SHIFT)
          .append(": the model has no harmonic components, they are 0 by its form");
    case NoInterval::NoCovariance: note += "where the refined fit gives no covariance (grid result kept)"; break;
    case NoInterval::NoDegrees: note += "where the fit has no residual degrees of freedom"; break;
    case NoInterval::NotFinite:
      note +=
          "where a statistic is not finite at or beside the estimate (a year with no finite ratio, a main "
          "component of 0)";
      break;
    case NoInterval::PeakOnEdge:
      note +=
          "where a seasonal peak or trough jumps between two steps at the estimate, which is no point where "
          "the statistic has a derivative";
      break;
    case NoInterval::NotDifferentiable:
      note +=
          "where a statistic is not differentiable at the estimate: its differences on either side disagree (a "
          "jump or a kink, as where the phase shift turns a year)";
      break;
    case NoInterval::FewReplicates:
      note += "where fewer than half of the bootstrap replicates gave a finite value";
      break;
  }
  return note.append(", first in ").append(first);
}

}  // namespace formats

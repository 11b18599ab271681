// The reader of series files: the ordinal day of a point's date, and the
// rules that make a series one to fit or skip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "io/RunContext.h"
#include "model/Calendar.h"
#include "model/Config.h"
#include "model/Series.h"

namespace INPOUTP {

// Why a series is skipped (ISKIP); 0 is a series to fit.
constexpr std::int32_t SKIP_NOT_FOUND = 1;
constexpr std::int32_t SKIP_TOO_FEW = 2;
constexpr std::int32_t SKIP_TOO_MANY = 3;
constexpr std::int32_t SKIP_UNORDERED = 4;
constexpr std::int32_t SKIP_TOO_LONG = 5;
constexpr std::int32_t SKIP_NAME = 6;     // too long, or with a ".." part
constexpr std::int32_t SKIP_SPECIAL = 7;  // a FIFO, device or socket

// The skip of a nonzero ISKIP, for an entry whose line was too long or not.
formats::Skip skipOf(std::int32_t iskip, bool nameTooLong);

// ---- Dates ------------------------------------------------------------------

// Ordinal day of a date: MDAYS(1) + ... + MDAYS(month - 1) + day, with
// February of MDAYS set for the year. Widened, since the day is not checked.
long long ordinalDay(Series& s, std::int32_t year, std::int32_t month, std::int32_t day);

// ---- Series -----------------------------------------------------------------

// Parses the items of one series line for the resolution (not Unknown): year,
// month and day as they apply, then the value. False when the line does not
// hold them in a valid form.
bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                     float& value);
// The same with the value in double precision, as the refined fit reads it.
bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month, std::int32_t& day,
                     double& value);
// The same two readings item by item through the general item reader,
// without the one-pass reading of the common line that the two above try
// first: what that reading is held to.
bool parseSeriesLineByItems(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                            std::int32_t& day, float& value);
bool parseSeriesLineByItems(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                            std::int32_t& day, double& value);

// One item of a series: the date's parts as the resolution has them (the
// others ignored) and the value as read. The series keeps it in single
// precision, unless the run refines its fits (FitMode::Refined).
struct SeriesItem {
  std::int32_t year = 0, month = 0, day = 0;
  double value = 0;
};

// Takes the items of one series in order into a Series, as the reader does
// with the lines it parsed.
class SeriesBuilder {
 public:
  // res: Daily, Monthly or Annual.
  SeriesBuilder(const Config& cfg, Series& s, Resolution res, FitMode mode = FitMode::Grid)
      : cfg_(cfg), s_(s), res_(res), mode_(mode) {}
  // False for an item that is no valid line (a date outside the calendar):
  // the caller reports it as an invalid line.
  bool add(const SeriesItem& item);
  // Sets NDATA and checks the series: its skip (with its console and protocol
  // lines under the name) or 0.
  std::int32_t finish(Messages& out, std::string_view name);

 private:
  const Config& cfg_;
  Series& s_;
  Resolution res_;
  FitMode mode_;
  long long kept_ = 0;  // points in the period; beyond MAXDATA they are only counted
};

// The protocol line of an item or line that is not valid.
void invalidLine(Messages& out, long long lineNo);

// Fills a series from items as the reader does from the lines of a file
// (item k counts as line k + 1): invalid ones reported, points of the period
// kept, the skip checks. The name is the series' entry (for the messages);
// the resolution must be one of the three words. Returns ISKIP.
std::int32_t fillSeries(const Config& cfg, Series& s, Messages& out, std::string_view name,
                        const std::vector<SeriesItem>& items, FitMode mode = FitMode::Grid);

// The years of the first and the last point of a series file that lie in
// the period, as a run keeps them (in file order), for a reader of the run's
// results; found false when the file is no regular file, cannot be read or
// has no point in the period.
struct SeriesYears {
  bool found = false;
  int first = 0, last = 0;
};
SeriesYears seriesYears(const std::filesystem::path& file, Resolution res, int firstYear, int lastYear);

// Reads the series file of the entry CURFILE under INDIR (relative to the
// run's directory). `source`, if given, is set to the identity of the file
// read, or left empty when it was not found.
void READDATA(const Config& cfg, Series& s, Messages& out, const RunContext& run, std::int32_t& ISKIP,
              std::optional<FileId>* source = nullptr, FitMode mode = FitMode::Grid);

}  // namespace INPOUTP

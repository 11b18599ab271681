// The result of one fitted series: the calendar walk over its years with the
// kept model and the point on each step, the text of its result file, and
// the writing of that file and its statistics row.
#pragma once

#include <string>
#include <vector>

#include "io/RunContext.h"
#include "io/SeriesReader.h"
#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"

namespace INPOUTP {

// The matching tolerance of the result walk: 1e-5 as a single-precision value.
constexpr double MATCH_TOL = static_cast<double>(1e-5f);

// The dates of the walk's steps, from 1 January of the first year.
struct DateWalk {
  Resolution res;
  long long year;  // wide: the walk steps past its last year, which may be the largest one
  std::int32_t month = 1, day = 1;
  long long dayOfYear = 1;
  FArray<std::int32_t, Dim{1, 12}> mdays = Series::monthTable();

  DateWalk(Resolution r, long long first) : res(r), year(first) { mdays(2) = isLeap(year) ? 29 : 28; }

  // The step's time, as that of a data point of its date.
  double time(std::int32_t firstYear) const {
    return pointTime(res, firstYear, year, res == Resolution::Daily ? dayOfYear : month);
  }

  void next() {
    if (res == Resolution::Daily) {
      ++dayOfYear;
      if (day == mdays(month)) {
        day = 1;
        if (month == 12) {
          month = 1;
          ++year;
          dayOfYear = 1;
        } else {
          ++month;
        }
      } else {
        ++day;
      }
    } else if (res == Resolution::Monthly) {
      if (month == 12) {
        month = 1;
        ++year;
      } else {
        ++month;
      }
    } else {
      ++year;
    }
    mdays(2) = isLeap(year) ? 29 : 28;
  }
};

// The calendar walk of a series with its kept model.
struct ResultWalk {
  double DT = 0;                                     // step length in years (single-precision 1/365.25, 1/12, or 1)
  std::int32_t NSTEPS = 0;                           // steps of the walk, the rows of the result file
  FArray<double, Dim{1, LIMITS::MAXSTEPS}> MAINC{};  // main component at each step
  FArray<double, Dim{1, LIMITS::MAXSTEPS}> SEASC{};  // seasonal component at each step
  FArray<double, Dim{1, LIMITS::MAXDATA}> RESD{};    // relative residue of each point
  FArray<std::int32_t, Dim{1, LIMITS::MAXSTEPS}> STEPPOINT{};  // point on each step, 0 for none
};

// Walks the steps of the years FIRSTYR..LASTYR with the model: DT, NSTEPS,
// MAINC and SEASC of every step, the point on each step (STEPPOINT: the last
// point whose time is within MATCH_TOL of the step's), and the residue of
// each point so matched, relative to the main component (RESD; 0 for points
// on no step).
ResultWalk resultWalk(const Config& cfg, const Series& s, const MODEL::KeptModel& model);

// The result file of a walked series, every line ended by a line feed.
std::string resultText(const Config& cfg, const Series& s, const MODEL::KeptModel& model, const ResultWalk& walk);

// The path of the result file: OUTDIR, "Res_", the entry.
std::string resultPath(const Config& cfg, const Series& s);

// What a fitted series adds to the run's files.
struct SeriesResult {
  std::string path;  // of the result file
  std::string text;  // of the result file
  std::string row;   // of Statistics.csv, without its line feed
  // With the refined fit: its rows of Coefficients.csv and Fit.csv.
  std::vector<std::string> coefficientRows;
  std::string fitRow;
  bool refined = false;
};

// Walk, result file and statistics row of a fitted series, without writing anything.
SeriesResult seriesResult(const Config& cfg, const Series& s, const MODEL::KeptModel& model);

// Writes the result file (relative to the run's directory) and appends the
// statistics row, and with the refined fit its rows, to the open tables; an
// error ends the run.
void commitResult(RunContext& run, const SeriesResult& result);

// Both of the above at once.
void WRITEFILES(RunContext& run, const Config& cfg, const Series& s, const MODEL::KeptModel& model);

}  // namespace INPOUTP

// The result of one fitted series: the calendar walk over its years with the
// kept model and the point on each step, the text of its result file, and
// the writing of that file and its statistics row.
#pragma once

#include <string>
#include <vector>

#include "io/RunContext.h"
#include "io/SeriesReader.h"
#include "model/Calendar.h"
#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"
#include "output/ResultWalk.h"
#include "output/Statistics.h"

namespace INPOUTP {

// The result file of a walked series, every line ended by a line feed.
std::string resultText(const Config& cfg, const Series& s, const MODEL::KeptModel& model, const ResultWalk& walk);

// The path of the result file: OUTDIR, the result prefix, the entry.
std::string resultPath(const Config& cfg, const Series& s);

// One step of the walk as its row of the result file has it; value and
// residue are NaN on a step without a point.
struct StepRow {
  long long year;
  std::int32_t month, day;
  double value, main, seasonal, trend, residue;
};

// What a fitted series adds to the run's files, and its numbers.
struct SeriesResult {
  std::string path;             // of the result file
  std::string text;             // of the result file
  std::string row;              // of Statistics.csv, without its line feed
  std::vector<StepRow> steps;   // with seriesResult(..., withSteps)
  StatisticsValues statistics;  // the figures of the row
  // With the refined fit: its rows of Coefficients.csv and Fit.csv.
  std::vector<std::string> coefficientRows;
  std::string fitRow;
  bool refined = false;
};

// Walk, result file and statistics row of a fitted series, without writing
// anything; withSteps: the rows of the walk as numbers too; `table`, when
// given, that of the series with the model's exponent coefficients.
SeriesResult seriesResult(const Config& cfg, const Series& s, const MODEL::KeptModel& model, bool withSteps = false,
                          const StepTable* table = nullptr);

// Writes the result file (relative to the run's directory) and appends the
// statistics row, and with the refined fit its rows, to the open tables; an
// error ends the run.
void commitResult(RunContext& run, const SeriesResult& result);

// Both of the above at once.
void WRITEFILES(RunContext& run, const Config& cfg, const Series& s, const MODEL::KeptModel& model);

}  // namespace INPOUTP

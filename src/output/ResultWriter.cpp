// The result walk, the result file's text and the writing of a series' results.
#include "output/ResultWriter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/Formats.h"
#include "io/ConfigReader.h"
#include "io/SeriesReader.h"
#include "model/Evaluation.h"
#include "model/Model.h"
#include "output/Statistics.h"

namespace INPOUTP {

using namespace LIMITS;

namespace {

// Step lengths, single-precision values widened.
constexpr double DT_DAILY = static_cast<double>(1.0f / 365.25f);
constexpr double DT_MONTHLY = static_cast<double>(1.0f / 12.0f);

// The points that can lie on a step, in order of time (the order of equal
// times does not matter: of a run of them the largest index is taken). A NaN
// time is never within the tolerance of a step.
std::vector<int> pointsByTime(const Series& s) {
  std::vector<int> order(std::size_t(std::max(0, s.NDATA)));
  std::size_t taken = 0;
  bool sorted = true;
  double latest = 0;  // the time of the point last taken
  for (int n = 1; n <= s.NDATA; ++n) {
    const double t = s.TDATA(n);
    if (std::isnan(t)) continue;
    if (taken > 0 && t < latest) sorted = false;
    latest = t;
    order[taken++] = n;
  }
  order.resize(taken);
  if (!sorted) std::sort(order.begin(), order.end(), [&](int a, int b) { return s.TDATA(a) < s.TDATA(b); });
  return order;
}

// The date fields of the walk's rows, each written once: a month or a day
// from a table, the year when it turns.
class DateFields {
  static constexpr int W = formats::DATE_FIELD_WIDTH;

 public:
  DateFields() {
    for (int v = 1; v <= 31; ++v) TEXT::writeInt(small_[v], v, W);
  }
  char* year(char* at, long long y) {
    if (!haveYear_ || y != year_) {
      TEXT::writeInt(yearField_, y, W);
      year_ = y;
      haveYear_ = true;
    }
    std::memcpy(at, yearField_, W);
    return at + W;
  }
  char* withinYear(char* at, std::int32_t v) {
    if (v < 1 || v > 31) return TEXT::writeInt(at, v, W);
    std::memcpy(at, small_[v], W);
    return at + W;
  }

 private:
  char small_[32][W];
  char yearField_[W];
  long long year_ = 0;
  bool haveYear_ = false;
};

}  // namespace

double stepLength(Resolution res) {
  return res == Resolution::Daily ? DT_DAILY : res == Resolution::Monthly ? DT_MONTHLY : 1.0;
}

void evaluateModel(const Config& R, const MODEL::KeptModel& model, double t, double& mainc, double& seasc) {
  MODEL::PointValues values;
  MODEL::pointValues(R, model.ECBEST, t, values);
  const MODEL::ModelParts parts = MODEL::walkParts(MODEL::unknownLayout(R), model.CBEST, values);
  mainc = parts.main;
  seasc = parts.seasonal;
}

ResultWalk resultWalk(const Config& R, const Series& s, const MODEL::KeptModel& model) {
  return resultWalk(R, s, model, stepTable(R, s, model.ECBEST));
}

ResultWalk resultWalk(const Config& R, const Series& s, const MODEL::KeptModel& model, const StepTable& table) {
  ResultWalk w;
  w.DT = table.DT;
  w.NSTEPS = static_cast<std::int32_t>(table.steps);
  for (int n = 1; n <= s.NDATA; ++n) w.RESD(n) = 0;

  // The points within the tolerance of a step time t are those with
  // -MATCH_TOL < fl(t - T) < MATCH_TOL. fl(t - T) falls as T grows and rises
  // as t grows, so they are a run of the points in time order, and for
  // increasing step times (the walk's are) that run only moves forward.
  const std::vector<int> order = pointsByTime(s);
  const std::size_t m = order.size();
  std::size_t lo = 0, hi = 0;
  INPOUTP::componentsAtSteps(MODEL::walkTerms(MODEL::unknownLayout(R), model.CBEST), table, w.MAINC.data(),
                             w.SEASC.data());
  for (int k = 1; k <= w.NSTEPS; ++k) {
    const double t = table.times[std::size_t(k - 1)];
    while (lo < m && t - s.TDATA(order[lo]) >= MATCH_TOL) ++lo;
    hi = std::max(hi, lo);
    while (hi < m && t - s.TDATA(order[hi]) > -MATCH_TOL) ++hi;
    // The last point on this step; mostly the only one.
    int point = hi > lo ? order[lo] : 0;
    for (std::size_t q = lo + 1; q < hi; ++q) point = std::max(point, order[q]);

    const double mainc = w.MAINC(k), seasc = w.SEASC(k);
    w.STEPPOINT(k) = point;
    if (point) w.RESD(point) = ((s.YDATA(point) - mainc) - seasc) / mainc;
  }
  return w;
}

std::string resultText(const Config& R, const Series& s, const MODEL::KeptModel& model, const ResultWalk& w) {
  const Resolution res = R.resolution();
  std::string text;
  text.reserve(static_cast<std::size_t>(w.NSTEPS + R.NEXP + 2) * 100);
  text += formats::RESULT_MODEL_HEADER;
  text += '\n';
  for (int i = 1; i <= R.NEXP; ++i) {
    for (int p = 0; p <= R.NPOW; ++p) {
      if (p > 0) text += ',';
      TEXT::appendE14(text, model.ECBEST(i, p));
    }
    text += ',';
    TEXT::appendE14(text, model.CBEST(i, 0, 1, 1));
    for (int j = 1; j <= R.NHC; ++j)
      for (int k = 1; k <= R.NHARM; ++k) {
        text += ',';
        TEXT::appendE14(text, model.CBEST(i, j, 1, k));
        text += ',';
        TEXT::appendE14(text, model.CBEST(i, j, 2, k));
      }
    text += '\n';
  }
  text += formats::resultStepHeader(res);
  text += '\n';

  DateWalk date(res, s.FIRSTYR);
  // The steps' lines are put together in place in a block of lines, which
  // is appended whenever it has no room for the longest line: three date
  // fields, five numbers, their commas and the line feed.
  constexpr std::size_t LONGEST = 3 * formats::DATE_FIELD_WIDTH + 5 * formats::NUMBER_WIDTH + 8;
  char block[64 * LONGEST];
  char* at = block;
  DateFields fields;
  TEXT::E14Column value, mainColumn, seasonalColumn, total, residual;
  for (int k = 1; k <= w.NSTEPS; ++k, date.next()) {
    if (at > block + sizeof block - LONGEST) {
      text.append(block, at);
      at = block;
    }
    const double mainc = w.MAINC(k), seasc = w.SEASC(k);
    const int point = w.STEPPOINT(k);
    at = fields.year(at, date.year);
    if (res != Resolution::Annual) {
      *at++ = ',';
      at = fields.withinYear(at, date.month);
    }
    if (res == Resolution::Daily) {
      *at++ = ',';
      at = fields.withinYear(at, date.day);
    }
    *at++ = ',';
    if (point) at = value.write(at, s.YDATA(point));
    if (res != Resolution::Annual) {
      *at++ = ',';
      at = mainColumn.write(at, mainc);
      *at++ = ',';
      at = seasonalColumn.write(at, seasc);
    }
    *at++ = ',';
    at = total.write(at, mainc + seasc);
    if (point) {
      *at++ = ',';
      at = residual.write(at, (s.YDATA(point) - mainc) - seasc);
    }
    *at++ = '\n';
  }
  text.append(block, at);
  return text;
}

std::string resultPath(const Config& R, const Series& s) {
  std::string p(R.OUTDIR.trimmed());
  p += formats::RESULT_PREFIX;
  p += s.CURFILE.trimmed();
  return p;
}

namespace {

std::vector<StepRow> stepRows(const Config& cfg, const Series& s, const ResultWalk& w) {
  std::vector<StepRow> rows;
  rows.reserve(static_cast<std::size_t>(w.NSTEPS));
  DateWalk date(cfg.resolution(), s.FIRSTYR);
  for (int k = 1; k <= w.NSTEPS; ++k, date.next()) {
    const double mainc = w.MAINC(k), seasc = w.SEASC(k);
    const int point = w.STEPPOINT(k);
    rows.push_back({date.year, date.month, date.day, point ? s.YDATA(point) : NAN, mainc, seasc, mainc + seasc,
                    point ? (s.YDATA(point) - mainc) - seasc : NAN});
  }
  return rows;
}

}  // namespace

SeriesResult seriesResult(const Config& cfg, const Series& s, const MODEL::KeptModel& model, bool withSteps,
                          const StepTable* table) {
  SeriesResult r;
  r.path = resultPath(cfg, s);
  const ResultWalk walk = table ? resultWalk(cfg, s, model, *table) : resultWalk(cfg, s, model);
  r.text = resultText(cfg, s, model, walk);
  if (withSteps) r.steps = stepRows(cfg, s, walk);
  r.statistics = statisticsValues(cfg, s, walk);
  r.row = statisticsRow(cfg, r.statistics, s.CURFILE.trimmed());
  return r;
}

void commitResult(RunContext& run, const SeriesResult& result) {
  // Every line of the text ends in a line feed, as the file's lines always did.
  assert(result.text.empty() || result.text.back() == '\n');
  run.writeFile(result.path, result.text);
  run.append(run.statistics, result.row);
  if (!result.refined) return;
  // A series' coefficient rows go out in one write: the writing thread does
  // this for every series, and a row cut short is taken back with the others.
  if (!result.coefficientRows.empty()) {
    std::string rows;
    for (const auto& row : result.coefficientRows) {
      if (!rows.empty()) rows += '\n';
      rows += row;
    }
    run.append(run.coefficients, rows);
  }
  run.append(run.fit, result.fitRow);
}

void WRITEFILES(RunContext& run, const Config& cfg, const Series& s, const MODEL::KeptModel& model) {
  commitResult(run, seriesResult(cfg, s, model));
}

}  // namespace INPOUTP

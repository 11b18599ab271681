// The rows of Coefficients.csv and Fit.csv.
#include "refine/CoefficientTable.h"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "base/Formats.h"
#include "base/Names.h"

namespace coeftable {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Interval {
  double lo, hi;
};

// A nan in se or t, such as the t of a fit without degrees of freedom, makes both bounds nan.
Interval interval(double v, double se, double t) { return {v - t * se, v + t * se}; }

// The shortest text that reads back as v, into buf of 32 characters; its end.
char* writeShortest(char* buf, double v) {
  // Values that are not finite take fixed words, since std::to_chars may spell nan with a sign or
  // a payload.
  std::string_view word;
  if (std::isnan(v))
    word = formats::SHORTEST_NAN;
  else if (std::isinf(v))
    word = v > 0 ? formats::SHORTEST_INFINITY : formats::SHORTEST_MINUS_INFINITY;
  else
    return std::to_chars(buf, buf + 32, v).ptr;
  return std::copy(word.begin(), word.end(), buf);
}

// A comma and the number, straight into the row.
void appendNumber(std::string& row, double v) {
  // One character for the comma and the 32 that writeShortest may use.
  char buf[33];
  buf[0] = ',';
  row.append(buf, writeShortest(buf + 1, v));
}

void appendInteger(std::string& row, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  row.append(buf, r.ptr);
}

// A coefficient's name: a word and its indices joined by underscores ("a0", "cos_2_1").
void appendCoefName(std::string& row, std::string_view word, int a, int b = -1) {
  // The first index follows the word directly, so any separator between them must be part of the
  // word. The second is left out only when negative: 0 would be written.
  row += word;
  appendInteger(row, a);
  if (b >= 0) {
    row += '_';
    appendInteger(row, b);
  }
}

}  // namespace

std::string number(double v) {
  char buf[32];
  return std::string(buf, writeShortest(buf, v));
}

double tQuantile975(int dof) {
  // Boost's default policy throws for degrees of freedom that are not positive, so they are caught
  // here.
  if (dof < 1) return NaN;
  return boost::math::quantile(boost::math::students_t_distribution<double>(dof), 0.975);
}

double TQuantiles::at975(int dof) {
  for (const auto& [d, t] : known_)
    if (d == dof) return t;
  const double t = tQuantile975(dof);
  // Nothing is evicted: once the table is full, a new number is still answered but computed at
  // each call.
  if (known_.size() < KEPT) known_.emplace_back(dof, t);
  return t;
}

std::vector<std::string> coefficientRows(std::string_view file, const refine::RefineProblem& pr,
                                         const refine::RefineResult& res, double t975) {
  std::vector<std::string> rows;
  const auto ncoef = std::size_t(refine::exponentCount(pr)), nunk = std::size_t(refine::unknownCount(pr));
  // Results of another shape give no rows at all, which also keeps the indexing below within the
  // arrays.
  if (res.coefs.size() != ncoef || res.coefErr.size() != ncoef || res.consts.size() != nunk ||
      res.constErr.size() != nunk)
    return rows;
  // With nexp 2, npow 0, nhc 1 and nharm 2, each component has 1 rate, 1 amplitude, 4 harmonic
  // rows and 1 half-life: 14 rows.
  rows.reserve(ncoef + nunk + (pr.npow == 0 ? std::size_t(pr.nexp) : 0));
  const double t = t975;
  std::string name;
  names::appendCsvField(name, file);
  // Each row one string written in place: its name, component and
  // coefficient, then the four numbers.
  auto start = [&](int i) -> std::string& {
    // The reference holds only until the next start(), whose emplace_back may move the rows;
    // finish each row first.
    std::string& row = rows.emplace_back();
    row.reserve(name.size() + 112);  // four numbers of at most 24 characters, the names
    row += name;
    row += ',';
    appendInteger(row, i);
    row += ',';
    return row;
  };
  // The interval is passed in because the half-life's is not v plus or minus t * se.
  auto finish = [](std::string& row, double v, double se, Interval iv) {
    appendNumber(row, v);
    appendNumber(row, se);
    appendNumber(row, iv.lo);
    appendNumber(row, iv.hi);
  };
  auto plain = [&](std::string& row, double v, double se) { finish(row, v, se, interval(v, se, t)); };
  for (int i = 1; i <= pr.nexp; ++i) {
    // Coefficients lie component by component: with npow 1, component 2 starts at index 2, its a1
    // at 3.
    const int first = (i - 1) * (pr.npow + 1);
    for (int p = 0; p <= pr.npow; ++p) {
      std::string& row = start(i);
      appendCoefName(row, formats::EXPONENT_COEFFICIENT, p);
      plain(row, res.coefs[std::size_t(first + p)], res.coefErr[std::size_t(first + p)]);
    }
    std::string& amplitude = start(i);
    amplitude += formats::AMPLITUDE;
    plain(amplitude, res.consts[std::size_t(i - 1)], res.constErr[std::size_t(i - 1)]);
    for (int j = 1; j <= pr.nhc; ++j)
      for (int k = 1; k <= pr.nharm; ++k)
        for (int c = 1; c <= 2; ++c) {
          const auto m = std::size_t(refine::harmonicIndex(pr, i, j, c, k));
          std::string& row = start(i);
          appendCoefName(row, c == 1 ? formats::COSINE : formats::SINE, j, k);
          plain(row, res.consts[m], res.constErr[m]);
        }
    if (pr.npow == 0) {
      // The interval of the rate carried over: ln 2 / a falls on either
      // side of 0, so the bounds swap; across 0 the half-life is unbounded.
      const double a = res.coefs[std::size_t(first)], se = res.coefErr[std::size_t(first)];
      const Interval ia = interval(a, se, t);
      // Bounds of nan fail every comparison and so end in the nan interval too, as does a bound of
      // exactly 0.
      const bool oneSide = (ia.lo > 0 && ia.hi > 0) || (ia.lo < 0 && ia.hi < 0);
      // A rate of 0.1 with se 0.01 and t 2 spans 0.08 to 0.12, so the half-life 6.93 gets 5.78 to
      // 8.66, not symmetric about it.
      const Interval ih = oneSide ? Interval{std::numbers::ln2 / ia.hi, std::numbers::ln2 / ia.lo} : Interval{NaN, NaN};
      std::string& row = start(i);
      row += formats::HALF_LIFE;
      // The error is se times the slope of ln 2 / a, which is ln 2 / a^2 in size: 0.693 for that
      // example.
      finish(row, std::numbers::ln2 / a, std::numbers::ln2 * se / (a * a), ih);
    }
  }
  return rows;
}

std::string fitRow(std::string_view file, const refine::RefineProblem& pr, const refine::RefineResult& res) {
  std::string row;
  row.reserve(file.size() + 192);
  names::appendCsvField(row, file);
  row += ',';
  appendInteger(row, res.points);
  row += ',';
  appendInteger(row, res.parameters);
  // The list's order is the column order, with the grid's sum of squares ahead of the refined one.
  for (const double v : {pr.gridSsq, res.ssq, res.sigma, res.r2, res.aic, res.bic}) appendNumber(row, v);
  return row;
}

}  // namespace coeftable

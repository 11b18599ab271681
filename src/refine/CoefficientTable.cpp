// The rows of Coefficients.csv and Fit.csv.
#include "refine/CoefficientTable.h"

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

Interval interval(double v, double se, double t) { return {v - t * se, v + t * se}; }

// "a0", "cos_2_1": a word and its indices joined by underscores.
std::string coefName(std::string_view word, int a, int b = -1) {
  std::string s(word);
  s += std::to_string(a);
  if (b >= 0) {
    s += '_';
    s += std::to_string(b);
  }
  return s;
}

}  // namespace

std::string number(double v) {
  if (std::isnan(v)) return std::string(formats::SHORTEST_NAN);
  if (std::isinf(v)) return std::string(v > 0 ? formats::SHORTEST_INFINITY : formats::SHORTEST_MINUS_INFINITY);
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

double tQuantile975(int dof) {
  if (dof < 1) return NaN;
  return boost::math::quantile(boost::math::students_t_distribution<double>(dof), 0.975);
}

double TQuantiles::at975(int dof) {
  for (const auto& [d, t] : known_)
    if (d == dof) return t;
  const double t = tQuantile975(dof);
  if (known_.size() < KEPT) known_.emplace_back(dof, t);
  return t;
}

std::vector<std::string> coefficientRows(std::string_view file, const refine::RefineProblem& pr,
                                         const refine::RefineResult& res, double t975) {
  std::vector<std::string> rows;
  const auto ncoef = std::size_t(refine::exponentCount(pr)), nunk = std::size_t(refine::unknownCount(pr));
  if (res.coefs.size() != ncoef || res.coefErr.size() != ncoef || res.consts.size() != nunk ||
      res.constErr.size() != nunk)
    return rows;
  const double t = t975;
  std::string name;
  names::appendCsvField(name, file);
  auto row = [&](int i, const std::string& coef, double v, double se, Interval iv) {
    rows.push_back(name + ',' + std::to_string(i) + ',' + coef + ',' + number(v) + ',' + number(se) + ',' +
                   number(iv.lo) + ',' + number(iv.hi));
  };
  auto plain = [&](int i, const std::string& coef, double v, double se) { row(i, coef, v, se, interval(v, se, t)); };
  for (int i = 1; i <= pr.nexp; ++i) {
    const int first = (i - 1) * (pr.npow + 1);
    for (int p = 0; p <= pr.npow; ++p)
      plain(i, coefName(formats::EXPONENT_COEFFICIENT, p), res.coefs[std::size_t(first + p)],
            res.coefErr[std::size_t(first + p)]);
    plain(i, std::string(formats::AMPLITUDE), res.consts[std::size_t(i - 1)], res.constErr[std::size_t(i - 1)]);
    for (int j = 1; j <= pr.nhc; ++j)
      for (int k = 1; k <= pr.nharm; ++k)
        for (int c = 1; c <= 2; ++c) {
          const auto m = std::size_t(refine::harmonicIndex(pr, i, j, c, k));
          plain(i, coefName(c == 1 ? formats::COSINE : formats::SINE, j, k), res.consts[m], res.constErr[m]);
        }
    if (pr.npow == 0) {
      // The interval of the rate carried over: ln 2 / a falls on either
      // side of 0, so the bounds swap; across 0 the half-life is unbounded.
      const double a = res.coefs[std::size_t(first)], se = res.coefErr[std::size_t(first)];
      const Interval ia = interval(a, se, t);
      const bool oneSide = (ia.lo > 0 && ia.hi > 0) || (ia.lo < 0 && ia.hi < 0);
      const Interval ih = oneSide ? Interval{std::numbers::ln2 / ia.hi, std::numbers::ln2 / ia.lo} : Interval{NaN, NaN};
      row(i, std::string(formats::HALF_LIFE), std::numbers::ln2 / a, std::numbers::ln2 * se / (a * a), ih);
    }
  }
  return rows;
}

std::string fitRow(std::string_view file, const refine::RefineProblem& pr, const refine::RefineResult& res) {
  std::string row;
  names::appendCsvField(row, file);
  return row + ',' + std::to_string(res.points) + ',' + std::to_string(res.parameters) + ',' + number(pr.gridSsq) +
         ',' + number(res.ssq) + ',' + number(res.sigma) + ',' + number(res.r2) + ',' + number(res.aic) + ',' +
         number(res.bic);
}

}  // namespace coeftable

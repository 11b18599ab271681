// Doubts about the kept fit of a series.
#include "search/FitDoubts.h"

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <limits>

#include "model/Evaluation.h"

namespace PROCS {

namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g", v);
  return buf;
}

// The design matrix of the kept exponent coefficients: one row per point,
// one column per linear unknown, numbered as the search numbers them.
Eigen::MatrixXd designMatrix(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const INPOUTP::ExpCoefs& ec) {
  Eigen::MatrixXd x = Eigen::MatrixXd::Zero(s.NDATA, cfg.NUNK);
  const MODEL::UnknownLayout layout = MODEL::unknownLayout(cfg);
  MODEL::PointValues v;
  for (int n = 1; n <= s.NDATA; ++n) {
    MODEL::pointValues(cfg, ec, s.TDATA(n), v);
    MODEL::forEachTerm(layout, [&](const MODEL::Term& t) { x(n - 1, t.unknown - 1) = MODEL::basisValue(v, t); });
  }
  return x;
}

}  // namespace

FitDoubts fitDoubts(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& kept) {
  FitDoubts d;
  d.ssq = kept.SSQBEST;
  for (int n = 1; n <= s.NDATA; ++n) d.sumSquares += s.YDATA(n) * s.YDATA(n);
  d.unknowns = cfg.NUNK;
  Eigen::MatrixXd x = designMatrix(cfg, s, kept.ECBEST);
  if (!x.allFinite()) {
    d.condition = std::numeric_limits<double>::infinity();
    return d;  // rank 0: nothing of the system is determined
  }
  // Scaled columns: the units of the unknowns do not decide whether the data
  // determine them. A zero column is an unknown without any say.
  for (Eigen::Index c = 0; c < x.cols(); ++c) {
    const double norm = x.col(c).norm();
    if (norm > 0) x.col(c) /= norm;
  }
  const Eigen::VectorXd sv = Eigen::BDCSVD<Eigen::MatrixXd>(x).singularValues();
  const double largest = sv.size() > 0 ? sv(0) : 0;
  const double floor = largest * double(std::max(x.rows(), x.cols())) * std::numeric_limits<double>::epsilon();
  for (Eigen::Index k = 0; k < sv.size(); ++k)
    if (sv(k) > floor) ++d.rank;
  const double smallest = sv.size() == x.cols() ? sv(sv.size() - 1) : 0;
  d.condition = smallest > 0 ? largest / smallest : std::numeric_limits<double>::infinity();
  return d;
}

std::string worseThanNoneWarning(std::string_view series, double ssq, double sumSquares) {
  std::string w(series);
  w += ": the fit's residual sum of squares " + number(ssq) + " exceeds the sum of the squared values " +
       number(sumSquares) + ": worse than no model";
  return w;
}

std::vector<std::string> doubtWarnings(std::string_view series, const FitDoubts& d) {
  std::vector<std::string> out;
  if (d.worseThanNone()) out.push_back(worseThanNoneWarning(series, d.ssq, d.sumSquares));
  std::string w(series);
  if (d.singular()) {
    w += ": the fit's linear system is singular (rank " + std::to_string(d.rank) + " of " + std::to_string(d.unknowns) +
         " unknowns): its coefficients are not determined by the data";
    out.push_back(w);
  } else if (d.illConditioned()) {
    w += ": the fit's linear system is ill-conditioned (condition number " + number(d.condition) + ", above " +
         number(ILL_CONDITION) + "): its coefficients are not determined by the data";
    out.push_back(w);
  }
  return out;
}

}  // namespace PROCS

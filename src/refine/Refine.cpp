// The refined fit: the exponent coefficients by variable projection with
// Ceres inside the search ranges, the linear unknowns by QR, and the
// covariance s^2 (J^T J)^-1 from a QR decomposition of the whole Jacobian.
#include "refine/Refine.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "model/FitMeasures.h"

namespace refine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int MAXCOMP = 8;  // exponential components the evaluation has room for

// Shortest text that reads back as v.
std::string num(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// "a0 of component 2" for exponent coefficient m in search order.
std::string coefName(const RefineProblem& pr, int m) {
  std::string s = "a";
  s += std::to_string(m % (pr.npow + 1));
  s += " of component ";
  s += std::to_string(m / (pr.npow + 1) + 1);
  return s;
}

// The model with its basis functions at the points; the cosines and sines do
// not depend on any fitted parameter and are computed once.
class Model {
 public:
  explicit Model(const RefineProblem& pr)
      : pr_(pr), layout_(unknownLayout(pr)), ncoef_(exponentCount(pr)), nh_(pr.nhc * pr.nharm), n_(int(pr.t.size())) {
    trig_.resize(std::size_t(n_) * nh_ * 2);
    tpow_.resize(std::size_t(n_) * 3);
    for (int n = 0; n < n_; ++n) {
      const double t = pr.t[std::size_t(n)];
      tpow_[std::size_t(n) * 3] = t;
      tpow_[std::size_t(n) * 3 + 1] = t * t;
      tpow_[std::size_t(n) * 3 + 2] = t * t * t;
    }
    for (int n = 0; n < n_; ++n)
      for (int j = 1; j <= pr.nhc; ++j)
        for (int k = 1; k <= pr.nharm; ++k) {
          const MODEL::Harmonic hk = MODEL::harmonic(pr.omega[j - 1], k, pr.t[n]);
          const std::size_t h = (std::size_t(n) * nh_ + (j - 1) * pr.nharm + (k - 1)) * 2;
          trig_[h] = hk.cos;
          trig_[h + 1] = hk.sin;
        }
  }

  int points() const { return n_; }
  // t^(p + 1) at point n, p = 0..2: the factor of exponent coefficient p.
  double power(int n, int p) const { return tpow_[std::size_t(n) * 3 + std::size_t(p)]; }
  int parameters() const { return ncoef_ + unknownCount(pr_); }

  // Residuals fit - y of the full parameter vector theta (exponent
  // coefficients, then linear unknowns) and, when jac is given, their
  // derivatives by the parameters listed in cols, row-major. False when
  // anything is not finite.
  bool evaluate(const double* theta, double* resid, const std::vector<int>* cols, double* jac) const {
    const int nexp = pr_.nexp, np1 = pr_.npow + 1;
    const double* a = theta;
    const double* c = theta + ncoef_;
    double env[MAXCOMP], brk[MAXCOMP];
    std::vector<int> colOf;
    if (jac) {
      colOf.assign(std::size_t(parameters()), -1);
      for (std::size_t q = 0; q < cols->size(); ++q) colOf[std::size_t((*cols)[q])] = int(q);
    }
    const std::size_t ncols = jac ? cols->size() : 0;
    for (int n = 0; n < n_; ++n) {
      const double t = pr_.t[n];
      const double* tr = trig_.data() + std::size_t(n) * nh_ * 2;
      // Sums in the order of the component fit: the amplitude terms of all
      // components, then each component's harmonic terms.
      double fit = 0;
      for (int i = 0; i < nexp; ++i) {
        const double* ai = a + i * np1;
        env[i] = MODEL::envelope(pr_.npow, ai[0], pr_.npow >= 1 ? ai[1] : 0, pr_.npow >= 2 ? ai[2] : 0, t);
        fit += c[i] * env[i];
        brk[i] = c[i];
      }
      for (int i = 0; i < nexp; ++i)
        for (int h = 0; h < nh_; ++h) {
          const int m = layout_.number(i + 1, 2 * h + 1) - 1;  // the cosine's; the sine's follows
          fit += c[m] * MODEL::harmonicBasis(tr[2 * h], env[i]);
          fit += c[m + 1] * MODEL::harmonicBasis(tr[2 * h + 1], env[i]);
          brk[i] += c[m] * tr[2 * h] + c[m + 1] * tr[2 * h + 1];
        }
      resid[n] = fit - pr_.y[n];
      if (!std::isfinite(resid[n])) return false;
      if (!jac) continue;
      double* row = jac + std::size_t(n) * ncols;
      for (int i = 0; i < nexp; ++i) {
        for (int p = 0; p < np1; ++p) {
          const int q = colOf[std::size_t(i * np1 + p)];
          if (q >= 0) row[q] = -power(n, p) * env[i] * brk[i];
        }
        if (const int q = colOf[std::size_t(ncoef_ + i)]; q >= 0) row[q] = env[i];
        for (int h = 0; h < nh_; ++h) {
          const int m = ncoef_ + layout_.number(i + 1, 2 * h + 1) - 1;
          if (const int q = colOf[std::size_t(m)]; q >= 0) row[q] = tr[2 * h] * env[i];
          if (const int q = colOf[std::size_t(m + 1)]; q >= 0) row[q] = tr[2 * h + 1] * env[i];
        }
      }
      for (std::size_t q = 0; q < ncols; ++q)
        if (!std::isfinite(row[q])) return false;
    }
    return true;
  }

 private:
  const RefineProblem& pr_;
  MODEL::UnknownLayout layout_;
  int ncoef_, nh_, n_;
  std::vector<double> trig_;  // per point and harmonic: cos, sin
  std::vector<double> tpow_;  // per point: t, t^2, t^3
};

// The free parameters as one Ceres parameter block; the fixed ones stay in
// the full vector.
class ModelCost : public ceres::CostFunction {
 public:
  ModelCost(const Model& model, std::vector<double> theta, const std::vector<int>& free)
      : model_(model), theta_(std::move(theta)), free_(free) {
    set_num_residuals(model.points());
    mutable_parameter_block_sizes()->push_back(int(free.size()));
  }

  bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
    std::vector<double> theta = theta_;
    for (std::size_t q = 0; q < free_.size(); ++q) theta[std::size_t(free_[q])] = parameters[0][q];
    double* jac = jacobians && jacobians[0] ? jacobians[0] : nullptr;
    return model_.evaluate(theta.data(), residuals, jac ? &free_ : nullptr, jac);
  }

 private:
  const Model& model_;
  std::vector<double> theta_;
  const std::vector<int>& free_;
};

// Variable projection: the residuals as a function of the free exponent
// coefficients alone, the free linear unknowns solved for each of them by QR.
// The derivatives are those of the projected residuals (Golub and Pereyra).
class ProjectedCost : public ceres::CostFunction {
 public:
  ProjectedCost(const Model& model, const RefineProblem& pr, std::vector<double> theta, const std::vector<int>& exps,
                const std::vector<int>& lins)
      : model_(model), pr_(pr), theta_(std::move(theta)), exps_(exps), lins_(lins) {
    set_num_residuals(model.points());
    mutable_parameter_block_sizes()->push_back(int(exps.size()));
    const int ncoef = exponentCount(pr);
    const MODEL::UnknownLayout layout = unknownLayout(pr);
    for (int m : lins) owner_.push_back(layout.owner(m - ncoef + 1) - 1);
  }

  // The full parameter vector for exponent coefficients a: the linear
  // unknowns that fit best in their places. False when not finite.
  bool solve(const double* a, std::vector<double>& theta) const {
    if (!fit(a)) return false;
    theta = theta_;
    for (std::size_t q = 0; q < exps_.size(); ++q) theta[std::size_t(exps_[q])] = a[q];
    for (std::size_t l = 0; l < lins_.size(); ++l) theta[std::size_t(lins_[l])] = c_(Eigen::Index(l));
    return true;
  }

  bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override {
    const int n = model_.points(), ne = int(exps_.size());
    double* jac = jacobians && jacobians[0] ? jacobians[0] : nullptr;
    if (!fit(parameters[0])) return false;
    if (jac && !haveJacobian_) {
      if (!derivatives()) return false;
      haveJacobian_ = true;
    }
    std::copy(f_.data(), f_.data() + n, residuals);
    if (jac) std::copy(J_.data(), J_.data() + std::size_t(n) * ne, jac);
    return true;
  }

 private:
  using Mat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

  // The linear fit for exponent coefficients a into X_, qr_, c_ and the
  // residuals f_. Ceres asks for the same point more than once (its cost,
  // then its derivatives), so the last point is kept.
  bool fit(const double* a) const {
    const int n = model_.points(), ne = int(exps_.size()), nl = int(lins_.size());
    if (valid_ && std::equal(a, a + ne, a_.begin())) return true;
    valid_ = haveJacobian_ = false;
    a_.assign(a, a + ne);
    std::vector<double> theta = theta_;
    for (int q = 0; q < ne; ++q) theta[std::size_t(exps_[std::size_t(q)])] = a[q];
    for (int m : lins_) theta[std::size_t(m)] = 0;
    X_.resize(n, nl);
    f_.resize(n);
    // With the free unknowns 0 (the others are 0 as well) the residuals are -y.
    if (!model_.evaluate(theta.data(), f_.data(), &lins_, X_.data())) return false;
    const Eigen::VectorXd y = -f_;
    if (nl == 0) {  // every component dropped: nothing to solve for
      c_.resize(0);
      valid_ = true;
      return true;
    }
    qr_.compute(X_);
    c_ = qr_.solve(y);
    if (!c_.allFinite()) return false;
    f_ = X_ * c_ - y;
    if (!f_.allFinite()) return false;
    valid_ = true;
    return true;
  }

  // The derivatives of the projected residuals at the last point into J_.
  bool derivatives() const {
    const int n = model_.points(), ne = int(exps_.size()), nl = int(lins_.size());
    // Each component's part of the fit: dPhi/da_k c is -t^(p+1) times it.
    Eigen::MatrixXd part = Eigen::MatrixXd::Zero(n, pr_.nexp);
    for (int l = 0; l < nl; ++l) part.col(owner_[std::size_t(l)]) += X_.col(l) * c_(l);
    // With Phi P = Q R (rank rk), the derivative of f is
    // P_perp Dk c - (Phi^+)^T Dk^T f = Q [-R^-T (P^T Dk^T f); (Q^T Dk c) below rk].
    const int rk = int(qr_.rank());
    const auto R = qr_.matrixR().topLeftCorner(rk, rk).triangularView<Eigen::Upper>();
    const auto& perm = qr_.colsPermutation().indices();
    const int np1 = pr_.npow + 1;
    J_.resize(n, ne);
    Eigen::VectorXd tf(n), v(n), pw(rk);
    for (int q = 0; q < ne; ++q) {
      const int m = exps_[std::size_t(q)], comp = m / np1, p = m % np1;
      // Dk^T f: column l of dPhi/da_k is -t^(p+1) times column l of Phi for
      // the unknowns of the coefficient's own component, 0 elsewhere.
      for (int k = 0; k < n; ++k) tf(k) = -model_.power(k, p) * f_(k);
      Eigen::VectorXd w = X_.transpose() * tf;
      for (int l = 0; l < nl; ++l)
        if (owner_[std::size_t(l)] != comp) w(l) = 0;
      for (int l = 0; l < rk; ++l) pw(l) = w(perm(l));
      for (int k = 0; k < n; ++k) v(k) = -model_.power(k, p) * part(k, comp);
      v.applyOnTheLeft(qr_.householderQ().adjoint());
      v.head(rk) = -R.transpose().solve(pw);
      v.applyOnTheLeft(qr_.householderQ());
      J_.col(q) = v;
    }
    return J_.allFinite();
  }

  const Model& model_;
  const RefineProblem& pr_;
  std::vector<double> theta_;
  const std::vector<int>& exps_;
  const std::vector<int>& lins_;
  std::vector<int> owner_;  // component of each free linear unknown
  // The last point and what was computed there; Ceres evaluates on one
  // thread (num_threads = 1), so these change under a const call safely.
  mutable bool valid_ = false, haveJacobian_ = false;
  mutable std::vector<double> a_;
  mutable Mat X_, J_;
  mutable Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr_;
  mutable Eigen::VectorXd c_, f_;
};

// The exponent coefficients among `exps` that sit on an end of their range
// with the gradient of the projected sum pointing out of it.
std::vector<int> outwardAtBounds(const Model& model, const RefineProblem& pr, const std::vector<double>& theta,
                                 const std::vector<int>& exps, const std::vector<int>& lins) {
  std::vector<int> out;
  std::vector<double> a;
  bool onBound = false;
  for (int m : exps) {
    a.push_back(theta[std::size_t(m)]);
    onBound = onBound || a.back() == pr.lo[std::size_t(m)] || a.back() == pr.hi[std::size_t(m)];
  }
  if (!onBound) return out;
  const ProjectedCost cost(model, pr, theta, exps, lins);
  const int n = model.points(), ne = int(exps.size());
  std::vector<double> f(static_cast<std::size_t>(n)), J(static_cast<std::size_t>(n) * std::size_t(ne));
  const double* params[] = {a.data()};
  double* jacs[] = {J.data()};
  if (!cost.Evaluate(params, f.data(), jacs)) return out;
  for (int q = 0; q < ne; ++q) {
    double g = 0;
    for (int k = 0; k < n; ++k) g += J[std::size_t(k) * std::size_t(ne) + std::size_t(q)] * f[std::size_t(k)];
    const int m = exps[std::size_t(q)];
    if ((a[std::size_t(q)] == pr.lo[std::size_t(m)] && g > 0) || (a[std::size_t(q)] == pr.hi[std::size_t(m)] && g < 0))
      out.push_back(m);
  }
  return out;
}

double sumSquares(const std::vector<double>& r) {
  double s = 0;
  for (double v : r) s += v * v;
  return s;
}

// Fit statistics of the kept model with p free parameters.
void finishStatistics(const RefineProblem& pr, int p, RefineResult& res) {
  const int n = int(pr.t.size());
  res.points = n;
  res.parameters = p;
  res.sigma = MODEL::residualSigma(res.ssq, n, p);
  res.r2 = MODEL::rSquared(res.ssq, pr.y);
  if (n > 0) {
    const double l = n * std::log(res.ssq / n);
    res.aic = l + 2.0 * p;
    res.bic = l + p * std::log(double(n));
  } else {
    res.aic = res.bic = NaN;
  }
}

// Standard errors and covariance of the free parameters at theta. Columns of
// J are scaled to unit length first, so the rank decision and the inverse of
// R do not suffer from parameters of very different sizes.
void standardErrors(const Model& model, const std::vector<double>& theta, const std::vector<int>& free, double ssq,
                    RefineResult& res) {
  const int n = model.points(), p = int(free.size()), np = model.parameters();
  if (p == 0) return;
  if (n <= p) {
    res.notes.push_back("no degrees of freedom left: standard errors nan");
    return;
  }
  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> J(n, p);
  std::vector<double> r(static_cast<std::size_t>(n));
  if (!model.evaluate(theta.data(), r.data(), &free, J.data())) {
    res.notes.push_back("NaN or overflow in the derivatives: standard errors nan");
    return;
  }
  Eigen::VectorXd scale(p);
  for (int q = 0; q < p; ++q) {
    const double norm = J.col(q).norm();
    scale(q) = norm > 0 ? 1 / norm : 0;
  }
  const Eigen::MatrixXd Js = J * scale.asDiagonal();
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(Js);
  if (qr.rank() < p || (scale.array() == 0).any()) {
    res.notes.push_back("singular Jacobian (rank " + std::to_string(qr.rank()) + " of " + std::to_string(p) +
                        "): standard errors nan");
    return;
  }
  const Eigen::MatrixXd R = qr.matrixR().topLeftCorner(p, p).triangularView<Eigen::Upper>();
  const Eigen::MatrixXd Rinv = R.triangularView<Eigen::Upper>().solve(Eigen::MatrixXd::Identity(p, p));
  // (Js^T Js)^-1 = P R^-1 R^-T P^T.
  const Eigen::MatrixXd inner = Rinv * Rinv.transpose();
  const auto& perm = qr.colsPermutation().indices();
  const double s2 = ssq / (n - p);
  const int ncoef = np - int(res.consts.size());
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) {
      const int qa = perm(a), qb = perm(b);
      const double v = s2 * inner(a, b) * scale(qa) * scale(qb);
      res.covariance[std::size_t(free[std::size_t(qa)]) * np + free[std::size_t(qb)]] = v;
    }
  for (int q = 0; q < p; ++q) {
    const int m = free[std::size_t(q)];
    const double se = std::sqrt(res.covariance[std::size_t(m) * np + m]);
    if (m < ncoef)
      res.coefErr[std::size_t(m)] = se;
    else
      res.constErr[std::size_t(m - ncoef)] = se;
  }
}

// The sizes agree with the shape, and the shape is one the model has (the
// values y are checked where they are used).
bool shapeFits(const RefineProblem& pr, std::size_t ncoefs, std::size_t nconsts) {
  return pr.nexp >= 1 && pr.nexp <= MAXCOMP && pr.npow >= 0 && pr.npow <= 2 && pr.nhc >= 0 && pr.nharm >= 0 &&
         pr.omega.size() >= std::size_t(pr.nhc) && ncoefs == std::size_t(exponentCount(pr)) &&
         nconsts == std::size_t(unknownCount(pr));
}

}  // namespace

int exponentCount(const RefineProblem& pr) { return pr.nexp * (pr.npow + 1); }
int unknownCount(const RefineProblem& pr) { return unknownLayout(pr).count(); }

int harmonicIndex(const RefineProblem& pr, int i, int j, int c, int k) {
  return unknownLayout(pr).number(i, j, c, k) - 1;
}

double modelSsq(const RefineProblem& pr, const std::vector<double>& coefs, const std::vector<double>& consts) {
  if (!shapeFits(pr, coefs.size(), consts.size()) || pr.y.size() != pr.t.size()) return NaN;
  const Model model(pr);
  std::vector<double> theta = coefs;
  theta.insert(theta.end(), consts.begin(), consts.end());
  std::vector<double> r(pr.t.size());
  if (!model.evaluate(theta.data(), r.data(), nullptr, nullptr)) return NaN;
  return sumSquares(r);
}

std::vector<double> modelValues(const RefineProblem& pr, const std::vector<double>& coefs,
                                const std::vector<double>& consts) {
  if (!shapeFits(pr, coefs.size(), consts.size())) return std::vector<double>(pr.t.size(), NaN);
  RefineProblem zero = pr;
  zero.y.assign(pr.t.size(), 0.0);
  const Model model(zero);
  std::vector<double> theta = coefs;
  theta.insert(theta.end(), consts.begin(), consts.end());
  std::vector<double> v(pr.t.size());
  if (!model.evaluate(theta.data(), v.data(), nullptr, nullptr)) v.assign(pr.t.size(), NaN);
  return v;
}

std::vector<double> linearFit(const RefineProblem& pr, const std::vector<double>& coefs) {
  if (!shapeFits(pr, coefs.size(), std::size_t(std::max(unknownCount(pr), 0))) || pr.y.size() != pr.t.size())
    return std::vector<double>(std::size_t(std::max(unknownCount(pr), 0)), NaN);
  const Model model(pr);
  const int ncoef = exponentCount(pr), nunk = unknownCount(pr), n = model.points();
  std::vector<int> cols;
  for (int m = 0; m < nunk; ++m) cols.push_back(ncoef + m);
  std::vector<double> theta = coefs;
  theta.resize(std::size_t(ncoef + nunk), 0.0);
  Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> X(n, nunk);
  std::vector<double> r(static_cast<std::size_t>(n));
  if (!model.evaluate(theta.data(), r.data(), &cols, X.data())) return std::vector<double>(std::size_t(nunk), NaN);
  // With all unknowns 0 the residuals are -y.
  const Eigen::VectorXd y = -Eigen::Map<const Eigen::VectorXd>(r.data(), n);
  const Eigen::VectorXd sol = X.colPivHouseholderQr().solve(y);
  return std::vector<double>(sol.data(), sol.data() + nunk);
}

namespace {

// Which parameters (exponent coefficients, then linear unknowns) the
// refinement may move: with constant exponents a component the amplitude
// rule dropped stays out, with a note.
std::vector<char> freeParameters(const RefineProblem& pr, std::vector<std::string>& notes) {
  const int ncoef = exponentCount(pr), np = ncoef + unknownCount(pr);
  std::vector<char> isFree(std::size_t(np), 1);
  const MODEL::UnknownLayout layout = unknownLayout(pr);
  for (int i = 0; i < pr.nexp; ++i) {
    const int nb = layout.basesPerComponent();
    bool zero = true;
    for (int r = 0; r < nb; ++r) zero = zero && pr.startConsts[std::size_t(layout.number(i + 1, r) - 1)] == 0;
    if (pr.npow != 0 || !zero) continue;
    notes.push_back("component " + std::to_string(i + 1) + " dropped by the amplitude rule: fixed at 0");
    for (int p = 0; p <= pr.npow; ++p) isFree[std::size_t(i * (pr.npow + 1) + p)] = 0;
    for (int r = 0; r < nb; ++r) isFree[std::size_t(ncoef + layout.number(i + 1, r) - 1)] = 0;
  }
  return isFree;
}

// Why the problem cannot be refined from its start, or an empty text.
std::string unusableStart(const RefineProblem& pr, int freeCount) {
  const int ncoef = exponentCount(pr), nunk = unknownCount(pr), n = int(pr.t.size());
  if (n == 0) return "no points";
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(pr.t[std::size_t(k)]) || !std::isfinite(pr.y[std::size_t(k)]))
      return "NaN or overflow in the data";
  for (int m = 0; m < ncoef; ++m) {
    const double lo = pr.lo[std::size_t(m)], hi = pr.hi[std::size_t(m)], s = pr.start[std::size_t(m)];
    if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return "range of " + coefName(pr, m) + " has no width";
    if (!(lo <= s && s <= hi)) return "start of " + coefName(pr, m) + " outside its range";
  }
  for (int i = 0; i < nunk; ++i)
    if (!std::isfinite(pr.startConsts[std::size_t(i)]) ||
        (pr.npow == 0 && i < pr.nexp && pr.startConsts[std::size_t(i)] < 0))
      return "start of the linear unknowns not usable";
  if (!(MODEL::totalSquares(pr.y) > 0)) return "flat data";
  if (n < freeCount) return "fewer points than free parameters";
  return {};
}

ceres::Solver::Options solverOptions() {
  ceres::Solver::Options so;
  so.linear_solver_type = ceres::DENSE_QR;
  so.max_num_iterations = 100;
  // Changes of the sum near the optimum are rounding noise and say nothing;
  // the run ends when a step moves the coefficients by less than 1e-12 of
  // their size, which leaves them accurate to the digits the data carry.
  so.function_tolerance = 0;
  so.parameter_tolerance = 1e-12;
  so.gradient_tolerance = 0;
  so.logging_type = ceres::SILENT;
  so.minimizer_progress_to_stdout = false;
  so.num_threads = 1;
  return so;
}

bool solved(const ceres::Solver::Summary& summary) {
  return summary.termination_type != ceres::FAILURE && summary.termination_type != ceres::USER_FAILURE;
}

// The exponent coefficients `exps` by variable projection, inside their
// ranges, the linear unknowns `lins` solved for them; `refined` holds the
// start and receives the result. A coefficient on a range end where the sum
// falls outward is held there: the grid leaves one on its low end when the
// optimum lies below, and steps that run into a bound cost the solver many
// evaluations. False when NaN or overflow stopped it.
bool projectExponents(const Model& model, const RefineProblem& pr, const std::vector<int>& exps,
                      const std::vector<int>& lins, const ceres::Solver::Options& so, std::vector<double>& refined) {
  std::vector<int> moving = exps;
  for (int round = 0; round < 2; ++round) {
    const std::vector<int> outward = outwardAtBounds(model, pr, refined, exps, lins);
    if (round == 1 && outward.size() == exps.size() - moving.size()) break;
    moving.clear();
    for (int m : exps)
      if (std::find(outward.begin(), outward.end(), m) == outward.end()) moving.push_back(m);
    std::vector<double> a;
    for (int m : moving) a.push_back(refined[std::size_t(m)]);
    ProjectedCost cost(model, pr, refined, moving, lins);
    if (!a.empty()) {
      ceres::Problem::Options po;
      po.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
      ceres::Problem problem(po);
      problem.AddResidualBlock(&cost, nullptr, a.data());
      for (std::size_t q = 0; q < moving.size(); ++q) {
        problem.SetParameterLowerBound(a.data(), int(q), pr.lo[std::size_t(moving[q])]);
        problem.SetParameterUpperBound(a.data(), int(q), pr.hi[std::size_t(moving[q])]);
      }
      ceres::Solver::Summary summary;
      ceres::Solve(so, &problem, &summary);
      if (!solved(summary)) return false;
    }
    if (!cost.solve(a.data(), refined)) return false;
    // Held ones are let go once more if the sum now falls inward of them.
    if (moving.size() == exps.size()) break;
  }
  return true;
}

// With constant exponents an amplitude may not go below 0: where the
// projection took one there, the whole model (the parameters `free`) is
// solved jointly with that bound, from the projected optimum. False when
// NaN or overflow stopped it.
bool boundAmplitudes(const Model& model, const RefineProblem& pr, const std::vector<int>& free,
                     const std::vector<int>& lins, const ceres::Solver::Options& so, std::vector<double>& refined) {
  const int ncoef = exponentCount(pr);
  bool negative = false;
  for (int m : lins)
    if (pr.npow == 0 && m - ncoef < pr.nexp && refined[std::size_t(m)] < 0) {
      refined[std::size_t(m)] = 0;
      negative = true;
    }
  if (!negative) return true;
  std::vector<double> x;
  for (int m : free) x.push_back(refined[std::size_t(m)]);
  ModelCost cost(model, refined, free);
  ceres::Problem::Options po;
  po.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
  ceres::Problem problem(po);
  problem.AddResidualBlock(&cost, nullptr, x.data());
  const int p0 = int(free.size());
  for (int q = 0; q < p0; ++q) {
    const int m = free[std::size_t(q)];
    if (m < ncoef) {
      problem.SetParameterLowerBound(x.data(), q, pr.lo[std::size_t(m)]);
      problem.SetParameterUpperBound(x.data(), q, pr.hi[std::size_t(m)]);
    } else if (pr.npow == 0 && m - ncoef < pr.nexp) {
      problem.SetParameterLowerBound(x.data(), q, 0.0);
    }
  }
  ceres::Solver::Options jo = so;
  jo.max_num_iterations = 200;
  ceres::Solver::Summary summary;
  ceres::Solve(jo, &problem, &summary);
  if (!solved(summary)) return false;
  for (int q = 0; q < p0; ++q) refined[std::size_t(free[std::size_t(q)])] = x[std::size_t(q)];
  return true;
}

// The parameters the standard errors are taken for: those of `free` not
// held at a bound, and not the exponents of a component left all zero
// (it has no say in them); each one fixed gets a note.
std::vector<int> parametersWithErrors(const RefineProblem& pr, const std::vector<double>& kept,
                                      const std::vector<int>& free, const std::vector<char>& isFree,
                                      std::vector<std::string>& notes) {
  const int ncoef = exponentCount(pr), np = ncoef + unknownCount(pr);
  const MODEL::UnknownLayout layout = unknownLayout(pr);
  std::vector<int> finalFree;
  std::vector<char> fixedHere(std::size_t(np), 0);
  for (int i = 0; i < pr.nexp; ++i) {
    bool zero = true;
    for (int m = ncoef; m < np; ++m)
      if (layout.owner(m - ncoef + 1) == i + 1) zero = zero && kept[std::size_t(m)] == 0;
    if (!zero || !isFree[std::size_t(ncoef + i)]) continue;
    notes.push_back("component " + std::to_string(i + 1) + " is zero: its exponent coefficients fixed");
    for (int p = 0; p <= pr.npow; ++p) fixedHere[std::size_t(i * (pr.npow + 1) + p)] = 1;
  }
  for (int m : free) {
    const double v = kept[std::size_t(m)];
    if (m < ncoef && !fixedHere[std::size_t(m)] && (v == pr.lo[std::size_t(m)] || v == pr.hi[std::size_t(m)])) {
      notes.push_back(coefName(pr, m) + " fixed at its range bound " + num(v));
      fixedHere[std::size_t(m)] = 1;
    } else if (m >= ncoef && pr.npow == 0 && m - ncoef < pr.nexp && v == 0) {
      notes.push_back("amplitude of component " + std::to_string(m - ncoef + 1) + " held at its bound 0");
      fixedHere[std::size_t(m)] = 1;
    }
    if (!fixedHere[std::size_t(m)]) finalFree.push_back(m);
  }
  return finalFree;
}

}  // namespace

void unscaleResult(RefineResult& res, int exponent) {
  if (exponent == 0) return;
  for (double& c : res.consts) c = std::ldexp(c, exponent);
  for (double& e : res.constErr) e = std::ldexp(e, exponent);
  res.ssq = std::ldexp(res.ssq, 2 * exponent);
  res.sigma = std::ldexp(res.sigma, exponent);
  // n ln(ssq / n) of the values as they are, without forming their ssq.
  const double shift = 2.0 * exponent * std::log(2.0) * res.points;
  res.aic += shift;
  res.bic += shift;
  const std::size_t ncoef = res.coefs.size(), np = ncoef + res.consts.size();
  if (res.covariance.size() != np * np) return;
  for (std::size_t a = 0; a < np; ++a)
    for (std::size_t b = 0; b < np; ++b)
      res.covariance[a * np + b] =
          std::ldexp(res.covariance[a * np + b], int(a >= ncoef) * exponent + int(b >= ncoef) * exponent);
}

std::string riseNote(double startSsq, double ssq) {
  const double rise = (ssq - startSsq) / startSsq;
  if (rise > ROUNDING_RISE)
    return "refinement diverged (it would raise the ssq by " + num(rise) + " of it): grid result kept";
  // A rise in the last digits: the grid optimum was the optimum.
  return "refinement would raise the ssq by " + num(rise) + " of it: grid result kept";
}

RefineResult refineFit(const RefineProblem& pr) {
  RefineResult res;
  res.coefs = pr.start;
  res.consts = pr.startConsts;
  res.ssq = pr.gridSsq;
  if (!shapeFits(pr, pr.start.size(), pr.startConsts.size()) || pr.lo.size() != pr.start.size() ||
      pr.hi.size() != pr.start.size() || pr.y.size() != pr.t.size()) {
    res.notes.push_back("model shape and values do not match: grid result kept");
    res.coefErr.assign(pr.start.size(), NaN);
    res.constErr.assign(pr.startConsts.size(), NaN);
    finishStatistics(pr, 0, res);
    return res;
  }
  const int ncoef = exponentCount(pr), nunk = unknownCount(pr), np = ncoef + nunk;
  const int n = int(pr.t.size());
  res.coefErr.assign(std::size_t(ncoef), NaN);
  res.constErr.assign(std::size_t(nunk), NaN);
  res.covariance.assign(std::size_t(np) * std::size_t(np), NaN);

  auto keepGrid = [&](const std::string& why, int p) {
    res.notes.push_back(why + ": grid result kept");
    finishStatistics(pr, p, res);
    return res;
  };

  const std::vector<char> isFree = freeParameters(pr, res.notes);
  std::vector<int> free;
  for (int m = 0; m < np; ++m)
    if (isFree[std::size_t(m)]) free.push_back(m);
  const int p0 = int(free.size());
  if (const std::string why = unusableStart(pr, p0); !why.empty()) return keepGrid(why, p0);

  const Model model(pr);
  std::vector<double> theta = pr.start;
  theta.insert(theta.end(), pr.startConsts.begin(), pr.startConsts.end());
  std::vector<double> r(static_cast<std::size_t>(n));
  if (!model.evaluate(theta.data(), r.data(), nullptr, nullptr))
    return keepGrid("NaN or overflow in the model at the start", p0);
  const double startSsq = sumSquares(r);

  std::vector<int> exps, lins;
  for (int m : free) (m < ncoef ? exps : lins).push_back(m);
  const ceres::Solver::Options so = solverOptions();
  std::vector<double> refined = theta;
  if (!projectExponents(model, pr, exps, lins, so, refined) || !boundAmplitudes(model, pr, free, lins, so, refined) ||
      !model.evaluate(refined.data(), r.data(), nullptr, nullptr))
    return keepGrid("NaN or overflow on the way", p0);
  const double ssq = sumSquares(r);

  // A refinement that does not lower the sum leaves the grid optimum, which
  // then is the optimum to within rounding: its errors are reported.
  std::vector<double> kept = refined;
  if (ssq <= startSsq) {
    res.refined = true;
    res.ssq = ssq;
    res.coefs.assign(refined.begin(), refined.begin() + ncoef);
    res.consts.assign(refined.begin() + ncoef, refined.end());
  } else {
    res.notes.push_back(riseNote(startSsq, ssq));
    kept = theta;
  }

  const std::vector<int> finalFree = parametersWithErrors(pr, kept, free, isFree, res.notes);
  standardErrors(model, kept, finalFree, res.ssq, res);
  finishStatistics(pr, int(finalFree.size()), res);
  return res;
}

}  // namespace refine

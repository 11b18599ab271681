// The refined fit: the exponent coefficients by variable projection with
// bounded Levenberg-Marquardt steps inside the search ranges, the linear
// unknowns by the normal equations where they are well conditioned and by QR
// otherwise and at the end, an amplitude bound by a joint Ceres solve where
// one is needed, and the covariance s^2 (J^T J)^-1 of the whole Jacobian,
// likewise.
#include "refine/Refine.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "model/Evaluation.h"
#include "model/FitMeasures.h"
#include "refine/ProjectedSums.h"
#include "refine/RefineWork.h"

namespace refine {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr int MAXCOMP = 8;            // exponential components the evaluation has room for
constexpr int MAXCOEF = 3 * MAXCOMP;  // exponent coefficients, up to three a component
// The projected fit's iterations: it ends when a step moves the coefficients
// by less than PARAMETER_TOLERANCE of their size.
constexpr int MAX_ITERATIONS = 200;
constexpr double PARAMETER_TOLERANCE = 1e-12;
// A step of less than ROUNDING_STEP of the coefficients' size changes the sum
// of squares only in its last digits: one that fails to lower it ends the fit.
constexpr double ROUNDING_STEP = 1e-9;
constexpr double MIN_DAMPING = 1e-12;  // of the diagonal: a Gauss-Newton step to rounding
// Near the optimum each step's fall of the sum is about the same fraction of
// the one before. Where that fraction is small (predicted falls shrink by
// FAST_CONVERGENCE or more), a step of a damping of at most
// NEAR_GAUSS_NEWTON of the diagonal after which the next fall would be at
// most LAST_DECREASE of the sum, within its rounding, is the last one tried.
constexpr double NEAR_GAUSS_NEWTON = 1e-3;
constexpr double LAST_DECREASE = 1e-17;
// A sum of n squares carries a rounding of some sqrt(n) 1e-16 of itself: a
// predicted fall below ROUNDING_FALL of it is lost in that.
constexpr double ROUNDING_FALL = 1e-15;
constexpr double FAST_CONVERGENCE = 1e-3;
// Normal equations of a larger condition (1-norm, columns scaled to unit
// length) are left to the QR: beyond it their unknowns lose digits that
// one step of refinement does not win back.
constexpr double MAX_NORMAL_CONDITION = 1e6;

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

// The inverse of the symmetric matrix g by its Cholesky factor, into inverse;
// factor and work (of g's size, lower triangles used) hold the factor and
// its inverse. False when g is not positive definite. Sized by the caller,
// so that the iterations allocate nothing.
// M is the size when known here (its loops then unrolled), else 0.
template <int M>
bool invertPositiveDefiniteOf(const Eigen::MatrixXd& gm, Eigen::MatrixXd& factorm, Eigen::MatrixXd& workm,
                              Eigen::MatrixXd& inversem) {
  const int m = M > 0 ? M : int(gm.rows());
  // Column-major entries (i, j) at i + j m.
  const double* g = gm.data();
  double *factor = factorm.data(), *work = workm.data(), *inverse = inversem.data();
  const auto at = [&](int i, int j) { return std::size_t(i) + std::size_t(j) * std::size_t(m); };
  for (int j = 0; j < m; ++j) {
    double d = g[at(j, j)];
    for (int k = 0; k < j; ++k) d -= factor[at(j, k)] * factor[at(j, k)];
    if (!(d > 0)) return false;
    factor[at(j, j)] = std::sqrt(d);
    for (int i = j + 1; i < m; ++i) {
      double v = g[at(i, j)];
      for (int k = 0; k < j; ++k) v -= factor[at(i, k)] * factor[at(j, k)];
      factor[at(i, j)] = v / factor[at(j, j)];
    }
  }
  for (int j = 0; j < m; ++j) {
    work[at(j, j)] = 1 / factor[at(j, j)];
    for (int i = j + 1; i < m; ++i) {
      double v = 0;
      for (int k = j; k < i; ++k) v -= factor[at(i, k)] * work[at(k, j)];
      work[at(i, j)] = v / factor[at(i, i)];
    }
  }
  // g^-1 = L^-T L^-1.
  for (int j = 0; j < m; ++j)
    for (int i = j; i < m; ++i) {
      double v = 0;
      for (int k = i; k < m; ++k) v += work[at(k, i)] * work[at(k, j)];
      inverse[at(i, j)] = inverse[at(j, i)] = v;
    }
  return sums::allFinite(inverse, m * m);
}

// The sizes up to M unrolled, larger ones not.
template <int M = 12>
bool invertPositiveDefinite(const Eigen::MatrixXd& g, Eigen::MatrixXd& factor, Eigen::MatrixXd& work,
                            Eigen::MatrixXd& inverse) {
  if (g.rows() == M) return invertPositiveDefiniteOf<M>(g, factor, work, inverse);
  if constexpr (M > 1)
    return invertPositiveDefinite<M - 1>(g, factor, work, inverse);
  else
    return invertPositiveDefiniteOf<0>(g, factor, work, inverse);
}

// The same values to the last bit.
bool sameBits(const double* a, const double* b, int count) {
  return std::memcmp(a, b, std::size_t(count) * sizeof(double)) == 0;
}

// The 1-norm condition of g from g and its inverse.
double conditionOf(const Eigen::MatrixXd& g, const Eigen::MatrixXd& inverse) {
  return g.cwiseAbs().colwise().sum().maxCoeff() * inverse.cwiseAbs().colwise().sum().maxCoeff();
}

// The model with its basis functions at the points; the cosines and sines do
// not depend on any fitted parameter and are computed once.
class Model {
 public:
  explicit Model(const RefineProblem& pr)
      : pr_(pr), layout_(unknownLayout(pr)), ncoef_(exponentCount(pr)), nh_(pr.nhc * pr.nharm), n_(int(pr.t.size())) {
    tpow_.reset(new double[std::size_t(n_) * 3]);
    for (int n = 0; n < n_; ++n) {
      const double t = pr.t[std::size_t(n)];
      tpow_[std::size_t(n)] = t;
      tpow_[std::size_t(n_ + n)] = t * t;
      tpow_[std::size_t(2 * n_ + n)] = t * t * t;
    }
    if (pr.trig && pr.trig->holds(pr.nhc, pr.nharm, pr.omega.data(), pr.t.data(), pr.t.size())) {
      trig_ = pr.trig->columns.data();
      return;
    }
    trigColumns_.resize(std::size_t(n_) * nh_ * 2);
    for (int n = 0; n < n_; ++n)
      for (int j = 1; j <= pr.nhc; ++j)
        for (int k = 1; k <= pr.nharm; ++k) {
          const MODEL::Harmonic hk = MODEL::harmonic(pr.omega[j - 1], k, pr.t[n]);
          const std::size_t c = std::size_t((j - 1) * pr.nharm + (k - 1)) * 2;
          trigColumns_[c * n_ + n] = hk.cos;
          trigColumns_[(c + 1) * n_ + n] = hk.sin;
        }
    trig_ = trigColumns_.data();
  }

  int points() const { return n_; }
  int exponentials() const { return pr_.nexp; }
  // t^(p + 1) at point n, p = 0..2: the factor of exponent coefficient p.
  double power(int n, int p) const { return tpow_[std::size_t(p) * n_ + std::size_t(n)]; }
  // t^(p + 1) at every point.
  const double* powers(int p) const { return tpow_.get() + std::size_t(p) * n_; }
  // The cosine (h even) or sine (h odd) of harmonic h / 2 at every point.
  const double* trigColumn(int h) const { return trig_ + std::size_t(h) * n_; }
  int parameters() const { return ncoef_ + unknownCount(pr_); }

  // The envelope of every component at the points for the exponent
  // coefficients a (search order), component by component into out.
  void envelopes(const double* a, double* out) const {
    const int np1 = pr_.npow + 1;
    for (int i = 0; i < pr_.nexp; ++i) {
      const double* ai = a + i * np1;
      const double a0 = ai[0], a1 = pr_.npow >= 1 ? ai[1] : 0, a2 = pr_.npow >= 2 ? ai[2] : 0;
      double* column = out + std::size_t(i) * n_;
      // The power fixed for each loop, the polynomial's branch leaves it.
      const auto fill = [&](auto npow) {
        for (int n = 0; n < n_; ++n) column[n] = MODEL::envelope(npow, a0, a1, a2, pr_.t[std::size_t(n)]);
      };
      if (pr_.npow == 0)
        fill(std::integral_constant<int, 0>());
      else if (pr_.npow == 1)
        fill(std::integral_constant<int, 1>());
      else
        fill(std::integral_constant<int, 2>());
    }
  }

  // Residuals fit - y of the full parameter vector theta (exponent
  // coefficients, then linear unknowns) and, when jac is given, their
  // derivatives by the parameters listed in cols, row-major. env, when
  // given, holds the envelopes of theta's exponent coefficients. False when
  // anything is not finite.
  bool evaluate(const double* theta, double* resid, const std::vector<int>* cols, double* jac,
                const double* env = nullptr) const {
    if (!env) {
      envWork_.resize(std::size_t(n_) * std::size_t(pr_.nexp));
      envelopes(theta, envWork_.data());
      env = envWork_.data();
    }
    if (!residuals(theta, env, resid)) return false;
    if (!jac) return true;
    colOf_.assign(std::size_t(parameters()), -1);
    for (std::size_t q = 0; q < cols->size(); ++q) colOf_[std::size_t((*cols)[q])] = int(q);
    const std::size_t ncols = cols->size();
    derivativeColumns(theta, env, [&](int param, auto&& value) {
      if (const int q = colOf_[std::size_t(param)]; q >= 0)
        for (int n = 0; n < n_; ++n) jac[std::size_t(n) * ncols + std::size_t(q)] = value(n);
    });
    return sums::allFinite(jac, n_ * int(ncols));
  }

  // The derivatives of the residuals at theta (envelopes env) by the
  // parameters listed in cols, column by column into the column-major jac
  // (n_ rows). False when any is not finite.
  bool derivativesByColumn(const double* theta, const double* env, const std::vector<int>& cols,
                           Eigen::MatrixXd& jac) const {
    colOf_.assign(std::size_t(parameters()), -1);
    for (std::size_t q = 0; q < cols.size(); ++q) colOf_[std::size_t(cols[q])] = int(q);
    const int np1 = pr_.npow + 1;
    const double* c = theta + ncoef_;
    const auto column = [&](int param) {
      return colOf_[std::size_t(param)] < 0 ? nullptr : jac.col(colOf_[std::size_t(param)]).data();
    };
    brk_.resize(std::size_t(n_));
    // The entries of derivativeColumns, two points a step.
    for (int i = 0; i < pr_.nexp; ++i) {
      const double* e = env + std::size_t(i) * n_;
      std::fill(brk_.begin(), brk_.end(), c[i]);
      for (int h = 0; h < nh_; ++h) {
        const int m = layout_.number(i + 1, 2 * h + 1) - 1;
        sums::addTwoScaled(trigColumn(2 * h), c[m], trigColumn(2 * h + 1), c[m + 1], n_, brk_.data());
      }
      for (int p = 0; p < np1; ++p)
        if (double* out = column(i * np1 + p)) sums::negatedTripleProducts(powers(p), e, brk_.data(), n_, out);
      if (double* out = column(ncoef_ + i))
        Eigen::Map<Eigen::VectorXd>(out, n_) = Eigen::Map<const Eigen::VectorXd>(e, n_);
      for (int h = 0; h < nh_; ++h) {
        const int m = ncoef_ + layout_.number(i + 1, 2 * h + 1) - 1;
        if (double* out = column(m)) sums::productColumn(trigColumn(2 * h), e, n_, out);
        if (double* out = column(m + 1)) sums::productColumn(trigColumn(2 * h + 1), e, n_, out);
      }
    }
    return sums::allFinite(jac.data(), int(jac.size()));
  }

 private:
  // The fitted values less y: the terms over all points in the fit's order,
  // each point's sum as fittedValue adds it. False when any is not finite.
  bool residuals(const double* theta, const double* env, double* resid) const {
    const double* c = theta + ncoef_;
    bool first = true;
    MODEL::forEachTerm(layout_, [&](const MODEL::Term& term) {
      const double constant = c[term.unknown - 1];
      const double* column = env + std::size_t(term.i - 1) * n_;
      // Each point's sum starts from 0, as fittedValue's does.
      if (term.r == 0) {
        sums::scaledColumn(first ? nullptr : resid, column, constant, n_, resid);
      } else {
        if (first) std::fill(resid, resid + n_, 0.0);
        sums::addScaledProduct(trigColumn(term.r - 1), column, constant, n_, resid);  // MODEL::harmonicBasis
      }
      first = false;
    });
    sums::subtract(resid, pr_.y.data(), n_);
    return sums::allFinite(resid, n_);
  }

  // Calls fill(param, value) for every parameter with value(n) its
  // derivative at point n: every entry is a product of its own.
  template <class Fill>
  void derivativeColumns(const double* theta, const double* envelopes, Fill&& fill) const {
    const int nexp = pr_.nexp, np1 = pr_.npow + 1;
    const double* c = theta + ncoef_;
    brk_.resize(std::size_t(n_));
    for (int i = 0; i < nexp; ++i) {
      const double* env = envelopes + std::size_t(i) * n_;
      // The component's amplitude times its seasonal factor.
      std::fill(brk_.begin(), brk_.end(), c[i]);
      for (int h = 0; h < nh_; ++h) {
        const int m = layout_.number(i + 1, 2 * h + 1) - 1;  // the cosine's; the sine's follows
        const double *cs = trigColumn(2 * h), *sn = trigColumn(2 * h + 1);
        for (int n = 0; n < n_; ++n) brk_[std::size_t(n)] += c[m] * cs[n] + c[m + 1] * sn[n];
      }
      for (int p = 0; p < np1; ++p)
        fill(i * np1 + p, [&](int n) { return -power(n, p) * env[n] * brk_[std::size_t(n)]; });
      fill(ncoef_ + i, [&](int n) { return env[n]; });
      for (int h = 0; h < nh_; ++h) {
        const int m = ncoef_ + layout_.number(i + 1, 2 * h + 1) - 1;
        const double *cs = trigColumn(2 * h), *sn = trigColumn(2 * h + 1);
        fill(m, [&](int n) { return cs[n] * env[n]; });
        fill(m + 1, [&](int n) { return sn[n] * env[n]; });
      }
    }
  }

  const RefineProblem& pr_;
  MODEL::UnknownLayout layout_;
  int ncoef_, nh_, n_;
  std::vector<double> trigColumns_;  // per harmonic cos, sin (h outer), then per point
  const double* trig_ = nullptr;     // those or the problem's table, laid out alike
  std::unique_ptr<double[]> tpow_;   // t, t^2, t^3 (outer), then per point
  // Work areas of the evaluation, sized at the first; a model serves one
  // thread.
  mutable std::vector<double> envWork_, brk_;
  mutable std::vector<int> colOf_;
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
// coefficients alone, the free linear unknowns solved for each of them by the
// normal equations, or by QR with column pivoting where those are badly
// conditioned. The derivatives are those of the projected residuals
// (Golub and Pereyra). Every work area is sized once, for the series; the
// fits and derivatives of the iterations allocate nothing.
class Projection {
 public:
  // startEnvelopes, when given, are those of theta's exponent coefficients.
  Projection(const Model& model, const RefineProblem& pr, const std::vector<double>& theta,
             const std::vector<int>& exps, const std::vector<int>& lins, const double* startEnvelopes,
             ProjectionAreas& areas)
      : model_(model),
        pr_(pr),
        exps_(exps),
        lins_(lins),
        coefs_(theta.begin(), theta.begin() + exponentCount(pr)),
        n_(model.points()),
        ne_(int(exps.size())),
        nl_(int(lins.size())),
        phi_(reused(areas.phi, n_, nl_)),
        c_(reused(areas.consts, nl_)),
        f_(reused(areas.residuals, n_)),
        y_(reused(areas.values, n_)),
        work_(reused(areas.work, n_)),
        tf_(reused(areas.tf, n_)),
        w_(reused(areas.w, nl_)),
        keptC_(reused(areas.keptConsts, nl_)),
        envNow_(reused(areas.envNow, n_ * pr.nexp)),
        envKept_(reused(areas.envKept, n_ * pr.nexp)),
        part_(reused(areas.part, n_, pr.nexp)),
        J_(reused(areas.jacobian, n_, ne_)),
        gram_(reused(areas.gram, nl_, nl_)),
        gramInverse_(reused(areas.gramInverse, nl_, nl_)),
        factor_(reused(areas.factor, nl_, nl_)),
        factorInverse_(reused(areas.factorInverse, nl_, nl_)),
        scale_(reused(areas.scale, nl_)),
        rhs_(reused(areas.rhs, nl_)),
        areas_(areas) {
    const int ncoef = exponentCount(pr);
    const MODEL::UnknownLayout layout = unknownLayout(pr);
    owner_.reserve(lins.size());
    trig_.reserve(lins.size());
    for (int m : lins) {
      const int u = m - ncoef + 1, i = layout.owner(u);
      owner_.push_back(i - 1);
      // The unknown's basis within its component: 0 the envelope, 2h + 1 and
      // 2h + 2 the cosine and sine of harmonic h.
      int r = 0;
      while (layout.number(i, r) != u) ++r;
      trig_.push_back(r - 1);
    }
    for (int k = 0; k < n_; ++k) y_(k) = pr.y[std::size_t(k)];
    keptCoefs_ = coefs_;
    keptEnv_ = startEnvelopes;
    inBasis_.assign(std::size_t(pr.nexp), 0);
    for (int i : owner_) inBasis_[std::size_t(i)] = 1;
    columnsOf_.resize(std::size_t(pr.nexp));
    for (int i = 0; i < pr.nexp; ++i)
      columnsOf_[std::size_t(i)].reserve(std::size_t(std::count(owner_.begin(), owner_.end(), i)));
    inverseCols_.reserve(std::size_t(nl_));
    cols_.reserve(std::size_t(nl_));
    for (int l = 0; l < nl_; ++l) {
      inverseCols_.push_back(gramInverse_.col(l).data());
      cols_.push_back(phi_.col(l).data());
      columnsOf_[std::size_t(owner_[std::size_t(l)])].push_back(l);
    }
    products_.resize(std::size_t(nl_));
    ownCols_.resize(std::size_t(nl_));
    for (int h : trig_)
      if (h >= 0) trigFinite_ = trigFinite_ && sums::allFinite(model.trigColumn(h), n_);
  }

  // The areas go back for the next series (their columns' pointers with them).
  ~Projection() {
    areas_.phi = std::move(phi_);
    areas_.consts = std::move(c_);
    areas_.residuals = std::move(f_);
    areas_.values = std::move(y_);
    areas_.work = std::move(work_);
    areas_.tf = std::move(tf_);
    areas_.w = std::move(w_);
    areas_.keptConsts = std::move(keptC_);
    areas_.envNow = std::move(envNow_);
    areas_.envKept = std::move(envKept_);
    areas_.part = std::move(part_);
    areas_.jacobian = std::move(J_);
    areas_.gram = std::move(gram_);
    areas_.gramInverse = std::move(gramInverse_);
    areas_.factor = std::move(factor_);
    areas_.factorInverse = std::move(factorInverse_);
    areas_.scale = std::move(scale_);
    areas_.rhs = std::move(rhs_);
  }
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;

  // The linear fit for the free exponent coefficients a: the free linear
  // unknowns, the residuals and their sum. False when not finite.
  bool fit(const double* a) {
    for (int q = 0; q < ne_; ++q) coefs_[std::size_t(exps_[std::size_t(q)])] = a[q];
    // The envelopes of the kept coefficients serve again where a is theirs.
    if (keptEnv_ && sameBits(coefs_.data(), keptCoefs_.data(), int(coefs_.size()))) {
      env_ = keptEnv_;
    } else {
      model_.envelopes(coefs_.data(), envNow_.data());
      env_ = envNow_.data();
    }
    // A finite cosine or sine times a finite envelope is finite.
    if (!trigFinite_) return false;
    for (int i = 0; i < pr_.nexp; ++i)
      if (inBasis_[std::size_t(i)] && !sums::allFinite(envelope(i), n_)) return false;
    // Column by column: each basis value is a product of its own.
    for (int l = 0; l < nl_; ++l) {
      const int h = trig_[std::size_t(l)];
      const double* env = envelope(owner_[std::size_t(l)]);
      double* col = phi_.col(l).data();
      if (h < 0) {
        phi_.col(l) = Eigen::Map<const Eigen::VectorXd>(env, n_);
      } else {
        sums::productColumn(model_.trigColumn(h), env, n_, col);  // MODEL::harmonicBasis
      }
    }
    if (nl_ == 0) {  // every component dropped: nothing to solve for
      f_ = -y_;
      ssq_ = f_.squaredNorm();
      return true;
    }
    normal_ = byNormalEquations_ && normalFit();
    if (normal_) return c_.allFinite() && std::isfinite(ssq_);
    qr_.compute(phi_);
    rank_ = int(qr_.rank());
    // c = P [R^-1 (Q^T y) top; 0], f = -(y - Q1 Q1^T y).
    work_ = y_;
    work_.applyOnTheLeft(qr_.householderQ().setLength(rank_).adjoint());
    c_.setZero();
    w_.head(rank_) = work_.head(rank_);
    qr_.matrixQR().topLeftCorner(rank_, rank_).triangularView<Eigen::Upper>().solveInPlace(w_.head(rank_));
    for (int l = 0; l < rank_; ++l) c_(qr_.colsPermutation().indices()(l)) = w_(l);
    work_.head(rank_).setZero();
    work_.applyOnTheLeft(qr_.householderQ().setLength(rank_));
    f_ = -work_;
    ssq_ = f_.squaredNorm();
    return c_.allFinite() && std::isfinite(ssq_);
  }

  // The derivatives of the projected residuals at the last fit into J_.
  bool derivatives() {
    if (nl_ == 0) {
      J_.setZero();
      return true;
    }
    // Each component's part of the fit: dPhi/da_k c is -t^(p+1) times it,
    // summed from 0 over the component's columns in their order.
    for (int i = 0; i < pr_.nexp; ++i) {
      double* part = part_.col(i).data();
      bool first = true;
      for (int l : columnsOf_[std::size_t(i)]) {
        const double* col = cols_[std::size_t(l)];
        const double cl = c_(l);
        sums::scaledColumn(first ? nullptr : part, col, cl, n_, part);
        first = false;
      }
      if (first) part_.col(i).setZero();
    }
    if (normal_) return normalDerivatives();
    // With Phi P = Q R (rank rk), the derivative of f is
    // P_perp Dk c - (Phi^+)^T Dk^T f = Q [-R^-T (P^T Dk^T f); (Q^T Dk c) below rk].
    const auto R = qr_.matrixQR().topLeftCorner(rank_, rank_).triangularView<Eigen::Upper>();
    const auto& perm = qr_.colsPermutation().indices();
    const int np1 = pr_.npow + 1;
    for (int q = 0; q < ne_; ++q) {
      const int m = exps_[std::size_t(q)], comp = m / np1, p = m % np1;
      for (int k = 0; k < n_; ++k) tf_(k) = -model_.power(k, p) * f_(k);
      for (int l = 0; l < rank_; ++l) {
        const int col = perm(l);
        w_(l) = owner_[std::size_t(col)] == comp ? phi_.col(col).dot(tf_) : 0.0;
      }
      for (int k = 0; k < n_; ++k) work_(k) = -model_.power(k, p) * part_(k, comp);
      work_.applyOnTheLeft(qr_.householderQ().setLength(rank_).adjoint());
      R.transpose().solveInPlace(w_.head(rank_));
      work_.head(rank_) = -w_.head(rank_);
      work_.applyOnTheLeft(qr_.householderQ().setLength(rank_));
      J_.col(q) = work_;
    }
    return J_.allFinite();
  }

  // Holds the linear unknowns of the last fit for placeKept: the fit that
  // the iterations accept need not be done again at their end.
  // So are the envelopes of the last fit.
  void keep() {
    keptC_ = c_;
    keptCoefs_ = coefs_;
    if (env_ == envNow_.data()) {
      envNow_.swap(envKept_);  // env_ now points into envKept_
      keptEnv_ = envKept_.data();
    } else {
      keptEnv_ = env_;
    }
  }

  // The envelopes of the fit kept last, per component, into out; start
  // holds the caller's of the start coefficients.
  void takeKeptEnvelopes(const Eigen::VectorXd& start, Eigen::VectorXd& out) {
    if (keptEnv_ == envKept_.data())
      out.swap(envKept_);
    else
      out = start;
    keptEnv_ = nullptr;
  }

  // The fit for a by the QR alone, and kept: where a is the same to the
  // last digit as the QR alone would have left it, so are the linear
  // unknowns, for what later judges them by their last digits. False when
  // not finite.
  bool keepQrFit(const double* a) {
    byNormalEquations_ = false;
    const bool fitted = fit(a);
    byNormalEquations_ = true;
    if (fitted) keep();
    return fitted;
  }

  double ssq() const { return ssq_; }
  const Eigen::VectorXd& residuals() const { return f_; }
  const Eigen::MatrixXd& jacobian() const { return J_; }

  // The full parameter vector of the last fit: theta with the free exponent
  // coefficients and the free linear unknowns in their places.
  void place(std::vector<double>& theta) const {
    for (int q = 0; q < ne_; ++q)
      theta[std::size_t(exps_[std::size_t(q)])] = coefs_[std::size_t(exps_[std::size_t(q)])];
    for (int l = 0; l < nl_; ++l) theta[std::size_t(lins_[std::size_t(l)])] = c_(l);
  }

  // theta with the free exponent coefficients a and the linear unknowns
  // held by keep() at a fit for a.
  void placeKept(const double* a, std::vector<double>& theta) const {
    for (int q = 0; q < ne_; ++q) theta[std::size_t(exps_[std::size_t(q)])] = a[q];
    for (int l = 0; l < nl_; ++l) theta[std::size_t(lins_[std::size_t(l)])] = keptC_(l);
  }

 private:
  const double* envelope(int i) const { return env_ + std::size_t(i) * n_; }

  // The linear fit of phi_ by its normal equations, when their condition
  // leaves the unknowns as accurate as the QR would (one step of iterative
  // refinement mends the rest): a few passes over the points instead of a
  // Householder reflection per unknown. False, with nothing set, otherwise.
  bool normalFit() {
    // A column's products with itself and those after it in one pass.
    for (int j = 0; j < nl_; ++j) {
      sums::dots(cols_[std::size_t(j)], cols_.data() + j, nl_ - j, n_, products_.data());
      for (int i = j; i < nl_; ++i) gram_(j, i) = gram_(i, j) = products_[std::size_t(i - j)];
    }
    for (int l = 0; l < nl_; ++l) {
      const double d = gram_(l, l);
      if (!(d > 0) || !std::isfinite(d)) return false;
      scale_(l) = 1 / std::sqrt(d);
    }
    for (int j = 0; j < nl_; ++j)
      for (int i = 0; i < nl_; ++i) gram_(i, j) *= scale_(i) * scale_(j);
    if (!invertPositiveDefinite(gram_, factor_, factorInverse_, gramInverse_) ||
        !(conditionOf(gram_, gramInverse_) <= MAX_NORMAL_CONDITION))
      return false;
    // c = S Gs^-1 S Phi^T y, then once more for the residual of that.
    sums::transposedProduct(cols_.data(), nl_, y_.data(), n_, rhs_.data());
    solveScaled(rhs_, c_);
    sums::residualsAndProduct(cols_.data(), c_.data(), nl_, y_.data(), n_, f_.data(), rhs_.data());
    solveScaled(rhs_, w_);
    c_ -= w_.head(nl_);
    sums::residuals(cols_.data(), c_.data(), nl_, y_.data(), n_, f_.data());
    ssq_ = sums::squares(f_.data(), n_);
    rank_ = nl_;
    return true;
  }

  // x = G^-1 b for the unscaled normal matrix G of the last normalFit; b is
  // used up.
  void solveScaled(Eigen::VectorXd& b, Eigen::VectorXd& x) const {
    b.array() *= scale_.array();
    sums::product(inverseCols_.data(), b.data(), nl_, nl_, x.data());  // x = Gs^-1 b
    x.head(nl_).array() *= scale_.array();
  }

  // The derivatives of the projected residuals by the normal equations:
  // with v = Dk c and w = Dk^T f, column k is P_perp v - (Phi^+)^T w
  // = v - Phi G^-1 (Phi^T v + w).
  bool normalDerivatives() {
    const int np1 = pr_.npow + 1;
    for (int q = 0; q < ne_; ++q) {
      const int m = exps_[std::size_t(q)], comp = m / np1, p = m % np1;
      const double *power = model_.powers(p), *part = part_.col(comp).data(), *f = f_.data();
      double *work = work_.data(), *tf = tf_.data();
      sums::negatedProducts(power, part, f, n_, work, tf);
      sums::transposedProduct(cols_.data(), nl_, work_.data(), n_, rhs_.data());
      const std::vector<int>& own = columnsOf_[std::size_t(comp)];
      for (std::size_t x = 0; x < own.size(); ++x) ownCols_[x] = cols_[std::size_t(own[x])];
      sums::dots(tf_.data(), ownCols_.data(), int(own.size()), n_, products_.data());
      for (std::size_t x = 0; x < own.size(); ++x) rhs_(own[x]) += products_[x];
      solveScaled(rhs_, w_);
      sums::subtractProduct(cols_.data(), w_.data(), nl_, work_.data(), n_, J_.col(q).data());
    }
    return sums::allFinite(J_.data(), n_ * ne_);
  }

  const Model& model_;
  const RefineProblem& pr_;
  const std::vector<int>& exps_;
  const std::vector<int>& lins_;
  std::vector<double> coefs_;      // all exponent coefficients, the free ones as last fitted
  std::vector<int> owner_, trig_;  // per free linear unknown: component, cos/sin index or -1
  int n_, ne_, nl_, rank_ = 0;
  double ssq_ = 0;
  Eigen::MatrixXd phi_;                             // the free unknowns' basis functions at the points
  Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr_;  // sized at its first use, when the normal equations fail
  Eigen::VectorXd c_, f_, y_, work_, tf_, w_, keptC_;
  // Per component the envelope at the points: those of the last fit (env_),
  // computed into envNow_ or found kept, and those of the kept fit
  // (keptEnv_, of keptCoefs_), in envKept_ or given by the caller.
  Eigen::VectorXd envNow_, envKept_;
  std::vector<double> keptCoefs_;
  const double* env_ = nullptr;
  const double* keptEnv_ = nullptr;
  Eigen::MatrixXd part_, J_;
  // The normal equations of the last fit, their columns scaled to a unit
  // diagonal, when they were well conditioned enough to be used (normal_).
  bool byNormalEquations_ = true, normal_ = false;
  bool trigFinite_ = true;                     // the cosines and sines of the free unknowns' bases
  std::vector<char> inBasis_;                  // per component: one of the free unknowns is its
  std::vector<const double*> cols_, ownCols_;  // the columns of phi_; some of them
  std::vector<const double*> inverseCols_;     // the columns of gramInverse_
  std::vector<std::vector<int>> columnsOf_;    // per component, its columns of phi_
  std::vector<double> products_;               // sums of one pass over the points
  Eigen::MatrixXd gram_, gramInverse_, factor_, factorInverse_;
  Eigen::VectorXd scale_, rhs_;
  ProjectionAreas& areas_;  // where the areas above came from and go back to

  // An area of the last series, sized for this one: it allocates only where
  // the size differs.
  static Eigen::MatrixXd reused(Eigen::MatrixXd& area, int rows, int cols) {
    Eigen::MatrixXd m = std::move(area);
    m.resize(rows, cols);
    return m;
  }
  static Eigen::VectorXd reused(Eigen::VectorXd& area, int size) {
    Eigen::VectorXd v = std::move(area);
    v.resize(size);
    return v;
  }
};

// The projection of `Projection` as a Ceres cost, for the trust-region solve.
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
void standardErrors(const Model& model, const std::vector<double>& theta, const double* envelopes,
                    const std::vector<int>& free, double ssq, RefineResult& res) {
  const int n = model.points(), p = int(free.size()), np = model.parameters();
  if (p == 0) return;
  if (n <= p) {
    res.notes.push_back("no degrees of freedom left: standard errors nan");
    return;
  }
  // The residuals at theta are finite: the refinement evaluated them.
  std::vector<double> own;
  if (!envelopes) {
    own.resize(std::size_t(n) * std::size_t(model.exponentials()));
    model.envelopes(theta.data(), own.data());
    envelopes = own.data();
  }
  Eigen::MatrixXd Js(n, p);
  if (!model.derivativesByColumn(theta.data(), envelopes, free, Js)) {
    res.notes.push_back("NaN or overflow in the derivatives: standard errors nan");
    return;
  }
  Eigen::VectorXd scale(p);
  for (int q = 0; q < p; ++q) {
    const double norm = std::sqrt(sums::squaresInOrder(Js.col(q).data(), n));
    scale(q) = norm > 0 ? 1 / norm : 0;
    Js.col(q) *= scale(q);
  }
  const double s2 = ssq / (n - p);
  const int ncoef = np - int(res.consts.size());
  const auto setErrors = [&] {
    for (int q = 0; q < p; ++q) {
      const int m = free[std::size_t(q)];
      const double se = std::sqrt(res.covariance[std::size_t(m) * np + m]);
      if (m < ncoef)
        res.coefErr[std::size_t(m)] = se;
      else
        res.constErr[std::size_t(m - ncoef)] = se;
    }
  };
  if ((scale.array() > 0).all()) {
    // Well conditioned (the usual case), (Js^T Js)^-1 comes from the normal
    // equations as accurately as from the QR, for far less.
    Eigen::MatrixXd gram(p, p);
    std::vector<const double*> cols;
    for (int q = 0; q < p; ++q) cols.push_back(Js.col(q).data());
    std::vector<double> products(static_cast<std::size_t>(p));
    for (int b = 0; b < p; ++b) {
      sums::dots(cols[std::size_t(b)], cols.data() + b, p - b, n, products.data());
      for (int a = b; a < p; ++a) gram(b, a) = gram(a, b) = products[std::size_t(a - b)];
    }
    Eigen::MatrixXd factor(p, p), work(p, p), inverse(p, p);
    if (invertPositiveDefinite(gram, factor, work, inverse)) {
      if (conditionOf(gram, inverse) <= MAX_NORMAL_CONDITION) {
        for (int a = 0; a < p; ++a)
          for (int b = 0; b < p; ++b)
            res.covariance[std::size_t(free[std::size_t(a)]) * np + free[std::size_t(b)]] =
                s2 * inverse(a, b) * scale(a) * scale(b);
        setErrors();
        return;
      }
    }
  }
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
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) {
      const int qa = perm(a), qb = perm(b);
      const double v = s2 * inner(a, b) * scale(qa) * scale(qb);
      res.covariance[std::size_t(free[std::size_t(qa)]) * np + free[std::size_t(qb)]] = v;
    }
  setErrors();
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
  if (!sums::allFinite(pr.t.data(), n) || !sums::allFinite(pr.y.data(), n)) return "NaN or overflow in the data";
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

using Small = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, MAXCOEF, MAXCOEF>;
using SmallVec = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, MAXCOEF, 1>;

// The step s that minimizes g.s + s.M.s / 2 with l <= s <= u (l <= 0 <= u,
// M positive definite), by active sets: coefficients on a range end are held
// there while the quadratic falls outward of it; a step that meets an end
// stops there and holds that coefficient.
SmallVec boxedStep(const Small& M, const SmallVec& g, const SmallVec& l, const SmallVec& u) {
  const int ne = int(g.size());
  SmallVec s = SmallVec::Zero(ne), r(ne), p(ne), rhs(ne);
  std::array<char, MAXCOEF> held{};  // 0 free, -1 on l, +1 on u
  for (int q = 0; q < ne; ++q) held[std::size_t(q)] = (l(q) == 0 && g(q) > 0) ? -1 : (u(q) == 0 && g(q) < 0) ? 1 : 0;
  std::array<int, MAXCOEF> index{};
  Small sub(ne, ne);
  for (int round = 0; round < 4 * ne + 8; ++round) {
    int nf = 0;
    for (int q = 0; q < ne; ++q)
      if (!held[std::size_t(q)]) index[std::size_t(nf++)] = q;
    r.noalias() = g + M * s;
    p.setZero();
    if (nf > 0) {
      sub.resize(nf, nf);
      rhs.resize(nf);
      for (int x = 0; x < nf; ++x) {
        rhs(x) = -r(index[std::size_t(x)]);
        for (int y = 0; y < nf; ++y) sub(x, y) = M(index[std::size_t(x)], index[std::size_t(y)]);
      }
      const SmallVec pf = sub.ldlt().solve(rhs);
      for (int x = 0; x < nf; ++x) p(index[std::size_t(x)]) = pf(x);
    }
    double reach = 1;
    int blocking = -1;
    for (int q = 0; q < ne; ++q) {
      if (p(q) > 0 && s(q) + p(q) > u(q) && (u(q) - s(q)) / p(q) < reach) {
        reach = (u(q) - s(q)) / p(q);
        blocking = q;
      } else if (p(q) < 0 && s(q) + p(q) < l(q) && (l(q) - s(q)) / p(q) < reach) {
        reach = (l(q) - s(q)) / p(q);
        blocking = q;
      }
    }
    s += std::max(reach, 0.0) * p;
    s = s.cwiseMax(l).cwiseMin(u);
    if (blocking >= 0) {
      s(blocking) = p(blocking) > 0 ? u(blocking) : l(blocking);
      held[std::size_t(blocking)] = p(blocking) > 0 ? 1 : -1;
      continue;
    }
    // The minimum on this face; let go the held coefficient whose side the
    // quadratic falls to most steeply, if any.
    r.noalias() = g + M * s;
    int release = -1;
    double steepest = 0;
    for (int q = 0; q < ne; ++q) {
      const double inward = held[std::size_t(q)] < 0 ? -r(q) : held[std::size_t(q)] > 0 ? r(q) : 0;
      if (inward > steepest) {
        steepest = inward;
        release = q;
      }
    }
    if (release < 0) break;
    held[std::size_t(release)] = 0;
  }
  return s;
}

// The exponent coefficients `exps` by variable projection, inside their
// ranges, the linear unknowns `lins` solved for them; `refined` holds the
// start and receives the result. Levenberg-Marquardt steps on the projected
// residuals, each the minimum of the damped quadratic model inside the
// ranges. It ends when a step moves the coefficients by less than 1e-12 of
// their size, when a step too small to show above the rounding of the sum
// fails to lower it, or when the linearization expects no fall beyond that
// rounding (LAST_DECREASE, ROUNDING_FALL). The linear unknowns of the result
// are those of the QR where its exponent coefficients stay at the start or
// end on a bound. startEnvelopes are those of the start; the result's go to
// envelopes. False when NaN or overflow stopped it.
bool projectExponents(const Model& model, const RefineProblem& pr, const std::vector<int>& exps,
                      const std::vector<int>& lins, const Eigen::VectorXd& startEnvelopes, std::vector<double>& refined,
                      Eigen::VectorXd& envelopes, ProjectionAreas& areas) {
  const int ne = int(exps.size());
  Projection proj(model, pr, refined, exps, lins, startEnvelopes.data(), areas);

  SmallVec a(ne), lo(ne), hi(ne), trial(ne), step(ne), g(ne);
  for (int q = 0; q < ne; ++q) {
    const std::size_t m = std::size_t(exps[std::size_t(q)]);
    a(q) = refined[m];
    lo(q) = pr.lo[m];
    hi(q) = pr.hi[m];
  }
  if (!proj.fit(a.data())) return false;
  if (ne == 0) {
    proj.place(refined);
    envelopes = startEnvelopes;
    return true;
  }
  const SmallVec start = a;
  Small A(ne, ne), M(ne, ne);
  auto linearize = [&] {
    if (!proj.derivatives()) return false;
    A.noalias() = proj.jacobian().transpose() * proj.jacobian();
    g.noalias() = proj.jacobian().transpose() * proj.residuals();
    return true;
  };
  if (!linearize()) return false;
  proj.keep();
  double ssq = proj.ssq(), mu = 1e-4, acceptedPrediction = 0;
  for (int iteration = 0; iteration < MAX_ITERATIONS; ++iteration) {
    M = A;
    for (int q = 0; q < ne; ++q) M(q, q) += mu * std::max(A(q, q), 1e-300);
    step = boxedStep(M, g, lo - a, hi - a);
    if (!step.allFinite()) return false;
    trial = (a + step).cwiseMax(lo).cwiseMin(hi);
    step = trial - a;
    if (step.norm() <= PARAMETER_TOLERANCE * (a.norm() + PARAMETER_TOLERANCE)) break;
    // A step near the Gauss-Newton one after which the linearization
    // expects no fall beyond rounding, where the falls shrink fast, is the
    // last one tried.
    const double predicted = -(g.dot(step) + 0.5 * step.dot(A * step));
    const double shrink = predicted / acceptedPrediction;
    const bool last =
        mu <= NEAR_GAUSS_NEWTON && shrink <= FAST_CONVERGENCE && predicted * shrink <= LAST_DECREASE * ssq;
    if (proj.fit(trial.data()) && proj.ssq() < ssq) {
      a = trial;
      ssq = proj.ssq();
      proj.keep();
      if (last) break;
      acceptedPrediction = predicted;
      if (!linearize()) return false;
      mu = std::max(mu / 10, MIN_DAMPING);
    } else {
      // A step this small that does not lower the sum meets only its rounding.
      // So does one, near the Gauss-Newton step, whose predicted fall is
      // within the rounding of the sum.
      const bool rounding = mu <= NEAR_GAUSS_NEWTON && predicted <= ROUNDING_FALL * ssq;
      if (last || rounding || step.norm() <= ROUNDING_STEP * a.norm() || mu > 1e16) break;
      mu *= 8;
    }
  }
  // Where the coefficients end where they started or on a range end, they
  // are the same to the last digit whichever way the linear unknowns were
  // solved for, and so are the QR's linear unknowns there.
  bool exact = (a.array() == start.array()).all();
  for (int q = 0; q < ne; ++q) exact = exact || a(q) == lo(q) || a(q) == hi(q);
  if (exact) proj.keepQrFit(a.data());
  proj.placeKept(a.data(), refined);
  proj.takeKeptEnvelopes(startEnvelopes, envelopes);
  return true;
}

// The exponent coefficients `exps` by variable projection with Ceres'
// trust region, inside their ranges, the linear unknowns `lins` solved for
// them; `refined` holds the start and receives the result. Its path through
// a landscape of many valleys differs from the Levenberg-Marquardt one's, and
// each at times ends in the lower valley. A coefficient on a range end where the sum
// falls outward is held there: the grid leaves one on its low end when the
// optimum lies below, and steps that run into a bound cost the solver many
// evaluations. False when NaN or overflow stopped it.
bool trustRegionExponents(const Model& model, const RefineProblem& pr, const std::vector<int>& exps,
                          const std::vector<int>& lins, const ceres::Solver::Options& so,
                          std::vector<double>& refined) {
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
  // Times a power of two, which is ldexp's result to the last bit where
  // the power is a normal number.
  const bool byFactor = std::abs(exponent) <= 500;
  const double factor[3] = {1.0, std::ldexp(1.0, exponent), std::ldexp(1.0, 2 * exponent)};
  for (std::size_t a = 0; a < np; ++a)
    for (std::size_t b = 0; b < np; ++b) {
      const int powers = int(a >= ncoef) + int(b >= ncoef);
      double& v = res.covariance[a * np + b];
      v = byFactor ? v * factor[powers] : std::ldexp(v, powers * exponent);
    }
}

std::string riseNote(double startSsq, double ssq) {
  const double rise = (ssq - startSsq) / startSsq;
  if (rise > ROUNDING_RISE)
    return "refinement diverged (it would raise the ssq by " + num(rise) + " of it): grid result kept";
  // A rise in the last digits: the grid optimum was the optimum.
  return "refinement would raise the ssq by " + num(rise) + " of it: grid result kept";
}

RefineResult refineFit(const RefineProblem& pr, RefineWork* work) {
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
  // The envelopes at the start and at the projection's end, each computed
  // once for every evaluation there.
  Eigen::VectorXd startEnvelopes(n * pr.nexp), endEnvelopes;
  model.envelopes(theta.data(), startEnvelopes.data());
  if (!model.evaluate(theta.data(), r.data(), nullptr, nullptr, startEnvelopes.data()))
    return keepGrid("NaN or overflow in the model at the start", p0);
  const double startSsq = sumSquares(r);

  std::vector<int> exps, lins;
  for (int m : free) (m < ncoef ? exps : lins).push_back(m);
  const ceres::Solver::Options so = solverOptions();
  std::vector<double> refined = theta;
  // The envelopes known for the exponent coefficients of params, or null.
  const auto envelopesOf = [&](const std::vector<double>& params, const std::vector<double>& at,
                               const Eigen::VectorXd& envelopes) {
    return envelopes.size() > 0 && at.size() == params.size() && sameBits(params.data(), at.data(), ncoef)
               ? envelopes.data()
               : nullptr;
  };
  std::vector<double> endCoefs;
  RefineWork ownWork;
  ProjectionAreas& areas = work ? work->projection : ownWork.projection;
  bool reached = projectExponents(model, pr, exps, lins, startEnvelopes, refined, endEnvelopes, areas);
  if (reached) endCoefs = refined;
  reached = reached && boundAmplitudes(model, pr, free, lins, so, refined) &&
            model.evaluate(refined.data(), r.data(), nullptr, nullptr, envelopesOf(refined, endCoefs, endEnvelopes));
  double ssq = reached ? sumSquares(r) : NaN;
  // Exponent polynomials make a landscape of many valleys, where a second
  // path from the same start at times ends lower: the lower end is kept.
  if (pr.npow >= 1) {
    std::vector<double> other = theta;
    if (trustRegionExponents(model, pr, exps, lins, so, other) && boundAmplitudes(model, pr, free, lins, so, other) &&
        model.evaluate(other.data(), r.data(), nullptr, nullptr) && (!reached || sumSquares(r) < ssq)) {
      refined = std::move(other);
      ssq = sumSquares(r);
      reached = true;
    }
  }
  if (!reached) return keepGrid("NaN or overflow on the way", p0);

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
  const double* keptEnvelopes = envelopesOf(kept, endCoefs, endEnvelopes);
  if (!keptEnvelopes) keptEnvelopes = envelopesOf(kept, theta, startEnvelopes);
  standardErrors(model, kept, keptEnvelopes, finalFree, res.ssq, res);
  finishStatistics(pr, int(finalFree.size()), res);
  return res;
}

}  // namespace refine

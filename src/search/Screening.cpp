// The screening of a pass's candidates from the tables of products.
#include "search/Screening.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "search/VectorKernels.h"

namespace PROCS::FAST {

namespace {

constexpr int GRID = 11;  // digits of a coefficient in one pass
constexpr int ROW = 12;   // a row of the envelope tables: the digits and a zero

// Tables of products beyond this size do not pay for themselves.
constexpr std::size_t MAX_TABLE_BYTES = std::size_t{16} << 20;

// Both the screened and the exact sums carry rounding of at most a few
// thousand additions of each magnitude (some 1e-12 of the largest of yy,
// c'b and c'Ac); the margin allows a hundred times that.
constexpr double MARGIN = 1e-10;
// A pivot of the Cholesky factor below this share of its diagonal entry is
// a system too close to singular for the margin: the exact fit decides.
constexpr double PIVOT_SHARE = 1e-8;
// An amplitude whose column explains less than this share of the values'
// size may have the other sign in the exact fit, and the amplitude rule then
// treats the two fits differently.
constexpr double AMPLITUDE_SHARE = 1e-6;

int roundUp4(int n) { return (n + 3) / 4 * 4; }

}  // namespace

bool Screening::worthwhile(int nexp, int nb, int ndata) {
  const std::size_t nq = static_cast<std::size_t>(nb) * (nb + 1) / 2;
  const std::size_t pairs = static_cast<std::size_t>(nexp) * (nexp - 1) / 2;
  const std::size_t entries = (nq + 4) * static_cast<std::size_t>(ndata) + pairs * GRID * GRID * (nq + 4);
  return entries * sizeof(double) <= MAX_TABLE_BYTES;
}

void Screening::takeSeries(int nexp, int nb, int ndata, const double* trig, int ldTrig, const double* t,
                           const double* y) {
  nexp_ = nexp;
  nb_ = nb;
  nbp_ = roundUp4(nb);
  nq_ = nb * (nb + 1) / 2;
  nqp_ = roundUp4(nq_);
  nd_ = ndata;
  t_.assign(t, t + ndata);
  pair_.assign(static_cast<std::size_t>(nb) * nb, 0);
  for (int r = 0, q = 0; r < nb; ++r)
    for (int s = r; s < nb; ++s, ++q) pair_[r * nb + s] = pair_[s * nb + r] = q;
  gram_.assign(static_cast<std::size_t>(ndata) * nqp_, 0.0);
  yTrig_.assign(static_cast<std::size_t>(ndata) * nbp_, 0.0);
  yy_ = 0;
  for (int n = 0; n < ndata; ++n) {
    const double* tr = trig + static_cast<std::size_t>(n) * ldTrig;
    auto factor = [&](int r) { return r == 0 ? 1.0 : tr[r]; };
    double* g = &gram_[static_cast<std::size_t>(n) * nqp_];
    for (int r = 0; r < nb; ++r)
      for (int s = r; s < nb; ++s) g[pair_[r * nb + s]] = factor(r) * factor(s);
    double* yt = &yTrig_[static_cast<std::size_t>(n) * nbp_];
    for (int r = 0; r < nb; ++r) yt[r] = y[n] * factor(r);
    yy_ += y[n] * y[n];
  }
  const std::size_t nunk = static_cast<std::size_t>(nexp) * nb;
  a_.assign(nunk * nunk, 0.0);
  l_.assign(nunk * nunk, 0.0);
  b_.assign(nunk, 0.0);
  c_.assign(nunk, 0.0);
}

// Each envelope from the one of the digit below times the envelope of one
// step, where that stays a normal number; else as the fit takes it.
void Screening::envelopes(const double* values, const double* steps) {
  env_.assign(static_cast<std::size_t>(nexp_) * nd_ * ROW, 0.0);
  env2_.assign(env_.size(), 0.0);
  for (int i = 0; i < nexp_; ++i) {
    const double* v = values + static_cast<std::size_t>(i) * GRID;
    for (int n = 0; n < nd_; ++n) {
      const double t = t_[n];
      double* e = &env_[(static_cast<std::size_t>(i) * nd_ + n) * ROW];
      double* e2 = &env2_[(static_cast<std::size_t>(i) * nd_ + n) * ROW];
      const double factor = std::exp(-(steps[i] * t));
      double x = std::exp(-(v[0] * t));
      e[0] = x;
      for (int d = 1; d < GRID; ++d) {
        x *= factor;
        if (!(x >= DBL_MIN && x <= DBL_MAX)) x = std::exp(-(v[d] * t));
        e[d] = x;
      }
      for (int d = 0; d < GRID; ++d) e2[d] = e[d] * e[d];
    }
  }
}

void Screening::screen(const double* values, const double* steps, bool amplitudeRule, std::vector<ScreenedSum>& out) {
  envelopes(values, steps);
  const std::size_t block = static_cast<std::size_t>(GRID) * nqp_;
  diag_.assign(static_cast<std::size_t>(nexp_) * block, 0.0);
  rhs_.assign(static_cast<std::size_t>(nexp_) * GRID * nbp_, 0.0);
  const std::size_t table = static_cast<std::size_t>(nd_) * ROW;
  for (int i = 0; i < nexp_; ++i) {
    productSums(&env2_[i * table], ROW, GRID, gram_.data(), nqp_, nq_, nd_, &diag_[i * block], nqp_, false);
    productSums(&env_[i * table], ROW, GRID, yTrig_.data(), nbp_, nb_, nd_,
                &rhs_[static_cast<std::size_t>(i) * GRID * nbp_], nbp_, false);
  }
  const int npairs = nexp_ * (nexp_ - 1) / 2;
  cross_.assign(static_cast<std::size_t>(npairs) * GRID * block, 0.0);
  both_.assign(table, 0.0);
  for (int i = 0, p = 0; i < nexp_; ++i)
    for (int i2 = i + 1; i2 < nexp_; ++i2, ++p)
      for (int d = 0; d < GRID; ++d) {
        for (int n = 0; n < nd_; ++n) {
          const double ed = env_[i * table + static_cast<std::size_t>(n) * ROW + d];
          const double* e2 = &env_[i2 * table + static_cast<std::size_t>(n) * ROW];
          double* w = &both_[static_cast<std::size_t>(n) * ROW];
          for (int d2 = 0; d2 < GRID; ++d2) w[d2] = ed * e2[d2];
        }
        productSums(both_.data(), ROW, GRID, gram_.data(), nqp_, nq_, nd_,
                    &cross_[(static_cast<std::size_t>(p) * GRID + d) * block], nqp_, false);
      }
  long ntry = 1;
  for (int i = 0; i < nexp_; ++i) ntry *= GRID;
  out.resize(static_cast<std::size_t>(ntry));
  int digit[8] = {};
  for (long n = 0; n < ntry; ++n) {
    long rest = n;
    for (int i = 0; i < nexp_; ++i) {
      digit[i] = static_cast<int>(rest % GRID);
      rest /= GRID;
    }
    out[static_cast<std::size_t>(n)] = candidate(digit, amplitudeRule);
  }
}

// The normal equations of one candidate (unknowns by component, then basis),
// their Cholesky solve, the amplitude rule and the sum as a quadratic form.
ScreenedSum Screening::candidate(const int* digit, bool amplitudeRule) {
  const int nb = nb_, nunk = nexp_ * nb;
  const std::size_t block = static_cast<std::size_t>(GRID) * nqp_;
  double* A = a_.data();
  for (int i = 0, p0 = 0; i < nexp_; p0 += nexp_ - 1 - i, ++i) {
    const double* dg = &diag_[i * block + static_cast<std::size_t>(digit[i]) * nqp_];
    for (int r = 0; r < nb; ++r) {
      for (int s = r; s < nb; ++s) A[(i * nb + r) * nunk + i * nb + s] = dg[pair_[r * nb + s]];
      b_[i * nb + r] = rhs_[(static_cast<std::size_t>(i) * GRID + digit[i]) * nbp_ + r];
    }
    for (int i2 = i + 1; i2 < nexp_; ++i2) {
      const double* cr =
          &cross_[((static_cast<std::size_t>(p0 + i2 - i - 1) * GRID + digit[i]) * GRID + digit[i2]) * nqp_];
      for (int r = 0; r < nb; ++r)
        for (int s = 0; s < nb; ++s) A[(i * nb + r) * nunk + i2 * nb + s] = cr[pair_[r * nb + s]];
    }
  }
  for (int u = 0; u < nunk; ++u)
    for (int v = 0; v < u; ++v) A[u * nunk + v] = A[v * nunk + u];

  ScreenedSum sum;
  double* L = l_.data();
  for (int k = 0; k < nunk; ++k) {
    double d = A[k * nunk + k];
    for (int j = 0; j < k; ++j) d -= L[k * nunk + j] * L[k * nunk + j];
    if (!(d > PIVOT_SHARE * A[k * nunk + k])) {
      sum.unsure = true;
      return sum;
    }
    const double lkk = std::sqrt(d);
    L[k * nunk + k] = lkk;
    for (int m = k + 1; m < nunk; ++m) {
      double x = A[m * nunk + k];
      for (int j = 0; j < k; ++j) x -= L[m * nunk + j] * L[k * nunk + j];
      L[m * nunk + k] = x / lkk;
    }
  }
  double* c = c_.data();
  for (int u = 0; u < nunk; ++u) {
    double x = b_[u];
    for (int j = 0; j < u; ++j) x -= L[u * nunk + j] * c[j];
    c[u] = x / L[u * nunk + u];
  }
  for (int u = nunk - 1; u >= 0; --u) {
    double x = c[u];
    for (int j = u + 1; j < nunk; ++j) x -= L[j * nunk + u] * c[j];
    c[u] = x / L[u * nunk + u];
  }
  const double size = std::sqrt(yy_);
  for (int i = 0; i < nexp_; ++i) {
    const int u = i * nb;
    if (!amplitudeRule) continue;
    if (!(std::fabs(c[u]) * std::sqrt(A[u * nunk + u]) > AMPLITUDE_SHARE * size)) {
      sum.unsure = true;
      return sum;
    }
    if (c[u] < 0)
      for (int r = 0; r < nb; ++r) c[u + r] = 0;
  }
  double cb = 0, cbAbs = 0, cac = 0, cacAbs = 0;
  for (int u = 0; u < nunk; ++u) {
    cb += c[u] * b_[u];
    cbAbs += std::fabs(c[u] * b_[u]);
    double row = 0, rowAbs = 0;
    for (int v = 0; v < nunk; ++v) {
      row += A[u * nunk + v] * c[v];
      rowAbs += std::fabs(A[u * nunk + v] * c[v]);
    }
    cac += c[u] * row;
    cacAbs += std::fabs(c[u]) * rowAbs;
  }
  sum.ssq = yy_ - 2 * cb + cac;
  const double size2 = yy_ + 2 * cbAbs + cacAbs;
  sum.margin = MARGIN * size2;
  sum.unsure = !std::isfinite(sum.ssq) || !std::isfinite(size2);
  return sum;
}

}  // namespace PROCS::FAST

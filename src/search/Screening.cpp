// The screening of a pass's candidates from the tables of products.
#include "search/Screening.h"

#include <cfloat>
#include <cmath>
#include <cstddef>

#include "base/Limits.h"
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

// Pair q of the bases r <= s of a component of nb bases, counted row by row
// of the upper triangle.
constexpr int pairIndex(int r, int s, int nb) { return r * nb - r * (r - 1) / 2 + (s - r); }

// The products of the factors (1 for the envelope, the cosine or sine for a
// harmonic) of every pair of bases at each point, y times each factor, and
// the sum of the squared values. NB: the bases known to the compiler, or 0.
template <int NB>
double fillProducts(int nbRun, int ndata, const double* trig, int ldTrig, const double* y, double* gram, int nqp,
                    double* yTrig, int nbp) {
  const int nb = NB ? NB : nbRun, nq = nb * (nb + 1) / 2;
  double f[LIMITS::MAXUNK];
  f[0] = 1;
  double yy = 0;
  for (int n = 0; n < ndata; ++n, gram += nqp, yTrig += nbp) {
    const double* tr = trig + static_cast<std::size_t>(n) * ldTrig;
    for (int r = 1; r < nb; ++r) f[r] = tr[r];
    for (int r = 0, q = 0; r < nb; ++r)
      for (int s = r; s < nb; ++s) gram[q++] = f[r] * f[s];
    for (int q = nq; q < nqp; ++q) gram[q] = 0;
    const double v = y[n];
    for (int r = 0; r < nb; ++r) yTrig[r] = v * f[r];
    for (int r = nb; r < nbp; ++r) yTrig[r] = 0;
    yy += v * v;
  }
  return yy;
}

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
  // Every entry is written, the padding too: nothing to clear first.
  gram_.resize(static_cast<std::size_t>(ndata) * nqp_);
  yTrig_.resize(static_cast<std::size_t>(ndata) * nbp_);
  if (nb == 5)
    yy_ = fillProducts<5>(nb, ndata, trig, ldTrig, y, gram_.data(), nqp_, yTrig_.data(), nbp_);
  else
    yy_ = fillProducts<0>(nb, ndata, trig, ldTrig, y, gram_.data(), nqp_, yTrig_.data(), nbp_);
  const std::size_t nunk = static_cast<std::size_t>(nexp) * nb;
  a_.assign(nunk * nunk, 0.0);
  roots_.assign(nunk, 0.0);
  inverses_.assign(nunk, 0.0);
  b_.assign(nunk, 0.0);
  c_.assign(nunk, 0.0);
}

// Each envelope from the one of the digit below times the envelope of one
// step, where that stays a normal number; else as the fit takes it.
void Screening::envelopes(const double* values, const double* steps) {
  env_.resize(static_cast<std::size_t>(nexp_) * nd_ * ROW);
  env2_.resize(env_.size());
  for (int i = 0; i < nexp_; ++i) {
    const double* v = values + static_cast<std::size_t>(i) * GRID;
    const double step = steps[i];
    double* e = &env_[static_cast<std::size_t>(i) * nd_ * ROW];
    double* e2 = &env2_[static_cast<std::size_t>(i) * nd_ * ROW];
    for (int n = 0; n < nd_; ++n, e += ROW, e2 += ROW) {
      const double t = t_[n];
      const double factor = std::exp(-(step * t));
      double x = std::exp(-(v[0] * t));
      e[0] = x;
      for (int d = 1; d < GRID; ++d) {
        x *= factor;
        if (!(x >= DBL_MIN && x <= DBL_MAX)) [[unlikely]]
          x = std::exp(-(v[d] * t));
        e[d] = x;
      }
      e[GRID] = 0;
      for (int d = 0; d < ROW; ++d) e2[d] = e[d] * e[d];
    }
  }
}

// The normal equations of one candidate (unknowns by component, then basis;
// the lower triangle), their Cholesky factor in place, the solve, the
// amplitude rule and the sum as yy - 2 c'b + |L'c|^2.
template <int NB, int NEXP>
ScreenedSum Screening::candidate(const int* digit, bool amplitudeRule) {
  // The common shapes with their sizes known to the compiler.
  const int nb = NB ? NB : nb_, nexp = NEXP ? NEXP : nexp_, nunk = nexp * nb;
  const std::size_t block = static_cast<std::size_t>(GRID) * nqp_;
  double* __restrict A = a_.data();
  double* __restrict b = b_.data();
  double* __restrict c = c_.data();
  double* __restrict root = roots_.data();
  double* __restrict w = inverses_.data();  // then L'c
  for (int i = 0, p0 = 0; i < nexp; p0 += nexp - 1 - i, ++i) {
    const double* dg = &diag_[i * block + static_cast<std::size_t>(digit[i]) * nqp_];
    for (int r = 0; r < nb; ++r) {
      double* row = A + (i * nb + r) * nunk + i * nb;
      for (int s = 0; s <= r; ++s) row[s] = dg[pairIndex(s, r, nb)];
      b[i * nb + r] = rhs_[(static_cast<std::size_t>(i) * GRID + digit[i]) * nbp_ + r];
    }
    // The blocks of the components after it, below the diagonal.
    for (int i2 = i + 1; i2 < nexp; ++i2) {
      const double* cr =
          &cross_[((static_cast<std::size_t>(p0 + i2 - i - 1) * GRID + digit[i]) * GRID + digit[i2]) * nqp_];
      for (int r = 0; r < nb; ++r) {
        double* row = A + (i2 * nb + r) * nunk + i * nb;
        for (int s = 0; s < nb; ++s) row[s] = cr[s <= r ? pairIndex(s, r, nb) : pairIndex(r, s, nb)];
      }
    }
  }
  ScreenedSum sum;
  for (int u = 0; u < nunk; ++u) root[u] = std::sqrt(A[u * nunk + u]);
  for (int k = 0; k < nunk; ++k) {
    double* lk = A + k * nunk;
    for (int j = 0; j < k; ++j) {
      const double* lj = A + j * nunk;
      double x = lk[j];
      for (int m = 0; m < j; ++m) x -= lk[m] * lj[m];
      lk[j] = x * w[j];
    }
    const double akk = lk[k];
    double d = akk;
    for (int m = 0; m < k; ++m) d -= lk[m] * lk[m];
    if (!(d > PIVOT_SHARE * akk)) {
      sum.unsure = true;
      return sum;
    }
    lk[k] = std::sqrt(d);
    w[k] = 1 / lk[k];
  }
  for (int u = 0; u < nunk; ++u) {
    const double* lu = A + u * nunk;
    double x = b[u];
    for (int j = 0; j < u; ++j) x -= lu[j] * c[j];
    c[u] = x * w[u];
  }
  for (int u = nunk - 1; u >= 0; --u) {
    double x = c[u];
    for (int j = u + 1; j < nunk; ++j) x -= A[j * nunk + u] * c[j];
    c[u] = x * w[u];
  }
  const double size = std::sqrt(yy_);
  for (int i = 0; i < nexp && amplitudeRule; ++i) {
    const int u = i * nb;
    if (!(std::fabs(c[u]) * root[u] > AMPLITUDE_SHARE * size)) {
      sum.unsure = true;
      return sum;
    }
    if (c[u] < 0)
      for (int r = 0; r < nb; ++r) c[u + r] = 0;
  }
  // |L'c|^2 is c'Ac; |A_uv| <= root_u root_v bounds |c|'|A||c|.
  double cb = 0, cbAbs = 0, spread = 0;
  for (int u = 0; u < nunk; ++u) {
    cb += c[u] * b[u];
    cbAbs += std::fabs(c[u] * b[u]);
    spread += std::fabs(c[u]) * root[u];
    w[u] = 0;
  }
  for (int u = 0; u < nunk; ++u) {
    const double* lu = A + u * nunk;
    for (int j = 0; j <= u; ++j) w[j] += lu[j] * c[u];
  }
  double cac = 0;
  for (int u = 0; u < nunk; ++u) cac += w[u] * w[u];
  sum.ssq = yy_ - 2 * cb + cac;
  const double size2 = yy_ + 2 * cbAbs + spread * spread;
  sum.margin = MARGIN * size2;
  sum.unsure = !std::isfinite(sum.ssq) || !std::isfinite(size2);
  return sum;
}

void Screening::screen(const double* values, const double* steps, bool amplitudeRule, std::vector<ScreenedSum>& out) {
  envelopes(values, steps);
  const std::size_t block = static_cast<std::size_t>(GRID) * nqp_;
  diag_.resize(static_cast<std::size_t>(nexp_) * block);
  rhs_.resize(static_cast<std::size_t>(nexp_) * GRID * nbp_);
  const std::size_t table = static_cast<std::size_t>(nd_) * ROW;
  for (int i = 0; i < nexp_; ++i) {
    productSums(&env2_[i * table], ROW, GRID, gram_.data(), nqp_, nq_, nd_, &diag_[i * block], nqp_, false);
    productSums(&env_[i * table], ROW, GRID, yTrig_.data(), nbp_, nb_, nd_,
                &rhs_[static_cast<std::size_t>(i) * GRID * nbp_], nbp_, false);
  }
  const int npairs = nexp_ * (nexp_ - 1) / 2;
  cross_.resize(static_cast<std::size_t>(npairs) * GRID * block);
  both_.resize(table);
  for (int i = 0, p = 0; i < nexp_; ++i)
    for (int i2 = i + 1; i2 < nexp_; ++i2, ++p)
      for (int d = 0; d < GRID; ++d) {
        for (int n = 0; n < nd_; ++n) {
          const double ed = env_[i * table + static_cast<std::size_t>(n) * ROW + d];
          const double* e2 = &env_[i2 * table + static_cast<std::size_t>(n) * ROW];
          double* w = &both_[static_cast<std::size_t>(n) * ROW];
          for (int d2 = 0; d2 < GRID; ++d2) w[d2] = ed * e2[d2];
          w[GRID] = 0;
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
    ScreenedSum& sum = out[static_cast<std::size_t>(n)];
    if (nb_ == 5 && nexp_ == 1)
      sum = candidate<5, 1>(digit, amplitudeRule);
    else if (nb_ == 5 && nexp_ == 2)
      sum = candidate<5, 2>(digit, amplitudeRule);
    else if (nb_ == 5 && nexp_ == 3)
      sum = candidate<5, 3>(digit, amplitudeRule);
    else
      sum = candidate<0, 0>(digit, amplitudeRule);
  }
}

}  // namespace PROCS::FAST

// The screening of a pass's candidates from the tables of products.
#include "search/Screening.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/Limits.h"
#include "search/VectorKernels.h"
#include "search/VectorLanes.h"

namespace PROCS::FAST {

namespace {

constexpr int GRID = 11;  // digits of a coefficient in one pass
constexpr int ROW = 12;   // a row of the envelope tables: the digits and a zero
constexpr int LANES = 4;  // candidates screened side by side, one in each lane of a vector

// Tables of products beyond this size do not pay for themselves, nor
// candidates of more unknowns, which the exact pass shares out over threads.
constexpr std::size_t MAX_TABLE_BYTES = std::size_t{16} << 20;
constexpr int MAX_UNKNOWNS = 64;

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
// the sum of the squared values; the products of pairs only WITH_GRAM. NB:
// the bases known to the compiler, or 0.
template <int NB, bool WITH_GRAM>
double fillProducts(int nbRun, int ndata, const double* trig, int ldTrig, const double* y, double* gram, int nqp,
                    double* yTrig, int nbp) {
  const int nb = NB ? NB : nbRun, nq = nb * (nb + 1) / 2;
  if constexpr (NB != 0) nbp = (NB + 3) / 4 * 4;
  double f[LIMITS::MAXUNK];
  f[0] = 1;
  double yy = 0;
  for (int n = 0; n < ndata; ++n, yTrig += nbp) {
    const double* tr = trig + static_cast<std::size_t>(n) * ldTrig;
    for (int r = 1; r < nb; ++r) f[r] = tr[r];
    if constexpr (WITH_GRAM) {
      for (int r = 0, q = 0; r < nb; ++r)
        for (int s = r; s < nb; ++s) gram[q++] = f[r] * f[s];
      for (int q = nq; q < nqp; ++q) gram[q] = 0;
      gram += nqp;
    }
    const double v = y[n];
    for (int r = 0; r < nb; ++r) yTrig[r] = v * f[r];
    for (int r = nb; r < nbp; ++r) yTrig[r] = 0;
    yy += v * v;
  }
  return yy;
}

}  // namespace

bool Screening::worthwhile(int nexp, int nb, int ndata) {
  if (nexp * nb > MAX_UNKNOWNS) return false;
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
  // The series of a batch mostly share their times, and so the products of
  // the factors: those of the last series stay where the factors are the same.
  const std::size_t trigSize = static_cast<std::size_t>(ndata) * ldTrig;
  const bool sameFactors = nb == gramNb_ && ldTrig == gramLd_ && trigSize == gramTrig_.size() &&
                           (trigSize == 0 || std::memcmp(trig, gramTrig_.data(), trigSize * sizeof(double)) == 0);
  // Every entry is written, the padding too: nothing to clear first.
  yTrig_.resize(static_cast<std::size_t>(ndata) * nbp_);
  if (sameFactors) {
    if (nb == 5)
      yy_ = fillProducts<5, false>(nb, ndata, trig, ldTrig, y, nullptr, nqp_, yTrig_.data(), nbp_);
    else
      yy_ = fillProducts<0, false>(nb, ndata, trig, ldTrig, y, nullptr, nqp_, yTrig_.data(), nbp_);
  } else {
    gramNb_ = gramLd_ = -1;
    gramTrig_.assign(trig, trig + trigSize);
    gram_.resize(static_cast<std::size_t>(ndata) * nqp_);
    if (nb == 5)
      yy_ = fillProducts<5, true>(nb, ndata, trig, ldTrig, y, gram_.data(), nqp_, yTrig_.data(), nbp_);
    else
      yy_ = fillProducts<0, true>(nb, ndata, trig, ldTrig, y, gram_.data(), nqp_, yTrig_.data(), nbp_);
    gramNb_ = nb;
    gramLd_ = ldTrig;
  }
  const std::size_t nunk = static_cast<std::size_t>(nexp) * nb;
  lanes_.assign(LANES * (nunk * nunk + 4 * nunk), 0.0);
}

namespace {

// The envelopes of one point from the one of the first digit times the
// powers of the step's, as long as each stays a normal number; else as the
// fit takes it.
[[gnu::always_inline]] inline void envelopesOfPoint(double first, double factor, const double* v, double t, double* e) {
  double x = first;
  e[0] = x;
  for (int d = 1; d < GRID; ++d) {
    x *= factor;
    if (!(x >= DBL_MIN && x <= DBL_MAX)) [[unlikely]]
      x = std::exp(-(v[d] * t));
    e[d] = x;
  }
  e[GRID] = 0;
}

// The envelopes of one point and their squares, a row of them in a few
// vectors: the first digit's times the powers 0 .. L-1 of the step's, the
// next L digits from those times the L-th power, and so on. A row with a
// value that is not a normal number is made again one digit at a time.
template <class V>
[[gnu::always_inline]] inline void envelopeRowOfPoint(double first, double f, const double* v, double t, double* e,
                                                      double* e2) {
  using M = typename Lanes<V>::Mask;
  constexpr int L = Lanes<V>::n, NV = ROW / L;
  const V least = splat<V>(DBL_MIN), most = splat<V>(DBL_MAX);
  V powers;
  powers[0] = 1;
  for (int l = 1; l < L; ++l) powers[l] = powers[l - 1] * f;
  const double stride = powers[L - 1] * f;
  V row[NV];
  row[0] = splat<V>(first) * powers;
  for (int k = 1; k < NV; ++k) row[k] = row[k - 1] * splat<V>(stride);
  // The digit past the grid's last is checked too, which costs a rare row
  // made again for nothing, then set to 0.
  M normal = (row[0] >= least) & (row[0] <= most);
  for (int k = 1; k < NV; ++k) normal &= (row[k] >= least) & (row[k] <= most);
  if (allLanes(normal)) [[likely]] {
    row[NV - 1][L - 1] = 0;
    for (int k = 0; k < NV; ++k) store<V>(e + k * L, row[k]);
  } else {
    envelopesOfPoint(first, f, v, t, e);
    for (int k = 0; k < NV; ++k) row[k] = load<V>(e + k * L);
  }
  for (int k = 0; k < NV; ++k) store<V>(e2 + k * L, row[k] * row[k]);
}

// x[0..L-1], each the values of L points, become the L values of each point.
template <class V>
[[gnu::always_inline]] inline void transposeLanes(V* x) {
  using M [[maybe_unused]] = typename Lanes<V>::Mask;  // the mask type the shuffles name
  if constexpr (Lanes<V>::n == 2) {
    const V a = x[0], b = x[1];
    x[0] = REDUVAV_SHUFFLE(a, b, M, 0, 2);
    x[1] = REDUVAV_SHUFFLE(a, b, M, 1, 3);
  } else {
    const V t0 = REDUVAV_SHUFFLE(x[0], x[1], M, 0, 4, 2, 6), t1 = REDUVAV_SHUFFLE(x[0], x[1], M, 1, 5, 3, 7);
    const V t2 = REDUVAV_SHUFFLE(x[2], x[3], M, 0, 4, 2, 6), t3 = REDUVAV_SHUFFLE(x[2], x[3], M, 1, 5, 3, 7);
    x[0] = REDUVAV_SHUFFLE(t0, t2, M, 0, 1, 4, 5);
    x[1] = REDUVAV_SHUFFLE(t1, t3, M, 0, 1, 4, 5);
    x[2] = REDUVAV_SHUFFLE(t0, t2, M, 2, 3, 6, 7);
    x[3] = REDUVAV_SHUFFLE(t1, t3, M, 2, 3, 6, 7);
  }
}

// The envelopes of every point and their squares. L points at a time, in
// the lanes of a vector: each digit's envelopes from those of the digit below
// times the step's, as the fit's sequence would take them, then turned into
// rows of digits; a block with a value that is not a normal number goes point
// by point, as do the last points.
template <class V>
[[gnu::always_inline]] inline void envelopeRowsWith(const double* first, const double* factor, const double* v,
                                                    const double* t, int nd, double* e, double* e2) {
  using M = typename Lanes<V>::Mask;
  constexpr int L = Lanes<V>::n;
  static_assert(ROW % L == 0);
  const V least = splat<V>(DBL_MIN), most = splat<V>(DBL_MAX);
  auto rowAt = [](int n) { return static_cast<std::size_t>(n) * ROW; };
  int n = 0;
  for (; n + L <= nd; n += L) {
    const V f = load<V>(factor + n);
    V x[ROW];
    x[0] = load<V>(first + n);
    M normal = (x[0] >= least) & (x[0] <= most);
    for (int d = 1; d < GRID; ++d) {
      x[d] = x[d - 1] * f;
      normal &= (x[d] >= least) & (x[d] <= most);
    }
    if (!allLanes(normal)) [[unlikely]] {
      for (int l = 0; l < L; ++l)
        envelopeRowOfPoint<V>(first[n + l], factor[n + l], v, t[n + l], e + rowAt(n + l), e2 + rowAt(n + l));
      continue;
    }
    x[GRID] = splat<V>(0.0);
    for (int g = 0; g < ROW; g += L) {
      transposeLanes<V>(x + g);
      for (int l = 0; l < L; ++l) {
        store<V>(e + rowAt(n + l) + g, x[g + l]);
        store<V>(e2 + rowAt(n + l) + g, x[g + l] * x[g + l]);
      }
    }
  }
  for (; n < nd; ++n) envelopeRowOfPoint<V>(first[n], factor[n], v, t[n], e + rowAt(n), e2 + rowAt(n));
}

void envelopeRowsNarrow(const double* first, const double* factor, const double* v, const double* t, int nd, double* e,
                        double* e2) {
  envelopeRowsWith<v2d>(first, factor, v, t, nd, e, e2);
}
#ifndef REDUVAV_BASE_ISA_ONLY
__attribute__((target("avx2"))) void envelopeRowsWide(const double* first, const double* factor, const double* v,
                                                      const double* t, int nd, double* e, double* e2) {
  envelopeRowsWith<v4d>(first, factor, v, t, nd, e, e2);
}
#endif

}  // namespace

// The first digit's envelope and the step's come from the vector
// exponentials, a few units in the last place off the fit's, as the
// products of powers are anyway.
void Screening::envelopes(const double* values, const double* steps) {
  env_.resize(static_cast<std::size_t>(nexp_) * nd_ * ROW);
  env2_.resize(env_.size());
  first_.resize(nd_);
  factor_.resize(nd_);
  for (int i = 0; i < nexp_; ++i) {
    const double* v = values + static_cast<std::size_t>(i) * GRID;
    negativeExponentials(v[0], t_.data(), nd_, first_.data());
    negativeExponentials(steps[i], t_.data(), nd_, factor_.data());
    double* e = &env_[static_cast<std::size_t>(i) * nd_ * ROW];
    double* e2 = &env2_[static_cast<std::size_t>(i) * nd_ * ROW];
#ifndef REDUVAV_BASE_ISA_ONLY
    if (useWideVectors()) {
      envelopeRowsWide(first_.data(), factor_.data(), v, t_.data(), nd_, e, e2);
      continue;
    }
#endif
    envelopeRowsNarrow(first_.data(), factor_.data(), v, t_.data(), nd_, e, e2);
  }
}

namespace {

// What the candidates of a pass read, and where they are worked on.
struct CandidateTables {
  const double* diag;   // diag[(i*11 + d)*nqp + q]
  const double* rhs;    // rhs[(i*nb + r)*12 + d]
  const double* cross;  // cross[((pair*11 + d)*11 + d2)*nqp + q]
  int nb, nexp, nqp, nbp;
  double yy;
  bool amplitudeRule;
  double* work;  // LANES * (nunk*nunk + 4*nunk) doubles
};

// The magnitude of each lane, as std::fabs gives it.
template <class V>
[[gnu::always_inline]] inline V magnitude(V x) {
  using M = typename Lanes<V>::Mask;
  M noSign;
  for (int l = 0; l < Lanes<V>::n; ++l) noSign[l] = 0x7fffffffffffffffLL;
  return reinterpret_cast<V>(reinterpret_cast<M>(x) & noSign);
}

// The normal equations of LANES candidates (unknowns by component, then
// basis; the lower triangle), their Cholesky factors in place, the solves,
// the amplitude rule and the sums as yy - 2 c'b + |L'c|^2: each candidate in
// its own lane, every lane through the operations a single candidate would
// take. digit[l*MAXEXP + i]: the digit of component i in lane l. NB, NEXP:
// the shape known to the compiler, or 0.
template <int NB, int NEXP>
[[gnu::always_inline]] inline void screenLanes(const CandidateTables& T, const int* digit, ScreenedSum* out) {
  using V = v4d;
  using M = v4l;
  const int nb = NB ? NB : T.nb, nexp = NEXP ? NEXP : T.nexp, nunk = nexp * nb;
  const std::size_t block = static_cast<std::size_t>(GRID) * T.nqp;
  double* A = T.work;  // entry (u, v) of lane l at ((u*nunk + v)*LANES + l)
  double* b = A + static_cast<std::size_t>(nunk) * nunk * LANES;
  double* c = b + nunk * LANES;
  double* root = c + nunk * LANES;
  double* w = root + nunk * LANES;  // the inverse pivots, then L'c
  auto at = [&](int u, int v) { return A + (static_cast<std::size_t>(u) * nunk + v) * LANES; };
  for (int l = 0; l < LANES; ++l) {
    const int* dl = digit + l * LIMITS::MAXEXP;
    for (int i = 0, p0 = 0; i < nexp; p0 += nexp - 1 - i, ++i) {
      const double* dg = T.diag + i * block + static_cast<std::size_t>(dl[i]) * T.nqp;
      const double* rh = T.rhs + static_cast<std::size_t>(i) * nb * ROW + dl[i];
      for (int r = 0; r < nb; ++r) {
        for (int s = 0; s <= r; ++s) at(i * nb + r, i * nb + s)[l] = dg[pairIndex(s, r, nb)];
        b[(i * nb + r) * LANES + l] = rh[r * ROW];
      }
      // The blocks of the components after it, below the diagonal.
      for (int i2 = i + 1; i2 < nexp; ++i2) {
        const double* cr =
            T.cross + ((static_cast<std::size_t>(p0 + i2 - i - 1) * GRID + dl[i]) * GRID + dl[i2]) * T.nqp;
        for (int r = 0; r < nb; ++r)
          for (int s = 0; s < nb; ++s)
            at(i2 * nb + r, i * nb + s)[l] = cr[s <= r ? pairIndex(s, r, nb) : pairIndex(r, s, nb)];
      }
    }
  }
  const V zero = splat<V>(0.0), one = splat<V>(1.0);
  M bad = {};
  for (int u = 0; u < nunk; ++u)
    for (int l = 0; l < LANES; ++l) root[u * LANES + l] = std::sqrt(at(u, u)[l]);
  for (int k = 0; k < nunk; ++k) {
    for (int j = 0; j < k; ++j) {
      V x = load<V>(at(k, j));
      for (int m = 0; m < j; ++m) x -= load<V>(at(k, m)) * load<V>(at(j, m));
      store<V>(at(k, j), x * load<V>(w + j * LANES));
    }
    const V akk = load<V>(at(k, k));
    V d = akk;
    for (int m = 0; m < k; ++m) {
      const V x = load<V>(at(k, m));
      d -= x * x;
    }
    // A lane whose pivot is too small goes on with 1, to be told unsure.
    const M small = ~(d > splat<V>(PIVOT_SHARE) * akk);
    bad |= small;
    d = small ? one : d;
    double pivot[LANES];
    for (int l = 0; l < LANES; ++l) pivot[l] = std::sqrt(d[l]);
    const V lkk = load<V>(pivot);
    store<V>(at(k, k), lkk);
    store<V>(w + k * LANES, one / lkk);
  }
  for (int u = 0; u < nunk; ++u) {
    V x = load<V>(b + u * LANES);
    for (int j = 0; j < u; ++j) x -= load<V>(at(u, j)) * load<V>(c + j * LANES);
    store<V>(c + u * LANES, x * load<V>(w + u * LANES));
  }
  for (int u = nunk - 1; u >= 0; --u) {
    V x = load<V>(c + u * LANES);
    for (int j = u + 1; j < nunk; ++j) x -= load<V>(at(j, u)) * load<V>(c + j * LANES);
    store<V>(c + u * LANES, x * load<V>(w + u * LANES));
  }
  if (T.amplitudeRule) {
    const V least = splat<V>(AMPLITUDE_SHARE * std::sqrt(T.yy));
    for (int i = 0; i < nexp; ++i) {
      const int u = i * nb;
      const V amplitude = load<V>(c + u * LANES);
      bad |= ~(magnitude(amplitude) * load<V>(root + u * LANES) > least);
      const M drop = amplitude < zero;
      for (int r = 0; r < nb; ++r) store<V>(c + (u + r) * LANES, drop ? zero : load<V>(c + (u + r) * LANES));
    }
  }
  // |L'c|^2 is c'Ac; |A_uv| <= root_u root_v bounds |c|'|A||c|.
  V cb = zero, cbAbs = zero, spread = zero;
  for (int u = 0; u < nunk; ++u) {
    const V cu = load<V>(c + u * LANES);
    const V p = cu * load<V>(b + u * LANES);
    cb += p;
    cbAbs += magnitude(p);
    spread += magnitude(cu) * load<V>(root + u * LANES);
    store<V>(w + u * LANES, zero);
  }
  for (int u = 0; u < nunk; ++u) {
    const V cu = load<V>(c + u * LANES);
    for (int j = 0; j <= u; ++j) store<V>(w + j * LANES, load<V>(w + j * LANES) + load<V>(at(u, j)) * cu);
  }
  V cac = zero;
  for (int u = 0; u < nunk; ++u) {
    const V x = load<V>(w + u * LANES);
    cac += x * x;
  }
  const V yy = splat<V>(T.yy);
  const V ssq = yy - splat<V>(2.0) * cb + cac;
  const V size = yy + splat<V>(2.0) * cbAbs + spread * spread;
  for (int l = 0; l < LANES; ++l) {
    out[l].ssq = ssq[l];
    out[l].margin = MARGIN * size[l];
    out[l].unsure = bad[l] != 0 || !std::isfinite(ssq[l]) || !std::isfinite(size[l]);
  }
}

template <int NB, int NEXP>
void screenLanesNarrow(const CandidateTables& T, const int* digit, ScreenedSum* out) {
  screenLanes<NB, NEXP>(T, digit, out);
}
#ifndef REDUVAV_BASE_ISA_ONLY
template <int NB, int NEXP>
__attribute__((target("avx2"))) void screenLanesWide(const CandidateTables& T, const int* digit, ScreenedSum* out) {
  screenLanes<NB, NEXP>(T, digit, out);
}
#endif

template <int NB, int NEXP>
void screenLanesOf(const CandidateTables& T, const int* digit, ScreenedSum* out) {
#ifndef REDUVAV_BASE_ISA_ONLY
  if (useWideVectors()) return screenLanesWide<NB, NEXP>(T, digit, out);
#endif
  screenLanesNarrow<NB, NEXP>(T, digit, out);
}

}  // namespace

void Screening::screen(const double* values, const double* steps, bool amplitudeRule, std::vector<ScreenedSum>& out) {
  envelopes(values, steps);
  const std::size_t block = static_cast<std::size_t>(GRID) * nqp_;
  diag_.resize(static_cast<std::size_t>(nexp_) * block);
  rhs_.resize(static_cast<std::size_t>(nexp_) * nb_ * ROW);
  const std::size_t table = static_cast<std::size_t>(nd_) * ROW;
  for (int i = 0; i < nexp_; ++i) {
    productSums(&env2_[i * table], ROW, GRID, gram_.data(), nqp_, nq_, nd_, &diag_[i * block], nqp_, false);
    // By basis, then digit: the few bases share the vectors of the digits' envelopes.
    productSums(yTrig_.data(), nbp_, nb_, &env_[i * table], ROW, GRID, nd_,
                &rhs_[static_cast<std::size_t>(i) * nb_ * ROW], ROW, false);
  }
  const int npairs = nexp_ * (nexp_ - 1) / 2;
  cross_.resize(static_cast<std::size_t>(npairs) * GRID * block);
  for (int i = 0, p = 0; i < nexp_; ++i)
    for (int i2 = i + 1; i2 < nexp_; ++i2, ++p)
      // The products of two envelopes made as the kernel reads them.
      for (int d = 0; d < GRID; ++d)
        scaledProductSums(&env_[i * table + d], ROW, &env_[i2 * table], ROW, GRID, gram_.data(), nqp_, nq_, nd_,
                          &cross_[(static_cast<std::size_t>(p) * GRID + d) * block], nqp_);
  long ntry = 1;
  for (int i = 0; i < nexp_; ++i) ntry *= GRID;
  out.resize(static_cast<std::size_t>(ntry));
  const CandidateTables T{diag_.data(), rhs_.data(), cross_.data(), nb_,           nexp_,
                          nqp_,         nbp_,        yy_,           amplitudeRule, lanes_.data()};
  auto shaped = nb_ == 5 && nexp_ == 1   ? screenLanesOf<5, 1>
                : nb_ == 5 && nexp_ == 2 ? screenLanesOf<5, 2>
                : nb_ == 5 && nexp_ == 3 ? screenLanesOf<5, 3>
                                         : screenLanesOf<0, 0>;
  int digit[LANES * LIMITS::MAXEXP] = {};
  ScreenedSum sums[LANES];
  for (long n0 = 0; n0 < ntry; n0 += LANES) {
    // A last group of fewer candidates repeats its last one in the free lanes.
    for (int l = 0; l < LANES; ++l) {
      long rest = std::min(n0 + l, ntry - 1);
      for (int i = 0; i < nexp_; ++i) {
        digit[l * LIMITS::MAXEXP + i] = static_cast<int>(rest % GRID);
        rest /= GRID;
      }
    }
    shaped(T, digit, sums);
    for (int l = 0; l < LANES && n0 + l < ntry; ++l) out[static_cast<std::size_t>(n0 + l)] = sums[l];
  }
}

}  // namespace PROCS::FAST

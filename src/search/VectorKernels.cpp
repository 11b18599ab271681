// The sums of products and the exponentials, on four lanes with AVX2 and on
// two without.
#include "search/VectorKernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "search/VectorLanes.h"

namespace PROCS::FAST {

namespace {

// ---- Sums of products ------------------------------------------------------
//
// S[x*lds + y] = sum over n = 0, 1, ... of A[n*lda + x] * B[n*ldb + y], each
// entry summed from 0 over the points in ascending order, as the normal
// equations are. The loop runs point by point over a tile of entries held in
// registers (rank-one updates), so the entries, not the points, share a vector.

// With a scale, every A[n*lda + x] is first multiplied by scale[n*ldscale].
template <class V, int NR, int NV, bool SCALED>
[[gnu::always_inline]] inline void tileSums(const double* A, int lda, const double* B, int ldb, int npts, double* S,
                                            int lds, const double* scale, int ldscale) {
  constexpr int L = Lanes<V>::n;
  V acc[NR][NV];
#pragma GCC unroll 4
  for (int r = 0; r < NR; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) acc[r][v] = splat<V>(0.0);
  for (int n = 0; n < npts; ++n) {
    const double* a = A + static_cast<std::ptrdiff_t>(n) * lda;
    const double* b = B + static_cast<std::ptrdiff_t>(n) * ldb;
    V bv[NV];
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) bv[v] = load<V>(b + L * v);
    const double sc = SCALED ? scale[static_cast<std::ptrdiff_t>(n) * ldscale] : 1.0;
#pragma GCC unroll 4
    for (int r = 0; r < NR; ++r) {
      const V av = splat<V>(SCALED ? sc * a[r] : a[r]);
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) acc[r][v] = acc[r][v] + av * bv[v];
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < NR; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) store<V>(S + r * lds + L * v, acc[r][v]);
}

template <class V, int NR, bool SCALED>
[[gnu::always_inline]] inline void rowTile(int nv, const double* A, int lda, const double* B, int ldb, int npts,
                                           double* S, int lds, const double* scale, int ldscale) {
  switch (nv) {
    case 1: tileSums<V, NR, 1, SCALED>(A, lda, B, ldb, npts, S, lds, scale, ldscale); break;
    case 2: tileSums<V, NR, 2, SCALED>(A, lda, B, ldb, npts, S, lds, scale, ldscale); break;
    case 3: tileSums<V, NR, 3, SCALED>(A, lda, B, ldb, npts, S, lds, scale, ldscale); break;
    default: tileSums<V, NR, Lanes<V>::vecs, SCALED>(A, lda, B, ldb, npts, S, lds, scale, ldscale); break;
  }
}

template <class V, bool SCALED = false>
[[gnu::always_inline]] inline void productSumsWith(const double* A, int lda, int nx, const double* B, int ldb, int ny,
                                                   int npts, double* S, int lds, bool upper,
                                                   const double* scale = nullptr, int ldscale = 0) {
  constexpr int L = Lanes<V>::n, NR = Lanes<V>::rows, NV = Lanes<V>::vecs;
  const int nvec = (ny + L - 1) / L;
  for (int x0 = 0; x0 < nx; x0 += NR) {
    const int nr = std::min(NR, nx - x0);
    for (int v0 = upper ? x0 / L : 0; v0 < nvec; v0 += NV) {
      const int nv = std::min(NV, nvec - v0);
      const double* a = A + x0;
      const double* b = B + L * v0;
      double* s = S + x0 * lds + L * v0;
      switch (nr) {
        case 1: rowTile<V, 1, SCALED>(nv, a, lda, b, ldb, npts, s, lds, scale, ldscale); break;
        case 2: rowTile<V, 2, SCALED>(nv, a, lda, b, ldb, npts, s, lds, scale, ldscale); break;
        case 3: rowTile<V, 3, SCALED>(nv, a, lda, b, ldb, npts, s, lds, scale, ldscale); break;
        default: rowTile<V, NR, SCALED>(nv, a, lda, b, ldb, npts, s, lds, scale, ldscale); break;
      }
    }
  }
}

#ifndef REDUVAV_BASE_ISA_ONLY
__attribute__((target("avx2"))) void productSumsWide(const double* A, int lda, int nx, const double* B, int ldb, int ny,
                                                     int npts, double* S, int lds, bool upper) {
  productSumsWith<v4d>(A, lda, nx, B, ldb, ny, npts, S, lds, upper);
}
#endif
void productSumsNarrow(const double* A, int lda, int nx, const double* B, int ldb, int ny, int npts, double* S, int lds,
                       bool upper) {
  productSumsWith<v2d>(A, lda, nx, B, ldb, ny, npts, S, lds, upper);
}

#ifndef REDUVAV_BASE_ISA_ONLY
__attribute__((target("avx2"))) void scaledProductSumsWide(const double* scale, int ldscale, const double* A, int lda,
                                                           int nx, const double* B, int ldb, int ny, int npts,
                                                           double* S, int lds) {
  productSumsWith<v4d, true>(A, lda, nx, B, ldb, ny, npts, S, lds, false, scale, ldscale);
}
#endif
void scaledProductSumsNarrow(const double* scale, int ldscale, const double* A, int lda, int nx, const double* B,
                             int ldb, int ny, int npts, double* S, int lds) {
  productSumsWith<v2d, true>(A, lda, nx, B, ldb, ny, npts, S, lds, false, scale, ldscale);
}

// ---- Exponentials -----------------------------------------------------------
//
// exp(x) = 2^k exp(r) with k the integer nearest x / ln 2 and r = x - k ln 2,
// |r| <= ln 2 / 2, and exp(r) by its Taylor polynomial of degree 13, whose
// remainder is below 1e-17. Arguments within +-700 keep 2^k and the result
// normal; the others go to std::exp.

constexpr double EXP_REACH = 700;
constexpr double INV_LN2 = 1.4426950408889634;
// ln 2 in two parts, the first with enough trailing zero bits that k times it
// is exact for |k| < 2^11.
constexpr double LN2_HI = 6.93147180369123816490e-01, LN2_LO = 1.90821492927058770002e-10;
constexpr double ROUNDING_SHIFT = 0x1.8p52;  // adding it rounds to an integer, held in the low bits

template <class V>
[[gnu::always_inline]] inline V expWithin(V x) {
  using M = typename Lanes<V>::Mask;
  const V shifted = x * splat<V>(INV_LN2) + splat<V>(ROUNDING_SHIFT);
  const V k = shifted - splat<V>(ROUNDING_SHIFT);
  const V r = (x - k * splat<V>(LN2_HI)) - k * splat<V>(LN2_LO);
  // 1/13!, ..., 1/1!, 1/0!
  constexpr double coef[] = {
      1.0 / 6227020800, 1.0 / 479001600, 1.0 / 39916800, 1.0 / 3628800, 1.0 / 362880, 1.0 / 40320, 1.0 / 5040,
      1.0 / 720,        1.0 / 120,       1.0 / 24,       1.0 / 6,       0.5,          1.0,         1.0};
  V p = splat<V>(coef[0]);
#pragma GCC unroll 14
  for (int c = 1; c < 14; ++c) p = p * r + splat<V>(coef[c]);
  M exponent = reinterpret_cast<M>(shifted) - reinterpret_cast<M>(splat<V>(ROUNDING_SHIFT));
  M one;
  for (int l = 0; l < Lanes<V>::n; ++l) one[l] = 1023;
  const M scale = (exponent + one) << 52;
  return p * reinterpret_cast<V>(scale);
}

template <class V>
[[gnu::always_inline]] inline void negativeExponentialsWith(double v, const double* t, int n, double* out) {
  constexpr int L = Lanes<V>::n;
  const V minusV = splat<V>(-v), reach = splat<V>(EXP_REACH);
  int k = 0;
  for (; k + L <= n; k += L) {
    const V x = minusV * load<V>(t + k);
    // NaN fails both tests.
    if (allLanes((x >= -reach) & (x <= reach))) {
      store<V>(out + k, expWithin(x));
    } else {
      for (int l = 0; l < L; ++l) out[k + l] = std::exp(-(v * t[k + l]));
    }
  }
  for (; k < n; ++k) out[k] = std::exp(-(v * t[k]));
}

#ifndef REDUVAV_BASE_ISA_ONLY
__attribute__((target("avx2"))) void negativeExponentialsWide(double v, const double* t, int n, double* out) {
  negativeExponentialsWith<v4d>(v, t, n, out);
}
#endif
void negativeExponentialsNarrow(double v, const double* t, int n, double* out) {
  negativeExponentialsWith<v2d>(v, t, n, out);
}

}  // namespace

void scaledProductSums(const double* scale, int ldscale, const double* A, int lda, int nx, const double* B, int ldb,
                       int ny, int npts, double* S, int lds) {
#ifndef REDUVAV_BASE_ISA_ONLY
  if (useWideVectors()) return scaledProductSumsWide(scale, ldscale, A, lda, nx, B, ldb, ny, npts, S, lds);
#endif
  scaledProductSumsNarrow(scale, ldscale, A, lda, nx, B, ldb, ny, npts, S, lds);
}

void negativeExponentials(double v, const double* t, int n, double* out) {
#ifndef REDUVAV_BASE_ISA_ONLY
  if (useWideVectors()) return negativeExponentialsWide(v, t, n, out);
#endif
  negativeExponentialsNarrow(v, t, n, out);
}

void productSums(const double* A, int lda, int nx, const double* B, int ldb, int ny, int npts, double* S, int lds,
                 bool upper) {
#ifndef REDUVAV_BASE_ISA_ONLY
  if (useWideVectors()) return productSumsWide(A, lda, nx, B, ldb, ny, npts, S, lds, upper);
#endif
  productSumsNarrow(A, lda, nx, B, ldb, ny, npts, S, lds, upper);
}

}  // namespace PROCS::FAST

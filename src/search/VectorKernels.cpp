// The sums of products, on four lanes with AVX2 and on two without.
#include "search/VectorKernels.h"

#include <algorithm>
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

template <class V, int NR, int NV>
[[gnu::always_inline]] inline void tileSums(const double* A, int lda, const double* B, int ldb, int npts, double* S,
                                            int lds) {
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
#pragma GCC unroll 4
    for (int r = 0; r < NR; ++r) {
      const V av = splat<V>(a[r]);
#pragma GCC unroll 4
      for (int v = 0; v < NV; ++v) acc[r][v] = acc[r][v] + av * bv[v];
    }
  }
#pragma GCC unroll 4
  for (int r = 0; r < NR; ++r)
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) store<V>(S + r * lds + L * v, acc[r][v]);
}

template <class V, int NR>
[[gnu::always_inline]] inline void rowTile(int nv, const double* A, int lda, const double* B, int ldb, int npts,
                                           double* S, int lds) {
  switch (nv) {
    case 1: tileSums<V, NR, 1>(A, lda, B, ldb, npts, S, lds); break;
    case 2: tileSums<V, NR, 2>(A, lda, B, ldb, npts, S, lds); break;
    case 3: tileSums<V, NR, 3>(A, lda, B, ldb, npts, S, lds); break;
    default: tileSums<V, NR, Lanes<V>::vecs>(A, lda, B, ldb, npts, S, lds); break;
  }
}

template <class V>
[[gnu::always_inline]] inline void productSumsWith(const double* A, int lda, int nx, const double* B, int ldb, int ny,
                                                   int npts, double* S, int lds, bool upper) {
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
        case 1: rowTile<V, 1>(nv, a, lda, b, ldb, npts, s, lds); break;
        case 2: rowTile<V, 2>(nv, a, lda, b, ldb, npts, s, lds); break;
        case 3: rowTile<V, 3>(nv, a, lda, b, ldb, npts, s, lds); break;
        default: rowTile<V, NR>(nv, a, lda, b, ldb, npts, s, lds); break;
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

}  // namespace

void productSums(const double* A, int lda, int nx, const double* B, int ldb, int ny, int npts, double* S, int lds,
                 bool upper) {
#ifndef REDUVAV_BASE_ISA_ONLY
  if (useWideVectors()) return productSumsWide(A, lda, nx, B, ldb, ny, npts, S, lds, upper);
#endif
  productSumsNarrow(A, lda, nx, B, ldb, ny, npts, S, lds, upper);
}

}  // namespace PROCS::FAST

// The sums of the projected fit over the points, several in one pass, each
// added in the order of the Eigen expression it stands for, so that every
// bit of the refined fit stays as that expression gives it (SSE2 packets of
// two doubles, multiplications and additions apart):
// - a dot product or squared norm of columns (redux): two packet sums, one
//   over the points 4k and 4k + 1, one over 4k + 2 and 4k + 3, started from
//   the first products, then added, with the pair left after the last group
//   of four, then the two lanes, then a last odd point;
// - a column of Phi^T v (matrix-vector product, row-major kernel): one
//   packet sum from 0 over the pairs of points, then its two lanes, then a
//   last odd point, added to 0; with a single column the redux instead;
// - a row of Phi c (matrix-vector product, column-major kernel): from 0 over
//   the columns in their order (from 128 columns on, blocks of columns,
//   each summed from 0 and then added to the row);
// - the squared norm of a column of a row-major matrix: from the first
//   square on, one after the other.
// tests/test_refine_sums.cpp holds each against its expression.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace refine::sums {

using Pair = double __attribute__((vector_size(16)));
// The same at any address of a double; it aliases doubles only, so that the
// compiler keeps the columns' addresses in registers across its stores. A
// typedef, as clang lowers an alignment only there (not in a using alias).
typedef double UnalignedPair __attribute__((vector_size(16), aligned(8)));

inline Pair load(const double* p) { return *reinterpret_cast<const UnalignedPair*>(p); }
inline void store(double* p, Pair v) { *reinterpret_cast<UnalignedPair*>(p) = v; }

// out[i] = ys[i] . x over n points in the redux's order, for M columns ys.
template <int M>
inline void dotsBlock(const double* x, const double* const* ys, int n, double* out) {
  if (n < 2) {
    for (int i = 0; i < M; ++i) out[i] = n == 1 ? x[0] * ys[i][0] : 0.0;
    return;
  }
  const int end2 = n / 4 * 4, end1 = n / 2 * 2;
  Pair p0[M], p1[M];
  const Pair x0 = load(x);
  for (int i = 0; i < M; ++i) p0[i] = x0 * load(ys[i]);
  if (end1 > 2) {
    const Pair x1 = load(x + 2);
    for (int i = 0; i < M; ++i) p1[i] = x1 * load(ys[i] + 2);
#pragma GCC unroll 2
    for (int k = 4; k < end2; k += 4) {
      const Pair xa = load(x + k), xb = load(x + k + 2);
      for (int i = 0; i < M; ++i) {
        p0[i] = p0[i] + xa * load(ys[i] + k);
        p1[i] = p1[i] + xb * load(ys[i] + k + 2);
      }
    }
    for (int i = 0; i < M; ++i) p0[i] = p0[i] + p1[i];
    if (end1 > end2) {
      const Pair xa = load(x + end2);
      for (int i = 0; i < M; ++i) p0[i] = p0[i] + xa * load(ys[i] + end2);
    }
  }
  for (int i = 0; i < M; ++i) {
    double s = p0[i][0] + p0[i][1];
    if (end1 < n) s = s + x[n - 1] * ys[i][n - 1];
    out[i] = s;
  }
}

// out[i] = ys[i] . x for m columns (as many as registers allow at once).
inline void dots(const double* x, const double* const* ys, int m, int n, double* out) {
  int i = 0;
  for (; i + 5 <= m; i += 5) dotsBlock<5>(x, ys + i, n, out + i);
  if (m - i == 4) dotsBlock<4>(x, ys + i, n, out + i);
  if (m - i == 3) dotsBlock<3>(x, ys + i, n, out + i);
  if (m - i == 2) dotsBlock<2>(x, ys + i, n, out + i);
  if (m - i == 1) dotsBlock<1>(x, ys + i, n, out + i);
}

// The squared norm of x in the redux's order.
inline double squares(const double* x, int n) {
  double s;
  dotsBlock<1>(x, &x, n, &s);
  return s;
}

// The squares of x[0..n), n >= 1, added from the first on one after the
// other: the order of the redux over a column that is not contiguous (of a
// row-major matrix).
inline double squaresInOrder(const double* x, int n) {
  double s = x[0] * x[0];
  for (int k = 1; k < n; ++k) s += x[k] * x[k];
  return s;
}

// out[l] = column l of Phi^T v, for the m columns cols of Phi, in the
// row-major kernel's order, M columns at once.
template <int M>
inline void transposedBlock(const double* const* cols, const double* v, int n, double* out) {
  Pair acc[M];
  for (int l = 0; l < M; ++l) acc[l] = Pair{0.0, 0.0};
  int k = 0;
#pragma GCC unroll 2
  for (; k + 2 <= n; k += 2) {
    const Pair vk = load(v + k);
    for (int l = 0; l < M; ++l) acc[l] = load(cols[l] + k) * vk + acc[l];
  }
  for (int l = 0; l < M; ++l) {
    double s = acc[l][0] + acc[l][1];
    if (k < n) s += cols[l][k] * v[k];
    out[l] = 0.0 + s;
  }
}

inline void transposedProduct(const double* const* cols, int m, const double* v, int n, double* out) {
  if (m == 1) {  // a single column: a dot product
    dotsBlock<1>(v, cols, n, out);
    out[0] = 0.0 + out[0];
    return;
  }
  int l = 0;
  for (; l + 6 <= m; l += 6) transposedBlock<6>(cols + l, v, n, out + l);
  if (m - l == 5) transposedBlock<5>(cols + l, v, n, out + l);
  if (m - l == 4) transposedBlock<4>(cols + l, v, n, out + l);
  if (m - l == 3) transposedBlock<3>(cols + l, v, n, out + l);
  if (m - l == 2) transposedBlock<2>(cols + l, v, n, out + l);
  if (m - l == 1) transposedBlock<1>(cols + l, v, n, out + l);
}

// The rows of Phi c for the M columns cols, each continuing the sums in
// from (from 0 where from is null), finished by finish(sum, k) into out.
template <int M, class Finish>
inline void columnBlock(const double* const* cols, const double* c, int n, const double* from, double* out,
                        Finish&& finish) {
  const double* p[M];
  double cl[M];
  for (int l = 0; l < M; ++l) {
    p[l] = cols[l];
    cl[l] = c[l];
  }
  int k = 0;
#pragma GCC unroll 2
  for (; k + 2 <= n; k += 2) {
    Pair s = from ? load(from + k) : Pair{0.0, 0.0};
    for (int l = 0; l < M; ++l) s = load(p[l] + k) * cl[l] + s;
    store(out + k, finish(s, k));
  }
  if (k < n) {
    double s = from ? from[k] : 0.0;
    for (int l = 0; l < M; ++l) s = p[l][k] * cl[l] + s;
    out[k] = finish(s, k);
  }
}

// out = finish(Phi c) for the m columns cols, the sums from 0 over the
// columns in their order, six columns a pass.
template <class Finish>
inline void columnSums(const double* const* cols, const double* c, int m, int n, double* out, Finish&& finish) {
  constexpr int WIDTH = 6;
  const auto keep = [](auto s, int) { return s; };
  for (int l = 0; l < m || l == 0; l += WIDTH) {
    const int width = m - l < WIDTH ? m - l : WIDTH;
    const double* from = l == 0 ? nullptr : out;
    const auto block = [&](auto&& last) {
      switch (width) {
        case 0: return columnBlock<0>(cols + l, c + l, n, from, out, last);
        case 1: return columnBlock<1>(cols + l, c + l, n, from, out, last);
        case 2: return columnBlock<2>(cols + l, c + l, n, from, out, last);
        case 3: return columnBlock<3>(cols + l, c + l, n, from, out, last);
        case 4: return columnBlock<4>(cols + l, c + l, n, from, out, last);
        case 5: return columnBlock<5>(cols + l, c + l, n, from, out, last);
        default: return columnBlock<6>(cols + l, c + l, n, from, out, last);
      }
    };
    if (l + WIDTH >= m)
      block(finish);
    else
      block(keep);
  }
}

// out = start + sign Phi c (start 0 where null) for 128 columns or more,
// which the kernel takes in blocks of columns, each block's sums from 0
// added to the result.
inline void wideColumnSums(const double* const* cols, const double* c, int m, int n, const double* start, double sign,
                           double* out) {
  const int width = std::size_t(n) * sizeof(double) < 32000 ? 16 : 4;
  for (int k = 0; k < n; ++k) out[k] = start ? start[k] : 0.0;
  for (int l0 = 0; l0 < m; l0 += width) {
    const int l1 = l0 + width < m ? l0 + width : m;
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int l = l0; l < l1; ++l) s = cols[l][k] * c[l] + s;
      out[k] = s * sign + out[k];
    }
  }
}

constexpr int WIDE_COLUMNS = 128;

// Phi c of a single point, which the product takes as a dot product of the
// row and c: from the first term on, one after the other.
inline double rowDot(const double* const* cols, const double* c, int m) {
  double s = cols[0][0] * c[0];
  for (int l = 1; l < m; ++l) s += cols[l][0] * c[l];
  return s;
}

// f = Phi c - y.
inline void residuals(const double* const* cols, const double* c, int m, const double* y, int n, double* f) {
  if (n == 1 && m > 0) {
    f[0] = (0.0 + rowDot(cols, c, m)) - y[0];
    return;
  }
  if (m >= WIDE_COLUMNS) {
    wideColumnSums(cols, c, m, n, nullptr, 1.0, f);
    for (int k = 0; k < n; ++k) f[k] -= y[k];
    return;
  }
  columnSums(cols, c, m, n, f, [y](auto s, int k) {
    if constexpr (sizeof s == sizeof(Pair))
      return s - load(y + k);
    else
      return s - y[k];
  });
}

// f = Phi c - y and out = Phi^T f in one pass, up to four columns.
template <int M>
inline void residualsAndProductBlock(const double* const* cols, const double* c, const double* y, int n, double* f,
                                     double* out) {
  Pair acc[M];
  const double* p[M];
  double cl[M];
  for (int l = 0; l < M; ++l) {
    acc[l] = Pair{0.0, 0.0};
    p[l] = cols[l];
    cl[l] = c[l];
  }
  int k = 0;
#pragma GCC unroll 2
  for (; k + 2 <= n; k += 2) {
    Pair s = {0.0, 0.0};
    Pair col[M];
    for (int l = 0; l < M; ++l) {
      col[l] = load(p[l] + k);
      s = col[l] * cl[l] + s;
    }
    const Pair fk = s - load(y + k);
    store(f + k, fk);
    for (int l = 0; l < M; ++l) acc[l] = col[l] * fk + acc[l];
  }
  if (k < n) {
    double s = 0.0;
    for (int l = 0; l < M; ++l) s = p[l][k] * cl[l] + s;
    f[k] = s - y[k];
  }
  for (int l = 0; l < M; ++l) {
    double s = acc[l][0] + acc[l][1];
    if (k < n) s += cols[l][k] * f[k];
    out[l] = 0.0 + s;
  }
}

inline void residualsAndProduct(const double* const* cols, const double* c, int m, const double* y, int n, double* f,
                                double* out) {
  // A single point, or one column or more than five, in two passes.
  if (n > 1 && m >= 2 && m <= 5) {
    switch (m) {
      case 2: return residualsAndProductBlock<2>(cols, c, y, n, f, out);
      case 3: return residualsAndProductBlock<3>(cols, c, y, n, f, out);
      case 4: return residualsAndProductBlock<4>(cols, c, y, n, f, out);
      default: return residualsAndProductBlock<5>(cols, c, y, n, f, out);
    }
  }
  residuals(cols, c, m, y, n, f);
  transposedProduct(cols, m, f, n, out);
}

// out = Phi c.
inline void product(const double* const* cols, const double* c, int m, int n, double* out) {
  if (n == 1 && m > 0) {
    out[0] = 0.0 + rowDot(cols, c, m);
    return;
  }
  if (m >= WIDE_COLUMNS) return wideColumnSums(cols, c, m, n, nullptr, 1.0, out);
  columnSums(cols, c, m, n, out, [](auto s, int) { return s; });
}

// out = work - Phi w.
inline void subtractProduct(const double* const* cols, const double* w, int m, const double* work, int n, double* out) {
  if (n == 1 && m > 0) {
    out[0] = work[0] + -rowDot(cols, w, m);
    return;
  }
  if (m >= WIDE_COLUMNS) return wideColumnSums(cols, w, m, n, work, -1.0, out);
  columnSums(cols, w, m, n, out, [work](auto s, int k) {
    if constexpr (sizeof s == sizeof(Pair))
      return load(work + k) - s;
    else
      return work[k] - s;
  });
}

// Products point by point, two points a step: out = from + a * s (from 0
// where from is null), out = a * b, out += s * (a * b).
inline void scaledColumn(const double* from, const double* a, double s, int n, double* out) {
  int k = 0;
  if (from) {
#pragma GCC unroll 4
    for (; k + 2 <= n; k += 2) store(out + k, load(from + k) + load(a + k) * s);
    for (; k < n; ++k) out[k] = from[k] + a[k] * s;
  } else {
    const Pair zero = {0.0, 0.0};
#pragma GCC unroll 4
    for (; k + 2 <= n; k += 2) store(out + k, zero + load(a + k) * s);
    for (; k < n; ++k) out[k] = 0.0 + a[k] * s;
  }
}

inline void productColumn(const double* a, const double* b, int n, double* out) {
  int k = 0;
#pragma GCC unroll 4
  for (; k + 2 <= n; k += 2) store(out + k, load(a + k) * load(b + k));
  for (; k < n; ++k) out[k] = a[k] * b[k];
}

inline void addScaledProduct(const double* a, const double* b, double s, int n, double* out) {
  int k = 0;
#pragma GCC unroll 4
  for (; k + 2 <= n; k += 2) store(out + k, load(out + k) + s * (load(a + k) * load(b + k)));
  for (; k < n; ++k) out[k] += s * (a[k] * b[k]);
}

// work = -power * part and tf = -power * f.
inline void negatedProducts(const double* power, const double* part, const double* f, int n, double* work, double* tf) {
  int k = 0;
#pragma GCC unroll 2
  for (; k + 2 <= n; k += 2) {
    const Pair p = -load(power + k);
    store(work + k, p * load(part + k));
    store(tf + k, p * load(f + k));
  }
  for (; k < n; ++k) {
    work[k] = -power[k] * part[k];
    tf[k] = -power[k] * f[k];
  }
}

// out += a * s + b * t.
inline void addTwoScaled(const double* a, double s, const double* b, double t, int n, double* out) {
  int k = 0;
#pragma GCC unroll 2
  for (; k + 2 <= n; k += 2) store(out + k, load(out + k) + (load(a + k) * s + load(b + k) * t));
  for (; k < n; ++k) out[k] += a[k] * s + b[k] * t;
}

// out = -a * b * c.
inline void negatedTripleProducts(const double* a, const double* b, const double* c, int n, double* out) {
  int k = 0;
#pragma GCC unroll 2
  for (; k + 2 <= n; k += 2) store(out + k, -load(a + k) * load(b + k) * load(c + k));
  for (; k < n; ++k) out[k] = -a[k] * b[k] * c[k];
}

// x -= y.
inline void subtract(double* x, const double* y, int n) {
  int k = 0;
#pragma GCC unroll 2
  for (; k + 2 <= n; k += 2) store(x + k, load(x + k) - load(y + k));
  for (; k < n; ++k) x[k] -= y[k];
}

// Whether every one of x[0..n) is finite.
inline bool allFinite(const double* x, int n) {
  // x - x is 0 for a finite x and nan otherwise, and a nan stays in a sum.
  Pair a = {0.0, 0.0}, b = a;
  int k = 0;
#pragma GCC unroll 2
  for (; k + 4 <= n; k += 4) {
    const Pair u = load(x + k), v = load(x + k + 2);
    a += u - u;
    b += v - v;
  }
  double rest = 0.0;
  for (; k < n; ++k) rest += x[k] - x[k];
  const Pair sum = a + b;
  return sum[0] + sum[1] + rest == 0.0;
}

}  // namespace refine::sums

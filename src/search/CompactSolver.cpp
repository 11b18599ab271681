// The compact solver, on four lanes with AVX2 and on two without.
#include "search/CompactSolver.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "base/Limits.h"
#include "search/VectorLanes.h"

namespace PROCS::FAST {

namespace {

// ---- The solver on a compact system ------------------------------------------
//
// The same Gauss-Jordan elimination as GAUSS::SOLVE on a system stored with
// the row length the model needs: equation i starts at A + (i-1)*ld, its
// coefficient of unknown j is at offset j-1 and its right-hand side at offset
// nunk; ld is a multiple of 4. Every entry that the solution depends on goes
// through the same divisions, products and sums. The row updates start at the
// vector boundary below the pivot column: the entries left of it belong to
// unknowns already eliminated, which nothing reads again, and the entries
// right of the right-hand side are padding. The pivot search reads the
// largest magnitudes that the previous elimination took on its way; it finds
// the same pivot as the scan by unknown, then by equation, with the strict
// comparison. IPERM(q) is iperm[q-1]; rowmax holds 4 lanes per equation;
// returns NRANK.

// The lanes of x whose offsets j, j+1, ... lie in [lo, hi), without their
// sign; the other lanes 0.
template <class V>
[[gnu::always_inline]] inline typename Lanes<V>::Mask magnitudeMask(int j, int lo, int hi) {
  using M = typename Lanes<V>::Mask;
  M at{}, noSign{};
  for (int l = 0; l < Lanes<V>::n; ++l) {
    at[l] = j + l;
    noSign[l] = 0x7fffffffffffffffLL;
  }
  return ((at >= static_cast<long long>(lo)) & (at < static_cast<long long>(hi))) & noSign;
}

template <class V>
[[gnu::always_inline]] inline V masked(V x, typename Lanes<V>::Mask m) {
  using M = typename Lanes<V>::Mask;
  return reinterpret_cast<V>(reinterpret_cast<M>(x) & m);
}

// The larger of each lane; a NaN never replaces what is there.
template <class V>
[[gnu::always_inline]] inline V larger(V m, V v) {
  return v > m ? v : m;
}

template <class V>
[[gnu::always_inline]] inline double largestLane(V m) {
  double x = 0;
  for (int l = 0; l < Lanes<V>::n; ++l) x = m[l] > x ? m[l] : x;
  return x;
}

// A compact system as the steps below take it.
template <class V>
struct Compact {
  double* A;
  int ld, nunk;
  std::int32_t* iperm;
  double* rowmax;
  typename Lanes<V>::Mask* masks;  // by vector of an equation, indexed by its first offset / L

  double* equation(int i) const { return A + static_cast<std::ptrdiff_t>(i - 1) * ld; }
  double* lanesOf(int i) const { return rowmax + 4 * (i - 1); }
};

// The identity permutation, and the largest magnitudes of each equation over
// the unknowns of the whole system, by lane.
template <class V>
[[gnu::always_inline]] inline void startPivotLanes(const Compact<V>& c) {
  constexpr int L = Lanes<V>::n;
  const V zero = splat<V>(0.0);
  for (int q = 1; q <= c.nunk; ++q) c.iperm[q - 1] = q;
  for (int j = 0; j < c.ld; j += L) c.masks[j / L] = magnitudeMask<V>(j, 0, c.nunk);
  for (int i = 1; i <= c.nunk; ++i) {
    V m = zero;
    for (int j = 0; j < c.ld; j += L) m = larger(m, masked(load<V>(c.equation(i) + j), c.masks[j / L]));
    store<V>(c.lanesOf(i), m);
  }
}

// Pivot of step k: the largest magnitude of the block, and of equal ones the
// first in the scan by unknown, then by equation, into unknown u and
// equation e. False when the block has no nonzero entry (it stays so in
// every later step).
template <class V>
[[gnu::always_inline]] inline bool findPivot(const Compact<V>& c, int k, int& u, int& e) {
  constexpr int L = Lanes<V>::n;
  V block = splat<V>(0.0);
  for (int i = k; i <= c.nunk; ++i) block = larger(block, load<V>(c.lanesOf(i)));
  const double largest = largestLane(block);
  if (!(largest > 0)) return false;
  int lanes[4], nlanes = 0;  // the lanes in which the largest magnitude occurs
  for (int l = 0; l < L; ++l)
    if (block[l] == largest) lanes[nlanes++] = l;
  u = c.nunk + 1;
  e = 0;
  for (int i = k; i <= c.nunk; ++i) {
    bool hit = false;
    for (int l = 0; l < nlanes; ++l) hit = hit || c.lanesOf(i)[lanes[l]] == largest;
    if (!hit) continue;
    const double* eq = c.equation(i);
    for (int j = k; j < u; ++j)
      if (std::fabs(eq[j - 1]) == largest) {
        u = j;
        e = i;
        break;
      }
  }
  return true;
}

// Exchanges unknowns u and k and equations e and k.
template <class V>
[[gnu::always_inline]] inline void exchange(const Compact<V>& c, int k, int u, int e) {
  constexpr int L = Lanes<V>::n;
  std::swap(c.iperm[u - 1], c.iperm[k - 1]);
  if (e != k) {
    double* x = c.equation(e);
    double* y = c.equation(k);
    for (int j = 0; j < c.ld; j += L) {
      const V t = load<V>(x + j);
      store<V>(x + j, load<V>(y + j));
      store<V>(y + j, t);
    }
  }
  if (u != k)
    for (int i = 1; i <= c.nunk; ++i) std::swap(c.equation(i)[u - 1], c.equation(i)[k - 1]);
}

// Divides the pivot equation k by the pivot and removes unknown k from the
// others; the equations below the pivot form the next block, their largest
// magnitudes over unknowns k+1..nunk are taken as they are updated.
template <class V>
[[gnu::always_inline]] inline void eliminate(const Compact<V>& c, int k) {
  constexpr int L = Lanes<V>::n;
  double* piv = c.equation(k);
  const double p = piv[k - 1];
  const int j0 = (k - 1) / L * L;
  const V pv = splat<V>(p);
  for (int j = j0; j < c.ld; j += L) store<V>(piv + j, load<V>(piv + j) / pv);
  for (int i = 1; i < k; ++i) {
    double* eq = c.equation(i);
    const V fv = splat<V>(-eq[k - 1]);
    for (int j = j0; j < c.ld; j += L) store<V>(eq + j, fv * load<V>(piv + j) + load<V>(eq + j));
  }
  for (int j = j0; j < c.ld; j += L) c.masks[j / L] = magnitudeMask<V>(j, k, c.nunk);
  const V zero = splat<V>(0.0);
  for (int i = k + 1; i <= c.nunk; ++i) {
    double* eq = c.equation(i);
    const V fv = splat<V>(-eq[k - 1]);
    V m = zero;
    for (int j = j0; j < c.ld; j += L) {
      const V x = fv * load<V>(piv + j) + load<V>(eq + j);
      store<V>(eq + j, x);
      m = larger(m, masked(x, c.masks[j / L]));
    }
    store<V>(c.lanesOf(i), m);
  }
}

template <class V>
[[gnu::always_inline]] inline int solveWith(double* A, int ld, int nunk, std::int32_t* iperm, double* rowmax) {
  typename Lanes<V>::Mask masks[LIMITS::MAXUNK + 4];
  const Compact<V> c{A, ld, nunk, iperm, rowmax, masks};
  startPivotLanes(c);
  for (int k = 1; k <= nunk; ++k) {
    int u, e;
    if (!findPivot(c, k, u, e)) return k - 1;
    exchange(c, k, u, e);
    eliminate(c, k);
  }
  return nunk;
}

#ifndef REDUVAV_BASE_ISA_ONLY
__attribute__((target("avx2"))) int solveWide(double* A, int ld, int nunk, std::int32_t* iperm, double* rowmax) {
  return solveWith<v4d>(A, ld, nunk, iperm, rowmax);
}
#endif
int solveNarrow(double* A, int ld, int nunk, std::int32_t* iperm, double* rowmax) {
  return solveWith<v2d>(A, ld, nunk, iperm, rowmax);
}

}  // namespace

int solveCompact(double* A, int ld, int nunk, std::int32_t* iperm, double* rowmax) {
#ifndef REDUVAV_BASE_ISA_ONLY
  if (useWideVectors()) return solveWide(A, ld, nunk, iperm, rowmax);
#endif
  return solveNarrow(A, ld, nunk, iperm, rowmax);
}

}  // namespace PROCS::FAST

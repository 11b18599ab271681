// Vectors of two or four doubles for the fast search's hot loops, and the
// choice between them by processor.
#pragma once

#include <cstring>

namespace PROCS::FAST {

// Vectors of two or four doubles: plain IEEE products and sums lane by lane.
// They never cross a call (the helpers are always inlined), so the note on
// the calling convention of wide vectors without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double v4d __attribute__((vector_size(32)));
typedef long long v4l __attribute__((vector_size(32)));
typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));

template <class V>
struct Lanes;
// n lanes; tiles of the sums of products of rows by vecs vectors, as many
// accumulators as the registers hold beside the operands.
template <>
struct Lanes<v2d> {
  static constexpr int n = 2;
  using Mask = v2l;
  static constexpr int rows = 3, vecs = 3;
};
template <>
struct Lanes<v4d> {
  static constexpr int n = 4;
  using Mask = v4l;
  static constexpr int rows = 3, vecs = 4;
};

// The hot loops are written once for a vector type and compiled twice: with
// four lanes for processors with AVX2 and with two for the base instruction
// set, chosen at run time. Both do the same IEEE operations on every entry.
// REDUVAV_BASE_ISA_ONLY builds the base version alone, to check it on a
// machine that has AVX2. The plain loops are left to the compiler's
// vectoriser in both versions.
#ifdef REDUVAV_BASE_ISA_ONLY
#define VECTOR_CLONES
inline bool useWideVectors() { return false; }
#else
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
inline bool useWideVectors() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#endif

template <class V>
[[gnu::always_inline]] inline V load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class V>
[[gnu::always_inline]] inline void store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline V splat(double x) {
  V v;
  for (int l = 0; l < Lanes<V>::n; ++l) v[l] = x;
  return v;
}

// Lanes of a and b picked by index (b's lanes numbered after a's), the
// indices listed as a mask of type M would hold them; the fuzz build's
// compiler names the builtin differently.
#if defined(__clang__)
#define REDUVAV_SHUFFLE(a, b, M, ...) __builtin_shufflevector(a, b, __VA_ARGS__)
#else
#define REDUVAV_SHUFFLE(a, b, M, ...) __builtin_shuffle(a, b, M{__VA_ARGS__})
#endif

// Whether every lane of a mask of comparisons is set: the lanes folded onto
// the first in a few vector operations instead of one test each.
[[gnu::always_inline]] inline bool allLanes(v2l m) {
  const v2l swapped = REDUVAV_SHUFFLE(m, m, v2l, 1, 0);
  return (m & swapped)[0] != 0;
}
[[gnu::always_inline]] inline bool allLanes(v4l m) {
  const v4l halves = m & REDUVAV_SHUFFLE(m, m, v4l, 2, 3, 0, 1);
  return (halves & REDUVAV_SHUFFLE(halves, halves, v4l, 1, 0, 3, 2))[0] != 0;
}

}  // namespace PROCS::FAST

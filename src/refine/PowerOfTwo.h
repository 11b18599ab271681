// Scaling by a power of two, bit for bit what std::ldexp gives, without its
// call where no rounding can occur.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace refine {

// x * 2^e as std::ldexp(x, e) rounds it. A normal x whose result is normal
// only changes its exponent field: that is added to the bits directly. Zeros
// keep their sign; subnormal, infinite and nan arguments, and results that
// would overflow or become subnormal, are left to std::ldexp.
inline double scaledByPowerOfTwo(double x, int e) {
  constexpr int EXPONENT_BITS = 52;
  constexpr std::uint64_t EXPONENT_MASK = 0x7ff;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int biased = int((bits >> EXPONENT_BITS) & EXPONENT_MASK);
  if (biased == 0 && (bits << 1) == 0) return x;  // a zero of either sign
  if (biased == 0 || biased == int(EXPONENT_MASK) || e <= -int(EXPONENT_MASK) || e >= int(EXPONENT_MASK))
    return std::ldexp(x, e);
  const int scaled = biased + e;
  if (scaled < 1 || scaled >= int(EXPONENT_MASK)) return std::ldexp(x, e);
  return std::bit_cast<double>(bits + (std::uint64_t(std::int64_t(e)) << EXPONENT_BITS));
}

// Every v[q] scaled as scaledByPowerOfTwo scales it, by one multiplication
// each: exact wherever its product is a zero of a zero or a normal number
// (subnormal factors included); the products that would round or overflow,
// and those of infinities and nan, are left to std::ldexp.
inline void scaleByPowerOfTwo(double* v, std::size_t count, int e) {
  constexpr int LARGEST_NORMAL_EXPONENT = std::numeric_limits<double>::max_exponent - 1;
  constexpr int SMALLEST_NORMAL_EXPONENT = std::numeric_limits<double>::min_exponent - 1;
  if (e < SMALLEST_NORMAL_EXPONENT || e > LARGEST_NORMAL_EXPONENT) {
    for (std::size_t q = 0; q < count; ++q) v[q] = std::ldexp(v[q], e);
    return;
  }
  const double factor = std::ldexp(1.0, e);
  constexpr double smallest = std::numeric_limits<double>::min(), largest = std::numeric_limits<double>::max();
  for (std::size_t q = 0; q < count; ++q) {
    const double x = v[q], product = x * factor, size = std::fabs(product);
    v[q] = x == 0 || (size >= smallest && size <= largest) ? product : std::ldexp(x, e);
  }
}

}  // namespace refine

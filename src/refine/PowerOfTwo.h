// Scaling by a power of two, bit for bit what std::ldexp gives, without its
// call where no rounding can occur.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

namespace refine {

// Every v[q] times 2^e as std::ldexp(v[q], e) rounds it, by one multiplication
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

// x * 2^e as std::ldexp(x, e) rounds it.
inline double scaledByPowerOfTwo(double x, int e) {
  scaleByPowerOfTwo(&x, 1, e);
  return x;
}

}  // namespace refine

// Scaling by a power of two, bit for bit what std::ldexp gives, without its
// call where no rounding can occur.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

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

}  // namespace refine

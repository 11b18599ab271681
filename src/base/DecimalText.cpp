// 17 significant digits of a double by exact integer arithmetic.
//
// A finite normal double is m 2^e with m below 2^53. Its 17 digits are
// N = v 10^k rounded, k = 16 - X and X the decimal exponent of v. For
// 10^-6 <= |v| < 10^37 the product m 10^k (k >= 0) or m 2^e (k < 0) fits
// 128 bits, so N and the remainder that rounds it (to nearest, ties to
// even, as the library rounds) are exact. Other values go to the library.
#include "base/DecimalText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace decimal {

namespace {

using u128 = unsigned __int128;

constexpr int PRECISION = 17;
constexpr std::uint64_t SMALLEST_N = 10'000'000'000'000'000ULL / 10;  // 10^16
constexpr std::uint64_t BEYOND_N = 10'000'000'000'000'000ULL * 10;    // 10^17

constexpr std::array<u128, 39> POWERS10 = [] {
  std::array<u128, 39> p{};
  p[0] = 1;
  for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
  return p;
}();

u128 power10(int k) { return POWERS10[std::size_t(k)]; }

// "00" to "99".
constexpr std::array<char, 200> PAIRS = [] {
  std::array<char, 200> p{};
  for (int q = 0; q < 100; ++q) {
    p[std::size_t(2 * q)] = char('0' + q / 10);
    p[std::size_t(2 * q + 1)] = char('0' + q % 10);
  }
  return p;
}();

// The `count` digits of n (below 10^count), by pairs, ending at `end`.
void writeDigits(char* end, std::uint64_t n, int count) {
  for (; count >= 2; count -= 2, n /= 100) {
    end -= 2;
    std::memcpy(end, &PAIRS[std::size_t(n % 100) * 2], 2);
  }
  if (count == 1) *--end = char('0' + n % 10);
}

// floor(m 2^e 10^k), and whether the rest is above, at or below one half (1, 0, -1).
struct Scaled {
  u128 whole;
  int rest;
};

Scaled scaled(std::uint64_t m, int e, int k) {
  if (k >= 0) {
    const u128 num = u128(m) * power10(k);
    if (e >= 0) return {num << e, -1};
    const int s = -e;
    const u128 whole = num >> s, rest = num & ((u128(1) << s) - 1), half = u128(1) << (s - 1);
    return {whole, rest > half ? 1 : rest == half ? 0 : -1};
  }
  const u128 num = u128(m) << e;  // e >= 0 here: v >= 10^17
  const u128 d = power10(-k);
  const u128 whole = num / d, rest2 = (num % d) * 2;
  return {whole, rest2 > d ? 1 : rest2 == d ? 0 : -1};
}

char* writeExponent(char* out, int x) {
  *out++ = 'e';
  *out++ = x < 0 ? '-' : '+';
  const int a = x < 0 ? -x : x;
  if (a >= 100) *out++ = char('0' + a / 100);
  *out++ = char('0' + a / 10 % 10);
  *out++ = char('0' + a % 10);
  return out;
}

}  // namespace

char* writeGeneral17(char* out, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const int biased = int(bits >> 52 & 0x7ff);
  const auto library = [&] { return std::to_chars(out, out + 32, v, std::chars_format::general, PRECISION).ptr; };
  if (biased == 0 || biased == 0x7ff) return library();  // zero, subnormal, infinite, nan
  const std::uint64_t m = (bits & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(1) << 52);
  const int e = biased - 1075;
  // The decimal exponent of the leading bit's power, floor((e + 52) log10 2): X or X - 1.
  int x = int((std::int64_t(e + 52) * 78913) >> 18);
  if (16 - x > 22 || 16 - x < -20) return library();
  Scaled n = scaled(m, e, 16 - x);
  if (n.whole >= BEYOND_N) {
    ++x;
    n = scaled(m, e, 16 - x);
  }
  std::uint64_t N = std::uint64_t(n.whole);
  if (n.rest > 0 || (n.rest == 0 && (N & 1))) ++N;
  if (N == BEYOND_N) {
    N = SMALLEST_N;
    ++x;
  }
  char digits[PRECISION];
  writeDigits(digits + PRECISION, N % 100'000'000, 8);
  writeDigits(digits + PRECISION - 8, N / 100'000'000, 9);
  int used = PRECISION;  // without the trailing zeros
  while (used > 1 && digits[used - 1] == '0') --used;

  if (bits >> 63) *out++ = '-';
  if (x < -4 || x >= PRECISION) {
    *out++ = digits[0];
    if (used > 1) {
      *out++ = '.';
      for (int q = 1; q < used; ++q) *out++ = digits[q];
    }
    return writeExponent(out, x);
  }
  if (x < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int q = 0; q < -x - 1; ++q) *out++ = '0';
    return std::copy(digits, digits + used, out);
  }
  out = std::copy(digits, digits + x + 1, out);
  if (used > x + 1) {
    *out++ = '.';
    out = std::copy(digits + x + 1, digits + used, out);
  }
  return out;
}

char* writeShortest(char* out, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const int biased = int(bits >> 52 & 0x7ff);
  const auto library = [&] { return std::to_chars(out, out + 32, v).ptr; };
  if (biased <= 1 || biased == 0x7ff) return library();  // zero, subnormal and its edge, infinite, nan
  const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
  const std::uint64_t m = fraction | (std::uint64_t(1) << 52);
  const int e = biased - 1075;
  int x = int((std::int64_t(e + 52) * 78913) >> 18);
  if (x < -5 || x > 16) return library();
  // The value and the two halfway points to its neighbours, in quarters of
  // 2^e, at 17 or 18 digits: v 10^k with k = 16 - x >= 0. Below a power of
  // two the lower neighbour is half as far.
  const int k = 16 - x, E = e - 2;
  const bool acceptBounds = (m & 1) == 0;  // a halfway point reads back as v when its mantissa is even
  struct Exact {
    u128 whole;
    bool exact;
  };
  const auto at = [&](std::uint64_t quarters) {
    const u128 num = u128(quarters) * power10(k);
    if (E >= 0) return Exact{num << E, true};
    const int s = -E;
    return Exact{num >> s, (num & ((u128(1) << s) - 1)) == 0};
  };
  // All three are below 10^19 here: 64 bits from now on.
  const Exact lower = at(4 * m - (fraction == 0 ? 1 : 2)), upper = at(4 * m + 2);
  std::uint64_t vm = std::uint64_t(lower.whole),
                vp = std::uint64_t(upper.whole) - (upper.exact && !acceptBounds ? 1 : 0);
  bool vmTrailingZeros = lower.exact && acceptBounds;
  // Digits dropped while a shorter number still lies within the bounds.
  int removed = 0;
  std::uint64_t unit = 1;
  while (vp / 10 > vm / 10) {
    vmTrailingZeros = vmTrailingZeros && vm % 10 == 0;
    vp /= 10;
    vm /= 10;
    unit *= 10;
    ++removed;
  }
  if (vmTrailingZeros)
    while (vm % 10 == 0) {
      vp /= 10;
      vm /= 10;
      unit *= 10;
      ++removed;
    }
  // v at that many digits, rounded to nearest with ties to even, or the
  // number above where that is the lower bound the value does not take.
  const u128 num = u128(4 * m) * power10(k);
  std::uint64_t vr;
  int rest;  // against one half
  if (E >= 0) {
    const std::uint64_t scaledValue = std::uint64_t(num << E);
    vr = scaledValue / unit;
    const std::uint64_t twice = scaledValue % unit * 2;
    rest = twice > unit ? 1 : twice == unit ? 0 : -1;
  } else {
    // v 10^k = num / 2^s; at `removed` digits floor(floor(num / 2^s) / unit),
    // and the rest against a half from the two remainders.
    const int s = -E;
    const std::uint64_t whole = std::uint64_t(num >> s);
    const u128 low = num & ((u128(1) << s) - 1), half = u128(1) << (s - 1);
    vr = whole / unit;
    const std::uint64_t twice = whole % unit * 2;
    if (twice > unit)
      rest = 1;
    else if (twice == unit)
      rest = low == 0 ? 0 : 1;
    else if (twice + 1 == unit)
      rest = low > half ? 1 : low == half ? 0 : -1;
    else
      rest = -1;
  }
  const bool roundUp = rest > 0 || (rest == 0 && (vr & 1));
  const std::uint64_t D = vr + ((vr == vm && !vmTrailingZeros) || roundUp ? 1 : 0);
  // Its digits: log10 2 is 1233 / 4096 to within what 64 bits need.
  int d = ((std::bit_width(D) * 1233) >> 12) + 1;
  if (D < std::uint64_t(power10(d - 1))) --d;
  const int exponent = removed - k;  // v = D 10^exponent
  char digits[20];
  writeDigits(digits + d, D % 100'000'000, std::min(d, 8));
  if (d > 8) writeDigits(digits + d - 8, D / 100'000'000, d - 8);

  // Fixed unless scientific is shorter.
  const int sciExponent = exponent + d - 1;
  const int sciLength = d + (d > 1 ? 1 : 0) + 2 + (std::abs(sciExponent) >= 100 ? 3 : 2);
  const int fixedLength = exponent >= 0 ? d + exponent : -exponent < d ? d + 1 : 2 - exponent;
  // A whole number beyond its shortest digits the library writes fixed in
  // all its digits, exactly.
  if (sciLength >= fixedLength && exponent > 0) return library();
  if (bits >> 63) *out++ = '-';
  if (sciLength < fixedLength) {
    *out++ = digits[0];
    if (d > 1) {
      *out++ = '.';
      out = std::copy(digits + 1, digits + d, out);
    }
    return writeExponent(out, sciExponent);
  }
  if (exponent == 0) return std::copy(digits, digits + d, out);
  if (-exponent < d) {
    out = std::copy(digits, digits + d + exponent, out);
    *out++ = '.';
    return std::copy(digits + d + exponent, digits + d, out);
  }
  *out++ = '0';
  *out++ = '.';
  out = std::fill_n(out, -exponent - d, '0');
  return std::copy(digits, digits + d, out);
}

}  // namespace decimal

// 17 significant digits of a double by exact integer arithmetic.
//
// A finite normal double is m 2^e with m below 2^53. Its 17 digits are
// N = v 10^k rounded, k = 16 - X and X the decimal exponent of v. For
// 10^-6 <= |v| < 10^37 the product m 10^k (k >= 0) or m 2^e (k < 0) fits
// 128 bits, so N and the remainder that rounds it (to nearest, ties to
// even, as the library rounds) are exact. Other values go to the library.
#include "output/GeneralText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace uncertainty {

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

}  // namespace uncertainty

// Text formats shared by the readers and the writer: blank-padded fixed text
// fields, the free-format items of number records and series lines, and the
// fixed-width number fields of result files and the statistics table.
#pragma once

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace TEXT {

// A text field of N characters, padded with blanks. Users take it with its
// trailing blanks removed; leading blanks stay.
template <int N>
struct FixedText {
  char c[N];

  FixedText() { assign({}); }  // all blanks: the empty text

  void assign(std::string_view s) {
    std::size_t n = s.size() < std::size_t(N) ? s.size() : std::size_t(N);
    for (std::size_t i = 0; i < n; ++i) c[i] = s[i];
    for (std::size_t i = n; i < std::size_t(N); ++i) c[i] = ' ';
  }
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return std::string_view(c, n);
  }
};

// Cuts a configuration text record at its first carriage return.
std::string_view cutAtCarriageReturn(std::string_view s);

// ---- Free-format items -------------------------------------------------------
// Items are separated by blanks, tabs or carriage returns, or by one comma
// with optional blanks around it. An item ends only at one of those or at a
// slash. An empty item (two commas, a leading comma) or a slash where an item
// is still needed makes the record unreadable. What follows the last item
// that a read needs is never looked at.

enum class Scan { Item, EndOfLine, Invalid };

struct ItemCursor {
  std::string_view line;
  std::size_t pos = 0;
  bool sawItem = false;   // an item of this record was read already
  bool sawComma = false;  // a comma stands since the last item

  // Continues the record on a following line: the line end was a blank.
  void nextLine(std::string_view l) {
    line = l;
    pos = 0;
  }
};

// Finds the next item of the record; on Item, `token` holds its text.
Scan nextItem(ItemCursor& cur, std::string_view& token);

// An integer item: optional sign and digits that fit in 32 bits.
bool parseInteger(std::string_view token, std::int32_t& value);

// A real item: optional sign, digits with an optional fraction (".5" and "5."
// too) and an optional exponent with E, e, D or d. The value must be finite
// as a double.
bool parseDouble(std::string_view token, double& value);

// A series value: the same form, converted to the nearest 32-bit float, which
// must be finite.
bool parseFloat(std::string_view token, float& value);

// What a plain decimal (optional sign, digits with an optional fraction, no
// exponent) can be read as by one division: its digits as an integer and
// the power of ten of its fraction, when the type holds both exactly. The
// quotient of two exact operands is rounded once, to the nearest value, as
// the library's conversion rounds the decimal itself.
template <class T>
struct PlainReal;
template <>
struct PlainReal<double> {
  static constexpr std::uint64_t MAX_DIGITS_VALUE = std::uint64_t(1) << 53;
  static constexpr int MAX_FRACTION = 22;
  static constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};
template <>
struct PlainReal<float> {
  static constexpr std::uint64_t MAX_DIGITS_VALUE = std::uint64_t(1) << 24;
  static constexpr int MAX_FRACTION = 10;
  static constexpr float POW10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
};

// The plain decimal that starts at `p`, read as parseFloat and parseDouble
// read it when it is the whole token: the end of its characters, with the
// value set; nullptr, with the value untouched, when the characters there
// are no plain decimal in reach of one division. Inline, for the series
// line's reading.
template <class T>
inline const char* readPlainReal(const char* p, const char* end, T& value) {
  using Plain = PlainReal<T>;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  // The digits' integer wraps on a long run, which is then refused below.
  std::uint64_t digits = 0;
  auto take = [&] {
    const char* const begin = p;
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - unsigned('0')) < 10; ++p)
      digits = digits * 10 + d;
    return p - begin;
  };
  const std::ptrdiff_t whole = take();
  std::ptrdiff_t fraction = 0;
  if (p < end && *p == '.') {
    ++p;
    fraction = take();
  }
  if (whole + fraction == 0 || whole + fraction > 19) return nullptr;
  if (digits > Plain::MAX_DIGITS_VALUE || fraction > Plain::MAX_FRACTION) return nullptr;
  const T v = static_cast<T>(digits) / Plain::POW10[fraction];
  value = negative ? -v : v;
  return p;
}

// The same two readings through the library's conversion alone, without the
// shortcut for plain decimals that the two above take: what it is held to.
bool parseDoubleByLibrary(std::string_view token, double& value);
bool parseFloatByLibrary(std::string_view token, float& value);

// ---- Fixed-width fields ------------------------------------------------------

// The E14.6 field: right-aligned in 14 characters, "0." and six correctly
// rounded significant digits, E and a signed two-digit exponent (the E gives
// way to a third exponent digit beyond +-99). Zero, also negative zero, is
// 0.000000E+00; values that are not finite show as NaN, Infinity, -Infinity.
void appendE14(std::string& out, double v);

// The same field written at `at`, which has room for its 14 characters;
// returns the end of the field. Inline (below): result files have millions.
char* writeE14(char* at, double v);

// The same field from the library's correctly rounded conversion alone: what
// writeE14 is held to, and what it leaves to it.
char* writeE14ByLibrary(char* at, double v);

// An integer right-aligned in `width` characters, or `width` asterisks when it
// does not fit.
void appendInt(std::string& out, long long v, int width);

// The same field written at `at`, which has room for `width` characters;
// returns the end of the field.
char* writeIntField(char* at, long long v, int width);

// The two digits of 0 to 99, in order.
inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// writeIntField, with the fields of a date inline: a value of up to four
// digits in a field of at least four, the width known where it is written.
inline char* writeInt(char* at, long long v, int width) {
  if (v < 0 || v >= 10000 || width < 4) return writeIntField(at, v, width);
  char* const end = at + width;
  for (char* p = at; p < end - 4; ++p) *p = ' ';
  const unsigned u = static_cast<unsigned>(v), high = u / 100, low = u % 100;
  end[-4] = high >= 10 ? DIGIT_PAIRS[2 * high] : ' ';
  end[-3] = high != 0 ? DIGIT_PAIRS[2 * high + 1] : ' ';
  end[-2] = u >= 10 ? DIGIT_PAIRS[2 * low] : ' ';
  end[-1] = DIGIT_PAIRS[2 * low + 1];
  return end;
}

// ---- The E14.6 field inline ---------------------------------------------------

inline constexpr std::size_t E14_WIDTH = 14;

// The powers of ten a double holds exactly.
inline constexpr double EXACT_POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The exponent parts of the fields the scaling writes, "E-15" to "E+29".
inline constexpr int E14_LEAST_EXPONENT = -15;
inline constexpr auto E14_EXPONENTS = [] {
  struct Parts {
    char part[45][4];
    constexpr const char* operator[](int i) const { return part[i]; }
  } t{};
  for (int i = 0; i < 45; ++i) {
    const int e = i + E14_LEAST_EXPONENT, a = e < 0 ? -e : e;
    t.part[i][0] = 'E', t.part[i][1] = e < 0 ? '-' : '+';
    t.part[i][2] = char('0' + a / 10), t.part[i][3] = char('0' + a % 10);
  }
  return t;
}();

// The six correctly rounded significant digits come from one correctly
// rounded scaling of |v| by an exact power of ten into [1e5, 1e6): the
// scaled value is within 6e-11 of the exact one, so its rounding to an
// integer is the exact value's unless it lies within 1e-9 of a tie. Such
// values, and those whose scale would be no exact power (zero, subnormals,
// NaN and the infinities too), go to the library.
namespace e14 {

// |v| scaled by 10^k, for k within the table.
inline double scaled(double a, int k) { return k >= 0 ? a * EXACT_POW10[k] : a / EXACT_POW10[-k]; }

// The scale k and |v| scaled into [1e5, 1e6), or false.
inline bool scale(std::uint64_t bits, double a, int& k, double& y) {
  const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  // |v| in [2^-53, 2^90): the scale and the one after it are within the table.
  if (static_cast<unsigned>(binaryExponent + 53) >= 143u) return false;
  // |v| is at least 2^binaryExponent, so floor(log10 |v|) is floor(binaryExponent
  // * log10(2)) or one more: the first scaling lands in [1e5, 1e7).
  k = 5 - ((binaryExponent * 78913) >> 18);  // 78913 / 2^18 is log10(2) to 1e-6
  y = scaled(a, k);
  if (y >= 1e6) y = scaled(a, --k);
  return y >= 1e5 && y < 1e6;
}

// The field of v from y, |v| scaled by the exact 10^k into [1e5, 1e6).
inline char* field(char* at, double v, std::uint64_t bits, double y, int k) {
  // y + 2^52 is y rounded to an integer, held in its low bits; y less that
  // integer is exact, and within 1e-9 of a half at a tie.
  const double shifted = y + 0x1p52;
  if (std::fabs(y - (shifted - 0x1p52)) > 0.5 - 1e-9) return writeE14ByLibrary(at, v);
  std::uint32_t digits = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(shifted));
  int exponent = 6 - k;
  if (digits == 1000000) digits = 100000, ++exponent;
  // The digit pairs from a fixed-point fraction digits / 10^4 in 32 bits: the
  // multiplier's excess stays below 0.63 of the last pair's unit.
  const std::uint64_t f = digits * std::uint64_t(429497);  // 2^32 / 10^4, rounded up
  const std::uint64_t r1 = std::uint64_t(static_cast<std::uint32_t>(f)) * 100;
  const std::uint64_t r2 = std::uint64_t(static_cast<std::uint32_t>(r1)) * 100;
  std::memcpy(at, (bits >> 63) ? " -0." : "  0.", 4);
  std::memcpy(at + 4, DIGIT_PAIRS + 2 * (f >> 32), 2);
  std::memcpy(at + 6, DIGIT_PAIRS + 2 * (r1 >> 32), 2);
  std::memcpy(at + 8, DIGIT_PAIRS + 2 * (r2 >> 32), 2);
  std::memcpy(at + 10, E14_EXPONENTS[exponent - E14_LEAST_EXPONENT], 4);
  return at + E14_WIDTH;
}

}  // namespace e14

inline char* writeE14(char* at, double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  const double a = std::bit_cast<double>(bits & ~(std::uint64_t(1) << 63));
  int k = 0;
  double y = 0;
  if (!e14::scale(bits, a, k, y)) return writeE14ByLibrary(at, v);
  return e14::field(at, v, bits, y, k);
}

// The scale of the last field of a column of E14.6 fields: the values of a
// column mostly share their decade, so it is tried first. Any scale of the
// table that lands the value in [1e5, 1e6) gives the same field.
class E14Column {
 public:
  char* write(char* at, double v) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    const double a = std::bit_cast<double>(bits & ~(std::uint64_t(1) << 63));
    double y = e14::scaled(a, k_);  // NaN, zero and the infinities fail the test below
    if (!(y >= 1e5 && y < 1e6)) {
      int k = 0;
      if (!e14::scale(bits, a, k, y)) return writeE14ByLibrary(at, v);
      k_ = k;
    }
    return e14::field(at, v, bits, y, k_);
  }

 private:
  int k_ = 0;  // always a scale of the table
};

}  // namespace TEXT

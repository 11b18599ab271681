// Text formats shared by the readers and the writer: blank-padded fixed text
// fields, the free-format items of number records and series lines, and the
// fixed-width number fields of result files and the statistics table.
#pragma once

#include <cstddef>
#include <cstdint>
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
    for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - unsigned('0')) < 10; ++p) digits = digits * 10 + d;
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
// returns the end of the field.
char* writeE14(char* at, double v);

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

}  // namespace TEXT

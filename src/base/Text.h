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

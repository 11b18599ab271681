// Text formats: fixed text fields, free-format items, fixed-width numbers.
#include "base/Text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/Formats.h"

namespace TEXT {

std::string_view cutAtCarriageReturn(std::string_view s) {
  std::size_t cr = s.find('\r');
  return cr == std::string_view::npos ? s : s.substr(0, cr);
}

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }
bool endsItem(char ch) { return isBlank(ch) || ch == ',' || ch == '/'; }
bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Checks the real-number form and copies it into `buf` in the form that
// std::from_chars reads: no leading plus, exponent letter e.
bool normaliseReal(std::string_view t, char* buf, std::size_t cap, std::size_t& len) {
  std::size_t i = 0, n = t.size();
  if (n == 0 || n >= cap) return false;
  len = 0;
  if (t[i] == '+' || t[i] == '-') {
    if (t[i] == '-') buf[len++] = '-';
    ++i;
  }
  std::size_t digits = 0;
  while (i < n && isDigit(t[i])) buf[len++] = t[i++], ++digits;
  if (i < n && t[i] == '.') {
    buf[len++] = t[i++];
    while (i < n && isDigit(t[i])) buf[len++] = t[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd')) {
    buf[len++] = 'e';
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) buf[len++] = t[i++];
    std::size_t expDigits = 0;
    while (i < n && isDigit(t[i])) buf[len++] = t[i++], ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  buf[len] = '\0';
  return true;
}

// True with the value for a plain decimal in reach of one division; false
// for anything else, which the caller reads the long way.
template <class T>
bool parsePlainReal(std::string_view t, T& value) {
  const char* const end = t.data() + t.size();
  T v{};
  if (readPlainReal(t.data(), end, v) != end) return false;
  value = v;
  return true;
}

template <class T>
bool parseRealByLibrary(std::string_view token, T& value) {
  // Long tokens are legal ("0.000...0001"); the buffer covers any token of a
  // series line and is grown for the rare longer configuration item.
  char small[320];
  std::string big;
  char* buf = small;
  std::size_t cap = sizeof small;
  if (token.size() + 1 >= cap) {
    big.resize(token.size() + 2);
    buf = big.data();
    cap = big.size();
  }
  std::size_t len = 0;
  if (!normaliseReal(token, buf, cap, len)) return false;
  T v{};
  auto r = std::from_chars(buf, buf + len, v, std::chars_format::general);
  if (r.ptr != buf + len) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range is an overflow (refused) or an underflow, whose nearest
    // value is a signed zero.
    double d = std::strtod(buf, nullptr);
    if (std::isinf(d)) return false;
    if constexpr (sizeof(T) == sizeof(float)) {
      if (std::fabs(d) >= 1.0) return false;
    }
    v = std::signbit(d) ? -T(0) : T(0);
  } else if (r.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

Scan nextItem(ItemCursor& cur, std::string_view& token) {
  std::string_view l = cur.line;
  std::size_t& p = cur.pos;
  for (;;) {
    while (p < l.size() && isBlank(l[p])) ++p;
    if (p >= l.size()) return Scan::EndOfLine;
    if (l[p] == ',') {
      if (cur.sawComma || !cur.sawItem) return Scan::Invalid;  // empty item
      cur.sawComma = true;
      ++p;
      continue;
    }
    if (l[p] == '/') return Scan::Invalid;  // the list ends before this item
    break;
  }
  std::size_t b = p;
  while (p < l.size() && !endsItem(l[p])) ++p;
  token = l.substr(b, p - b);
  cur.sawItem = true;
  cur.sawComma = false;
  return Scan::Item;
}

bool parseInteger(std::string_view t, std::int32_t& value) {
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  if (i == t.size()) return false;
  long long v = 0;
  for (; i < t.size(); ++i) {
    if (!isDigit(t[i])) return false;
    v = v * 10 + (t[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// Series values are nearly always plain decimals of a few digits.
bool parseDouble(std::string_view token, double& value) {
  return parsePlainReal(token, value) || parseRealByLibrary(token, value);
}
bool parseFloat(std::string_view token, float& value) {
  return parsePlainReal(token, value) || parseRealByLibrary(token, value);
}
bool parseDoubleByLibrary(std::string_view token, double& value) { return parseRealByLibrary(token, value); }
bool parseFloatByLibrary(std::string_view token, float& value) { return parseRealByLibrary(token, value); }

static_assert(E14_WIDTH == formats::NUMBER_WIDTH);

// Kept out of line, so that the common field needs no stack frame of its size.
char* writeE14ByLibrary(char* at, double v) {
  char field[32];
  std::size_t len = 0;
  if (std::isnan(v)) {
    const std::string_view word = formats::E14_NAN;
    std::memcpy(field, word.data(), len = word.size());
  } else if (std::isinf(v)) {
    const std::string_view word = v < 0 ? formats::E14_MINUS_INFINITY : formats::E14_INFINITY;
    std::memcpy(field, word.data(), len = word.size());
  } else if (v == 0) {
    std::memcpy(field, "0.000000E+00", len = 12);
  } else {
    // d.ddddde+XX from to_chars, then shifted to 0.dddddd with exponent + 1.
    char sci[32];
    auto r = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific, 5);
    std::size_t n = static_cast<std::size_t>(r.ptr - sci);
    std::size_t i = 0;
    if (sci[0] == '-') field[len++] = '-', i = 1;
    field[len++] = '0';
    field[len++] = '.';
    field[len++] = sci[i];
    for (std::size_t k = i + 2; k < i + 7; ++k) field[len++] = sci[k];
    int e = 0;
    std::from_chars(sci + i + 8 + (sci[i + 8] == '+'), sci + n, e);
    e += 1;
    if (e >= -99 && e <= 99) field[len++] = 'E';
    field[len++] = e < 0 ? '-' : '+';
    int a = e < 0 ? -e : e;
    if (a >= 100) field[len++] = char('0' + a / 100);
    field[len++] = char('0' + a / 10 % 10);
    field[len++] = char('0' + a % 10);
  }
  std::memset(at, ' ', E14_WIDTH - len);
  std::memcpy(at + (E14_WIDTH - len), field, len);
  return at + E14_WIDTH;
}

void appendE14(std::string& out, double v) {
  char field[formats::NUMBER_WIDTH];
  out.append(field, writeE14(field, v));
}

char* writeIntField(char* at, long long v, int width) {
  if (v >= 0 && width > 0) {
    // Digits from the right; what is left of v once the field is full does not fit.
    int i = width;
    do {
      at[--i] = char('0' + v % 10);
      v /= 10;
    } while (v != 0 && i > 0);
    if (v != 0) {
      std::memset(at, '*', static_cast<std::size_t>(width));
    } else {
      std::memset(at, ' ', static_cast<std::size_t>(i));
    }
    return at + width;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  const std::size_t len = static_cast<std::size_t>(r.ptr - buf), w = static_cast<std::size_t>(width);
  if (len > w) {
    std::memset(at, '*', w);
  } else {
    std::memset(at, ' ', w - len);
    std::memcpy(at + (w - len), buf, len);
  }
  return at + w;
}

void appendInt(std::string& out, long long v, int width) {
  if (width <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(width));
  writeInt(out.data() + at, v, width);
}

}  // namespace TEXT

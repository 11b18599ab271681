// The quick readings of the common forms give what the general readings
// give, bit for bit, and refuse the same input: a plain decimal against the
// library's conversion, a series line against the item-by-item reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/Text.h"
#include "io/SeriesReader.h"

namespace {

template <class T>
struct Reading {
  bool ok = false;
  T value{};
};

template <class T>
std::uint64_t bitsOf(T v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof v);
  return bits;
}

// The token read both ways agrees: accepted by both or neither, and to the
// same bits.
template <class T, class Fast, class Library>
void expectSameReading(const std::string& token, Fast fast, Library library, int& wrong) {
  Reading<T> a, b;
  a.ok = fast(token, a.value);
  b.ok = library(token, b.value);
  const bool same = a.ok == b.ok && (!a.ok || bitsOf(a.value) == bitsOf(b.value));
  if (!same && ++wrong <= 10)
    ADD_FAILURE() << (sizeof(T) == 4 ? "float" : "double") << " token '" << token << "': " << a.ok << " " << a.value
                  << " != " << b.ok << " " << b.value;
}

void expectBothReadingsAgree(const std::string& token, int& wrong) {
  expectSameReading<double>(token, TEXT::parseDouble, TEXT::parseDoubleByLibrary, wrong);
  expectSameReading<float>(token, TEXT::parseFloat, TEXT::parseFloatByLibrary, wrong);
}

TEST(RealItems, ShortcutAgreesOnTheEdgesOfItsReach) {
  const std::vector<std::string> tokens = {
      // The forms of a plain decimal, with signs and zeros.
      "0", "-0", "+0", "-0.0", "0.", ".0", "-.5", "+5.", "5", "78.234", "-78.234", "0000000000000000000000078.5",
      "78.50000000000", "0.1", "0.3", "1234567.891",
      // The digits' integer at and past what each type holds exactly.
      "16777216", "16777217", "1677721.7", "16777218", "9007199254740992", "9007199254740993", "900719925474099.3",
      "9999999999999999999", "99999999999999999999", "18446744073709551616", "0.30000000000000004",
      // The fraction's power of ten at and past each type's exact ones.
      "0.0000000001", "0.00000000001", "1.2345678901", "0.0000000000000000000001", "0.00000000000000000000001",
      "3.4028234663852886e38", "340282346638528859811704183484516925440",
      "340282356779733661637539395458142568448",  // past the largest float
      // Halfway cases of float: 2^24 + 1 and 2^24 + 3 lie between two floats.
      "16777217.0", "16777219", "1.6777217", "0.16777217",
      // What is no plain decimal goes the long way, and its verdict stays.
      "1e5", "1E5", "1d5", "1D-5", "-2.5e-3", "1e400", "1e-400", "", "-", "+", ".", "-.", "1.2.3", "12a", "1,5", "0x10",
      "inf", "nan", " 1", "1 ", "--1", "+-1", "1..", "..1"};
  int wrong = 0;
  for (const auto& t : tokens) expectBothReadingsAgree(t, wrong);
  EXPECT_EQ(wrong, 0);
}

// Random plain decimals of up to 24 digits, the point anywhere, values of a
// series' kind and beyond.
TEST(RealItems, ShortcutAgreesOnRandomDecimals) {
  std::mt19937_64 rng(25);
  std::uniform_int_distribution<int> length(1, 24), digit(0, 9), coin(0, 3);
  int wrong = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string t;
    if (coin(rng) == 0) t += '-';
    const int n = length(rng);
    std::uniform_int_distribution<int> pointAt(-1, n);
    const int point = pointAt(rng);  // -1: no point
    for (int k = 0; k < n; ++k) {
      if (k == point) t += '.';
      t += static_cast<char>('0' + digit(rng));
    }
    if (point == n) t += '.';
    expectBothReadingsAgree(t, wrong);
  }
  EXPECT_EQ(wrong, 0);
}

// Digits' integers around what each type holds, with every length of
// fraction up to past the exact powers of ten of either type.
TEST(RealItems, ShortcutAgreesAtEveryLengthOfFraction) {
  std::mt19937_64 rng(11);
  const std::uint64_t reaches[] = {std::uint64_t(1) << 24, std::uint64_t(1) << 53};
  int wrong = 0;
  for (const std::uint64_t reach : reaches) {
    std::uniform_int_distribution<std::uint64_t> digits(1, reach + reach / 8);
    for (int fraction = 0; fraction <= 25; ++fraction)
      for (int i = 0; i < 2000; ++i) {
        std::string t = std::to_string(digits(rng));
        if (static_cast<int>(t.size()) <= fraction) t.insert(0, static_cast<std::size_t>(fraction) + 1 - t.size(), '0');
        t.insert(t.size() - static_cast<std::size_t>(fraction), 1, '.');
        expectBothReadingsAgree(t, wrong);
      }
  }
  EXPECT_EQ(wrong, 0);
}

// Every float a series value can be, written shortest and with nine digits,
// reads back as itself.
TEST(RealItems, FloatsWrittenOutReadBackAsThemselves) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> values(-10000.0f, 10000.0f);
  int wrong = 0;
  for (int i = 0; i < 50000; ++i) {
    const float v = values(rng);
    char text[64];
    for (const char* format : {"%.9g", "%.3f", "%.6f"}) {
      std::snprintf(text, sizeof text, format, static_cast<double>(v));
      expectBothReadingsAgree(text, wrong);
    }
  }
  EXPECT_EQ(wrong, 0);
}

template <class T>
struct LineReading {
  bool ok = false;
  std::int32_t year = -1, month = -1, day = -1;
  T value{};
  bool operator==(const LineReading& o) const {
    return ok == o.ok && year == o.year && month == o.month && day == o.day && bitsOf(value) == bitsOf(o.value);
  }
};

template <class T>
void expectSameLineReading(const std::string& line, formats::Resolution res, int& wrong) {
  LineReading<T> quick, byItems;
  quick.ok = INPOUTP::parseSeriesLine(line, res, quick.year, quick.month, quick.day, quick.value);
  byItems.ok = INPOUTP::parseSeriesLineByItems(line, res, byItems.year, byItems.month, byItems.day, byItems.value);
  if (!(quick == byItems) && ++wrong <= 10)
    ADD_FAILURE() << (sizeof(T) == 4 ? "float" : "double") << " line '" << line << "' (resolution "
                  << static_cast<int>(res) << "): " << quick.ok << " " << quick.year << " " << quick.month << " "
                  << quick.day << " " << quick.value << " != " << byItems.ok << " " << byItems.year << " "
                  << byItems.month << " " << byItems.day << " " << byItems.value;
}

void expectLineReadingsAgree(const std::string& line, int& wrong) {
  for (const auto res : {formats::Resolution::Daily, formats::Resolution::Monthly, formats::Resolution::Annual}) {
    expectSameLineReading<float>(line, res, wrong);
    expectSameLineReading<double>(line, res, wrong);
  }
}

TEST(SeriesLines, QuickReadingAgreesOnEveryForm) {
  const std::vector<std::string> lines = {"2005  1  1 87.381",
                                          "2005 1 1 87.381 and more",
                                          "\t2005\t1\t1\t87.381\r",
                                          "  2005  1  87.381  ",
                                          "2005",
                                          "2005 1",
                                          "2005 1 1",
                                          "2005 1 1 ",
                                          "",
                                          "   ",
                                          "2005,1,1,87.381",
                                          "2005 , 1 , 1 , 87.381",
                                          "2005 1 1 ,87.381",
                                          "2005 1 1 87.381,",
                                          "2005 1 1 87.381/",
                                          "2005 1 1 /87.381",
                                          "2005/1/1 87.381",
                                          ",2005 1 1 87.381",
                                          "2005 1 1 ,,87.381",
                                          "+2005 1 1 87.381",
                                          "-2005 -1 -1 -87.381",
                                          "2005 +1 1 87.381",
                                          "2005 1 1 +87.381",
                                          "0002005 01 001 87.381",
                                          "123456789 1 1 5",
                                          "1234567890 1 1 5",
                                          "2147483647 1 1 5",
                                          "2147483648 1 1 5",
                                          "99999999999999999999 1 1 5",
                                          "2005x 1 1 5",
                                          "2005 1.0 1 5",
                                          "2005 1 1 8e1",
                                          "2005 1 1 8d1",
                                          "2005 1 1 8e",
                                          "2005 1 1 1e999",
                                          "2005 1 1 nan",
                                          "2005 1 1 .",
                                          "2005 1 1 -",
                                          "2005 1 1 5x",
                                          "2005 1 1 5.5.5",
                                          "2005 1 1 87.381e2",
                                          "2005 1 1 87.381x",
                                          "2005 1 1 87.381\t9",
                                          "2005 1 1 -.5",
                                          "2005 1 1 5.",
                                          "2005 1 1 16777217",
                                          "2005 1 1 9007199254740993",
                                          "2005 1 1 1234567890123456789",
                                          "2005 1 1 12345678901234567890",
                                          "2005 1 1 0.00000000001",
                                          "2005 1 1 -0.0",
                                          std::string("2005 1 1 5\0 6", 14),
                                          std::string("2005\0 1 1 5", 12)};
  int wrong = 0;
  for (const auto& l : lines) expectLineReadingsAgree(l, wrong);
  EXPECT_EQ(wrong, 0);
}

// Random lines of the characters that matter to the items, built of runs of
// digits, separators and signs so that most come near a valid line.
TEST(SeriesLines, QuickReadingAgreesOnRandomLines) {
  std::mt19937_64 rng(3);
  const std::string pieces[] = {" ",  "  ",   "\t", "\r",     ",",         "/",          "+",
                                "-",  ".",    "e",  "D",      "x",         "0",          "7",
                                "12", "2005", "31", "87.381", "123456789", "1234567890", "99999999999"};
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), count(0, 12), gap(0, 4);
  int wrong = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string line;
    const std::size_t n = count(rng);
    for (std::size_t k = 0; k < n; ++k) {
      line += pieces[piece(rng)];
      if (gap(rng) != 0) line += ' ';  // mostly blanks between the pieces
    }
    expectLineReadingsAgree(line, wrong);
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

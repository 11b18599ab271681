// The items of a series line: separators, item boundaries, number forms and
// their limits. Each case is the first line of a file whose six further
// lines are valid, so the line under test either becomes point 1 or is
// reported (or, outside the period, passed over silently).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "SeriesKit.h"
#include "run/InOut.h"

using serieskit::Outcome;

namespace {

// Invalid and Silent expect the same outcome and the same count of 6. They differ only in the list
// of reported lines, {1} against none.
enum class Line { Kept, Invalid, Silent };

struct Case {
  const char* resol;
  std::string line;
  Line result;
  // Held as a float, so a case states the single-precision result: 0.1f widened to double is about
  // 0.10000000149, which the double 0.1 would not equal. Left at 0 for lines that are not kept,
  // where it is not compared.
  float value = 0;        // the value of point 1 when kept
  std::int32_t year = 2000;
};

// Six equal lines in the form the resolution needs: year, then month, then day, then the value 1.
// Six is one short of what the outcome Used takes in these tests, so the line under test decides
// between Used and TooFew. Their year is 2001 while kept lines carry 2000, which lets the first
// year show where point 1 came from.
std::string fillers(const std::string& resol) {
  const char* one = resol == "daily" ? "2001 1 1 1\n" : resol == "monthly" ? "2001 1 1\n" : "2001 1\n";
  std::string s;
  for (int i = 0; i < 6; ++i) s += one;
  return s;
}

// Runs one case through the whole series reading and compares the reported lines, the outcome and
// the count. The line feed is added here, so a case ending in \r stands for a line with a CR LF
// ending. The trace names the case, since many cases share one test.
void check(const Case& c) {
  SCOPED_TRACE(std::string(c.resol) + " line '" + c.line + "'");
  const bool kept = c.result == Line::Kept;
  const auto state = serieskit::runSeries(c.resol, "1900 2100", c.line + "\n" + fillers(c.resol),
                       c.result == Line::Invalid ? std::vector<int>{1} : std::vector<int>{},
                       kept ? Outcome::Used : Outcome::TooFew, kept ? 7 : 6);
  // A kept line must supply both value and year of point 1. Otherwise the first year must be the
  // fillers' 2001, so a refused line has left nothing behind. The comparison is by value, so "-0"
  // passes with either sign of zero.
  if (kept) {
    EXPECT_EQ(state->series.YDATA(1), static_cast<double>(c.value));
    EXPECT_EQ(state->series.FIRSTYR, c.year);
  } else {
    EXPECT_EQ(state->series.FIRSTYR, 2001);
  }
}

// What 3.4028234e38 must round to: the largest float is about 3.40282347e38, and the text lies
// within half a float step of it. The trailing underscore keeps the name apart from the FLT_MAX
// macro.
const float FLT_MAX_ = std::numeric_limits<float>::max();

}  // namespace

// Blanks, tabs and carriage returns separate items in any number, with at most one comma among
// them. A second comma, or one before the first item, makes the line invalid instead of being
// skipped. A semicolon, a minus sign or a vertical tab does not separate.
TEST(SeriesItems, Separators) {
  const Case cases[] = {
      {"annual", "2000 5", Line::Kept, 5},
      {"annual", "2000\t5", Line::Kept, 5},
      {"annual", "  \t 2000   \t 5  \t ", Line::Kept, 5},
      {"annual", "2000,5", Line::Kept, 5},
      {"annual", "2000 , 5", Line::Kept, 5},
      {"annual", "2000 ,5", Line::Kept, 5},
      {"annual", "2000,\t5", Line::Kept, 5},
      {"annual", "2000\r5", Line::Kept, 5},
      {"annual", "2000 5\r", Line::Kept, 5},
      {"daily", "2000,1,1,5", Line::Kept, 5},
      {"daily", "2000 1, 1 ,5", Line::Kept, 5},
      {"monthly", "2000\t1\t5\r", Line::Kept, 5},
      {"annual", "2000,,5", Line::Invalid},
      {"annual", "2000 , , 5", Line::Invalid},
      {"annual", ",2000 5", Line::Invalid},
      {"annual", " , 2000 5", Line::Invalid},
      {"monthly", "2000,,1 5", Line::Invalid},
      {"annual", "2000;5", Line::Invalid},
      {"annual", "2000-5", Line::Invalid},
      {"annual", "2000\v5", Line::Invalid},
  };
  for (const auto& c : cases) check(c);
}

// Reading stops after the last item needed: the second for annual, the third for monthly, the
// fourth for daily lines. What follows a separator there is ignored, so "2000 12,5" gives 12 and
// not 12.5. A slash may close the last item, but one met earlier ends the line with items lacking,
// which makes it invalid.
TEST(SeriesItems, WhatFollowsTheLastItem) {
  const Case cases[] = {
      {"annual", "2000 5 remark", Line::Kept, 5},
      {"annual", "2000 5,6", Line::Kept, 5},
      {"annual", "2000 12,5", Line::Kept, 12},
      {"annual", "2000 5/", Line::Kept, 5},
      {"annual", "2000 5 /", Line::Kept, 5},
      {"annual", "2000 5/junk", Line::Kept, 5},
      {"annual", "2000 5 2*5", Line::Kept, 5},
      {"annual", "2000 5 ,,", Line::Kept, 5},
      {"annual", "2000 5 nan", Line::Kept, 5},
      {"daily", "2000 1 1 5 6 7 8", Line::Kept, 5},
      {"annual", "2000 /", Line::Invalid},
      {"annual", "2000/ 5", Line::Invalid},
      {"annual", "2000/5", Line::Invalid},
      {"monthly", "2000 1/ 5", Line::Invalid},
      {"annual", "/2000 5", Line::Invalid},
      {"annual", "2000", Line::Invalid},
      {"annual", "2000 ", Line::Invalid},
      {"annual", "2000,", Line::Invalid},
      {"daily", "2000 1 1", Line::Invalid},
      {"annual", "", Line::Invalid},
      {"annual", "   ", Line::Invalid},
      {"annual", "Year Value", Line::Invalid},
  };
  for (const auto& c : cases) check(c);
}

// The character directly after an item counts even when the rest of the line would be ignored:
// "2000 5 remark" is kept, "2000 5;" is not. The explicit length 7 in the last case keeps the zero
// byte in the string, which would otherwise end at the 5.
TEST(SeriesItems, ItemsEndOnlyAtASeparator) {
  const Case cases[] = {
      {"annual", "2000 5;", Line::Invalid},
      {"annual", "2000 12abc", Line::Invalid},
      {"annual", "2000abc 5", Line::Invalid},
      {"annual", "2000 1.5+3", Line::Invalid},
      {"annual", "2000 1.5-3", Line::Invalid},
      {"annual", "2000 5%", Line::Invalid},
      {"annual", "2000 (5)", Line::Invalid},
      {"annual", "2000 5\"", Line::Invalid},
      {"annual", std::string("2000 5\0", 7), Line::Invalid},
  };
  for (const auto& c : cases) check(c);
}

// The limit is the 32-bit range, not the number of digits, so leading zeros do no harm. 2147483647
// fits and merely lies outside 1900 to 2100, hence Silent; 2147483648 does not fit, hence Invalid.
// The month 4294967297 is 2^32 + 1 and would pass as month 1 if its upper bits were dropped.
TEST(SeriesItems, IntegerItems) {
  const Case cases[] = {
      {"annual", "+2000 5", Line::Kept, 5, 2000},
      {"annual", "02000 5", Line::Kept, 5, 2000},
      {"annual", "00000000000000000000002000 5", Line::Kept, 5, 2000},
      {"monthly", "2000 +01 5", Line::Kept, 5, 2000},
      {"annual", "2147483647 5", Line::Silent},
      {"annual", "-2147483648 5", Line::Silent},
      {"annual", "2147483648 5", Line::Invalid},
      {"annual", "-2147483649 5", Line::Invalid},
      {"annual", "99999999999999999999 5", Line::Invalid},
      {"monthly", "2000 4294967297 5", Line::Invalid},
      {"daily", "2000 1 2147483648 5", Line::Invalid},
      {"annual", "2000.0 5", Line::Invalid},
      {"annual", "2e3 5", Line::Invalid},
      {"annual", "2*2000 5", Line::Invalid},
      {"annual", "- 2000 5", Line::Invalid},
      {"annual", "+-2000 5", Line::Invalid},
      {"annual", "0x7D0 5", Line::Invalid},
  };
  for (const auto& c : cases) check(c);
}

// A value needs a digit in its mantissa and, after an exponent letter (e or d, either case),
// another in its exponent. Too large for a float is invalid, too small is not: 1e-40 stays as a
// subnormal and 1e-50 becomes 0.
TEST(SeriesItems, ValueForms) {
  const Case cases[] = {
      {"annual", "2000 -5", Line::Kept, -5},
      {"annual", "2000 +5", Line::Kept, 5},
      {"annual", "2000 .5", Line::Kept, 0.5f},
      {"annual", "2000 -.5", Line::Kept, -0.5f},
      {"annual", "2000 5.", Line::Kept, 5},
      {"annual", "2000 1.5E3", Line::Kept, 1500},
      {"annual", "2000 1.5e3", Line::Kept, 1500},
      {"annual", "2000 1.5d3", Line::Kept, 1500},
      {"annual", "2000 1.5D+3", Line::Kept, 1500},
      {"annual", "2000 15e-1", Line::Kept, 1.5f},
      {"annual", "2000 5.E1", Line::Kept, 50},
      {"annual", "2000 .5e1", Line::Kept, 5},
      {"annual", "2000 0.1", Line::Kept, 0.1f},
      {"annual", "2000 -0", Line::Kept, -0.0f},
      {"annual", "2000 3.4028234e38", Line::Kept, FLT_MAX_},
      {"annual", "2000 -3.4028234e38", Line::Kept, -FLT_MAX_},
      {"annual", "2000 1e-40", Line::Kept, 1e-40f},
      {"annual", "2000 1e-50", Line::Kept, 0},
      {"annual", "2000 0.100000000000000000000000000000000000000000001", Line::Kept, 0.1f},
      {"annual", "2000 .", Line::Invalid},
      {"annual", "2000 -", Line::Invalid},
      {"annual", "2000 e5", Line::Invalid},
      {"annual", "2000 1e", Line::Invalid},
      {"annual", "2000 1e+", Line::Invalid},
      {"annual", "2000 1.5q3", Line::Invalid},
      {"annual", "2000 1..5", Line::Invalid},
      {"annual", "2000 1.5e3.0", Line::Invalid},
      {"annual", "2000 nan", Line::Invalid},
      {"annual", "2000 NaN", Line::Invalid},
      {"annual", "2000 inf", Line::Invalid},
      {"annual", "2000 -Infinity", Line::Invalid},
      {"annual", "2000 1e39", Line::Invalid},
      {"annual", "2000 -1e39", Line::Invalid},
      {"annual", "2000 3.5e38", Line::Invalid},
      {"annual", "2000 1e99999999999999999999", Line::Invalid},
      {"annual", "2000 2*5", Line::Invalid},
      {"annual", "2000 0x10", Line::Invalid},
  };
  for (const auto& c : cases) check(c);
}

// Only the first 256 characters of a line are read.
TEST(SeriesItems, LineCutAt256Characters) {
  // Pads the year with blanks up to the column before the text. The column must be at least 6, or
  // no blank would be left between year and value.
  auto at = [](std::size_t column, const std::string& text) {  // text starting at this column (from 1)
    std::string l = "2000";
    l.resize(column - 1, ' ');
    return l + text;
  };
  // With "75" at column 256 only the 7 is read, and "1.5e3" from column 254 loses its exponent and
  // gives 1.5. At column 257 no value is left. The 1000 further characters must be dropped with
  // their line: if they came back as a line of their own, it would be reported and fail the case.
  const Case cases[] = {
      {"annual", at(255, "75"), Line::Kept, 75},
      {"annual", at(256, "75"), Line::Kept, 7},
      {"annual", at(254, "1.5e3"), Line::Kept, 1.5f},
      {"annual", at(257, "75"), Line::Invalid},
      {"annual", at(250, "5 ") + std::string(1000, 'x'), Line::Kept, 5},
      {"annual", std::string(300, ' ') + "2000 5", Line::Invalid},
  };
  for (const auto& c : cases) check(c);
}

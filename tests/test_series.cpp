// Series files: which lines become points, the time coordinate of each, and
// why a series is skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SeriesKit.h"
#include "run/InOut.h"

using serieskit::Outcome;

namespace {

// An expected point: `t` is the time coordinate in years, counted from the year of the first kept
// line, and `y` the value. With a first line in 2001, an annual line of 2003 has t = 3, a monthly
// one for March 2003 has 2 + 3/12.
struct Point {
  double t;
  double y;
};

// One series file and what must come of it. `years` is the period as the configuration gives it,
// both ends included: "2000 2002" keeps a line of 2002.
struct Case {
  const char* name;
  const char* resol;
  const char* years;
  std::string content;
  // Counted from 1 over all lines of the file, so blank lines and lines outside the period move
  // the numbers on.
  std::vector<int> invalid;  // line numbers reported as not parsing
  Outcome outcome;
  // Points kept, also when the series is then skipped: six good lines give TooFew with ndata 6.
  int ndata;
  // May be shorter than ndata, even empty, but never longer: check() reads as many points as are
  // listed here.
  std::vector<Point> points;  // the first points, bit for bit
  // Years of the first and the last line in file order, not the smallest and largest: a file
  // running from 2005 to 2010 and ending with 2004 has 2005 and 2004.
  int firstyr, lastyr;
};

// Joins n copies without a separator, so `line` must bring its own line end; n = 0 gives an empty
// string.
std::string repeat(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

const char* ALL = "1900 2100";
// The full range of a 32-bit int, so that the period filter drops no line of the extreme-year
// cases.
const char* WIDE = "-2147483648 2147483647";
// Days per year in the daily coordinate, the same for leap and ordinary years. 31 December of a
// leap year is thus 366 / D, about 1.0021, still before the next 1 January at 1 + 1 / D, about
// 1.0027.
const double D = 365.25;

// Seven is the smallest number of points that is used; one line less gives TooFew.
const std::string SEVEN_ANNUAL = "2001 1\n2002 2\n2003 3\n2004 4\n2005 5\n2006 6\n2007 7\n";

// Runs one case. The expected invalid lines, outcome and count go to runSeries; the points and the
// two years are compared here on the state it returns.
void check(const Case& c) {
  SCOPED_TRACE(c.name);
  const auto state = serieskit::runSeries(c.resol, c.years, c.content, c.invalid, c.outcome, c.ndata);
  // TDATA and YDATA count from 1, the list from 0. The comparison is exact, so an expected value
  // has to be written as an expression that rounds to the same double.
  for (std::size_t n = 0; n < c.points.size(); ++n) {
    EXPECT_EQ(state->series.TDATA(int(n) + 1), c.points[n].t) << "point " << n + 1;
    EXPECT_EQ(state->series.YDATA(int(n) + 1), c.points[n].y) << "point " << n + 1;
  }
  // With no point kept there is no first or last line to take a year from; the zeros in such cases
  // are fillers.
  if (c.ndata > 0) {
    EXPECT_EQ(state->series.FIRSTYR, c.firstyr);
    EXPECT_EQ(state->series.LASTYR, c.lastyr);
  }
}

}  // namespace

TEST(Series, WhichLinesArePoints) {
  // In the case of silent lines, 12 lines less three outside the period (1, 2, 5) and two that do
  // not parse (3, 10) leave the 7 points. A bad month is reported even outside the period: "1800
  // 13 1 5" is in the invalid list. "12,5" gives 12, since reading stops at the comma.
  const Case cases[] = {
      {"empty file", "annual", ALL, "", {}, Outcome::TooFew, 0, {}, 0, 0},
      {"exactly seven points", "annual", ALL, SEVEN_ANNUAL, {}, Outcome::Used, 7, {{1, 1}, {2, 2}, {3, 3}}, 2001, 2007},
      {"six points", "annual", ALL, "2001 1\n2002 2\n2003 3\n2004 4\n2005 5\n2006 6\n", {}, Outcome::TooFew, 6, {},
       2001, 2006},
      {"heading line", "monthly", ALL, "Year Month Value\n" + repeat("2000 1 5\n", 7), {1}, Outcome::Used, 7, {}, 2000,
       2000},
      {"blank lines anywhere", "annual", ALL, "2001 1\n\n2002 2\n   \n2003 3\n2004 4\n2005 5\n2006 6\n2007 7\n\n",
       {2, 4, 10}, Outcome::Used, 7, {{1, 1}, {2, 2}}, 2001, 2007},
      {"lines outside the period are silent but counted", "annual", "2000 2010",
       "1999 1\n2011 2\nbad line\n2000 3\n1999 4\n2001 5\n2002 6\n2003 7\n2004 8\n\n2005 9\n2006 10\n", {3, 10},
       Outcome::Used, 7, {{1, 3}, {2, 5}, {3, 6}}, 2000, 2006},
      {"only lines outside the period", "annual", "2000 2010", "1999 1\n2011 2\n", {}, Outcome::TooFew, 0, {}, 0, 0},
      {"too few lines in the period", "annual", "2000 2002", SEVEN_ANNUAL, {}, Outcome::TooFew, 2, {{1, 1}, {2, 2}},
       2001, 2002},
      {"items of the wrong form", "monthly", ALL,
       "2000 1\n2000 1 x\n2000.0 1 5\n2000 1.5 5\n" + repeat("2000 2 5\n", 7), {1, 2, 3, 4}, Outcome::Used, 7, {},
       2000, 2000},
      {"daily fifth item and remarks", "daily", ALL, repeat("2001 1 1 5 99 extra words\n", 7), {}, Outcome::Used, 7,
       {{1 / D, 5}}, 2001, 2001},
      {"monthly remark after the value", "monthly", ALL, repeat("2000 3 7.5 measured at noon\n", 7), {},
       Outcome::Used, 7, {{3.0 / 12, 7.5}}, 2000, 2000},
      {"exponent and decimal comma", "annual", ALL, "2001 1.5E3\n2002 12,5\n2003 1\n2004 1\n2005 1\n2006 1\n2007 1\n",
       {}, Outcome::Used, 7, {{1, 1500}, {2, 12}}, 2001, 2007},
      {"0.1 keeps single precision", "annual", ALL, repeat("2001 0.1\n", 7), {}, Outcome::Used, 7,
       {{1, 0.100000001490116119384765625}}, 2001, 2001},
      {"two lines for one date", "annual", ALL, repeat("2001 4\n", 3) + "2001 5\n2002 1\n2003 1\n2004 1\n", {},
       Outcome::Used, 7, {{1, 4}, {1, 4}, {1, 4}, {1, 5}, {2, 1}}, 2001, 2004},
      {"windows line ends", "monthly", ALL, repeat("2000 4 2.5\r\n", 7), {}, Outcome::Used, 7, {{4.0 / 12, 2.5}},
       2000, 2000},
      {"daily month outside the calendar", "daily", ALL,
       "2001 13 1 5\n2001 0 1 5\n1800 13 1 5\n2001 -1 1 5\n" + repeat("2001 12 1 5\n", 7), {1, 2, 3, 4},
       Outcome::Used, 7, {{335 / D, 5}}, 2001, 2001},
  };
  for (const auto& c : cases) check(c);
}

TEST(Series, TimeCoordinates) {
  // The whole years are the difference to the first kept line's year; annual lines add 1, monthly
  // ones month / 12, daily ones ordinal day / D. From a first line in 2000, December 2002 is 2 +
  // 12/12 = 3. Invalid lines do not set the first year: the 1991 lines leave it at 2000. Across
  // the whole integer range the difference is 4294967295, which does not fit an int and has to be
  // formed in a wider type.
  const Case cases[] = {
      {"daily days of an ordinary year",
       "daily",
       ALL,
       "2001 1 1 1\n2001 1 31 2\n2001 2 1 3\n2001 3 1 4\n2001 12 31 5\n2002 1 1 6\n2002 3 1 7\n",
       {},
       Outcome::Used,
       7,
       {{1 / D, 1}, {31 / D, 2}, {32 / D, 3}, {60 / D, 4}, {365 / D, 5}, {1 + 1 / D, 6}, {1 + 60 / D, 7}},
       2001,
       2002},
      {"daily leap year",
       "daily",
       ALL,
       "2000 2 29 1\n2000 3 1 2\n2000 12 31 3\n2001 1 1 4\n2001 3 1 5\n2004 3 1 6\n2004 2 29 7\n",
       {},
       Outcome::Used,
       7,
       {{60 / D, 1}, {61 / D, 2}, {366 / D, 3}, {1 + 1 / D, 4}, {1 + 60 / D, 5}, {4 + 61 / D, 6}, {4 + 60 / D, 7}},
       2000,
       2004},
      {"daily days outside their month are invalid lines; 29 February in every fourth year",
       "daily",
       ALL,
       "2001 2 30 1\n2001 1 32 2\n2001 2 29 3\n2001 1 0 4\n2001 1 -5 5\n2001 12 2147483647 6\n2001 4 31 7\n"
       "2001 12 31 1\n2001 4 30 2\n2004 2 29 3\n2008 2 29 4\n2008 1 1 5\n2008 1 1 6\n2008 1 1 7\n",
       {1, 2, 3, 4, 5, 6, 7},
       Outcome::Used,
       7,
       {{365 / D, 1}, {120 / D, 2}, {3 + 60 / D, 3}, {7 + 60 / D, 4}},
       2001,
       2008},
      {"monthly from July; months outside 1..12 are invalid lines",
       "monthly",
       ALL,
       "1991 13 40.0\n1991 0 41.0\n1991 -3 41.0\n2000 7 1\n2000 12 2\n2001 1 3\n" + repeat("2002 12 7\n", 4),
       {1, 2, 3},
       Outcome::Used,
       7,
       {{7.0 / 12, 1}, {1, 2}, {1 + 1.0 / 12, 3}, {3, 7}},
       2000,
       2002},
      {"annual one line a year and gaps",
       "annual",
       ALL,
       "2000 1\n2001 2\n2003 3\n2002 4\n2002 5\n2010 6\n2011 7\n",
       {},
       Outcome::Used,
       7,
       {{1, 1}, {2, 2}, {4, 3}, {3, 4}, {3, 5}, {11, 6}, {12, 7}},
       2000,
       2011},
      {"out of order: earlier years count back from the first line",
       "monthly",
       ALL,
       "2005 6 1\n2004 3 2\n2003 1 3\n2005 1 4\n2006 1 5\n2006 2 6\n2006 3 7\n",
       {},
       Outcome::Used,
       7,
       {{6.0 / 12, 1}, {-1 + 3.0 / 12, 2}, {-2 + 1.0 / 12, 3}, {1.0 / 12, 4}, {1 + 1.0 / 12, 5}},
       2005,
       2006},
      {"years across the whole integer range, annual",
       "annual",
       WIDE,
       "-2147483648 1\n" + repeat("2147483647 2\n", 6),
       {},
       Outcome::TooLong,
       7,
       {{1, 1}, {4294967296.0, 2}},
       -2147483648,
       2147483647},
      {"years across the whole integer range, daily",
       "daily",
       WIDE,
       "-2147483648 3 1 1\n" + repeat("2147483647 12 31 2\n", 6),
       {},
       Outcome::TooLong,
       7,
       {{61 / D, 1}, {4294967295.0 + 365 / D, 2}},
       -2147483648,
       2147483647},
      {"years across the whole integer range, monthly",
       "monthly",
       WIDE,
       "2147483647 1 1\n" + repeat("-2147483648 12 2\n", 6),
       {},
       Outcome::Unordered,
       7,
       {{1.0 / 12, 1}, {-4294967295.0 + 1, 2}},
       2147483647,
       -2147483648},
      {"negative years",
       "monthly",
       WIDE,
       "-4 1 1\n-3 1 2\n-2 1 3\n-1 1 4\n0 1 5\n1 1 6\n2 1 7\n",
       {},
       Outcome::Used,
       7,
       {{1.0 / 12, 1}, {1 + 1.0 / 12, 2}, {2 + 1.0 / 12, 3}, {3 + 1.0 / 12, 4}, {4 + 1.0 / 12, 5}},
       -4,
       2},
  };
  for (const auto& c : cases) check(c);
}

// The calendar of the series lines: every fourth year has 29 February, 1900
// and 2100 as well; annual lines have no month or day to check.
TEST(Series, CalendarDates) {
  using INPOUTP::Resolution;
  // Day 99 passes for a monthly date because its day is not looked at, while its month must still
  // be 1 to 12.
  struct {
    Resolution res;
    int year, month, day;
    bool valid;
  } cases[] = {
      {Resolution::Daily, 1900, 2, 29, true},    {Resolution::Daily, 2100, 2, 29, true},
      {Resolution::Daily, 2001, 2, 29, false},   {Resolution::Daily, -4, 2, 29, true},
      {Resolution::Daily, 2001, 2, 28, true},    {Resolution::Daily, 2001, 4, 31, false},
      {Resolution::Daily, 2001, 12, 31, true},   {Resolution::Daily, 2001, 1, 0, false},
      {Resolution::Daily, 2001, 13, 1, false},   {Resolution::Monthly, 1991, 12, 99, true},
      {Resolution::Monthly, 1991, 13, 1, false}, {Resolution::Monthly, 1991, 0, 1, false},
      {Resolution::Annual, 1991, 13, 40, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(INPOUTP::isCalendarDate(c.res, c.year, c.month, c.day), c.valid)
        << c.year << "-" << c.month << "-" << c.day;
}

// The ordinal day is the day plus the lengths of the months before it, with
// February of the date's year, which is left in MDAYS; a month before the
// first has none before it. The day itself is not checked.
TEST(Series, OrdinalDaysAreTheDaysOfTheMonthsBefore) {
  const int common[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // One object serves all calls, so each call has to set February anew: after -4 leaves 29,
  // 2147483647 must bring back 28.
  INPOUTP::Series s;
  for (int year : {2003, 2004, 1900, 0, -1, -4, 2147483647})
    for (int month = -1; month <= 12; ++month)
      for (int day : {-5, 0, 1, 28, 29, 31, 400}) {
        // Holds for negative years too: -4 % 4 is 0, and -1 % 4 is -1, not 0.
        const bool leap = year % 4 == 0;
        long long expected = day;
        // Runs zero times for months -1, 0 and 1, which leaves the bare day. For 1 March it adds
        // 31 + 29 in 2004, giving 61, and 31 + 28 in 2003, giving 60.
        for (int m = 1; m < month; ++m) expected += m == 2 && leap ? 29 : common[m - 1];
        EXPECT_EQ(INPOUTP::ordinalDay(s, year, month, day), expected) << year << "-" << month << "-" << day;
        EXPECT_EQ(s.MDAYS(2), leap ? 29 : 28);
      }
}

// February is left as the year of the last kept daily line has it; a later
// line outside the period or one that does not parse does not count.
TEST(Series, FebruaryLengthFollowsTheLastKeptLine) {
  // `february` is the length expected in MDAYS(2) after the run.
  struct Case {
    std::string content;
    std::vector<int> invalid;
    int february;
  };
  // 2200 is divisible by 4, so this line would leave 29 if it counted; the cases that expect 28
  // would then fail.
  const std::string outside = "2200 1 1 1\n";
  const Case cases[] = {{repeat("2004 3 1 1\n", 7) + outside, {}, 29},
                        {repeat("2003 3 1 1\n", 7) + outside, {}, 28},
                        {repeat("1900 3 1 1\n", 7) + outside, {}, 29},
                        {repeat("2100 3 1 1\n", 7) + outside, {}, 29},
                        {repeat("2004 3 1 1\n", 6) + "2005 1 1 1\n" + outside, {}, 28},
                        {repeat("2003 3 1 1\n", 6) + "2004 1 1 1\n2005 13 1 1\n" + outside, {8}, 29}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // The period takes in 1900 and 2100, which have a 29 February here, and leaves out 2200.
    const auto state = serieskit::runSeries("daily", "1890 2110", c.content, c.invalid, Outcome::Used, 7);
    EXPECT_EQ(state->series.MDAYS(2), c.february);
  }
}

TEST(Series, SeriesThatCannotBeUsed) {
  // 3049 + 50 + 1 = 3100 valid lines, 100 more than are kept. The bad line, number 3050, and the
  // closing line of 1999 both lie beyond the 3000th point: the first must still be reported and
  // the second must still set the last year.
  std::string tooMany = repeat("2000 1\n", 3049) + "not a line\n" + repeat("2000 2\n", 50) + "1999 3\n";
  // Where two reasons apply, the order of the checks shows: six points ending in an earlier year
  // are TooFew, not Unordered, and the oversized series is TooMany although its last year, 1999,
  // is before its first, 2000. A skipped series keeps its points and years, so these are compared
  // as well.
  const Case cases[] = {
      {"last year before the first", "annual", ALL, "2005 1\n2006 1\n2007 1\n2008 1\n2009 1\n2010 1\n2004 1\n", {},
       Outcome::Unordered, 7, {{1, 1}, {2, 1}}, 2005, 2004},
      {"too few comes before unordered", "annual", ALL, "2005 1\n2006 1\n2007 1\n2008 1\n2009 1\n2004 1\n", {},
       Outcome::TooFew, 6, {}, 2005, 2004},
      {"daily period of eleven years", "daily", ALL, repeat("2000 1 1 1\n", 6) + "2010 12 31 1\n", {},
       Outcome::TooLong, 7, {{1 / D, 1}}, 2000, 2010},
      {"monthly period of three centuries", "monthly", "1000 3000", repeat("1000 1 1\n", 6) + "1300 1 1\n", {},
       Outcome::TooLong, 7, {{1.0 / 12, 1}}, 1000, 1300},
      {"more than 3000 points: read to the end, counted, not kept", "annual", ALL, tooMany, {3050}, Outcome::TooMany,
       3000, {{1, 1}}, 2000, 1999},
  };
  for (const auto& c : cases) check(c);
}

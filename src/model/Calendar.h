// The program's calendar: every fourth year a leap year, the time of a date
// in years, and the steps of the walk over whole years. The series reader
// times the points by it, the result writer walks its steps, and the report
// checks the dates of result files against it.
#pragma once

#include <cstdint>

#include "base/Arrays.h"
#include "base/Formats.h"

namespace INPOUTP {

using Resolution = formats::Resolution;

inline bool isLeap(long long year) { return year % 4 == 0; }

// Days of each month, February of a common year.
inline FArray<std::int32_t, Dim{1, 12}> monthTable() {
  FArray<std::int32_t, Dim{1, 12}> m{};
  constexpr std::int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int k = 1; k <= 12; ++k) m(k) = days[k - 1];
  return m;
}

// Days of a month (1..12) of a year.
inline int daysInMonth(long long year, int month) { return month == 2 && isLeap(year) ? 29 : monthTable()(month); }

// Whether a date exists in the program's calendar at the resolution: a month
// of 1..12 (daily and monthly), a day within its month (daily; 29 February in
// every year divisible by 4).
// Inline: the reader asks it of every line.
inline bool isCalendarDate(Resolution res, long long year, long long month, long long day) {
  if (res == Resolution::Annual) return true;
  if (month < 1 || month > 12) return false;
  if (res != Resolution::Daily) return true;
  constexpr std::int8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last = days[month - 1] + (month == 2 && isLeap(year) ? 1 : 0);
  return day >= 1 && day <= last;
}

// Steps of the calendar walk over whole years first..last.
long long walkSteps(Resolution res, long long first, long long last);

// Time of a date in years from the start of FIRSTYR: the data points and the
// steps of the result walk are matched on it, so both take it from here.
// withinYear is the ordinal day (daily) or the month (monthly).
// Inline: the reader and the walk take it at every point and step.
inline double pointTime(Resolution res, std::int32_t firstYear, long long year, long long withinYear) {
  const double whole = static_cast<double>(year - firstYear);
  switch (res) {
    case Resolution::Daily: return whole + static_cast<double>(withinYear) / 365.25;
    case Resolution::Monthly: return whole + static_cast<double>(withinYear) / 12;
    default: return static_cast<double>(year - firstYear + 1);
  }
}

// The dates of the walk's steps, from 1 January of the first year.
struct DateWalk {
  Resolution res;
  long long year;  // wide: the walk steps past its last year, which may be the largest one
  std::int32_t month = 1, day = 1;
  long long dayOfYear = 1;
  FArray<std::int32_t, Dim{1, 12}> mdays = monthTable();

  DateWalk(Resolution r, long long first) : res(r), year(first) { mdays(2) = isLeap(year) ? 29 : 28; }

  // The step's time, as that of a data point of its date.
  double time(std::int32_t firstYear) const {
    return pointTime(res, firstYear, year, res == Resolution::Daily ? dayOfYear : month);
  }

  // Inline: the walks take it at every step. February changes with the year alone.
  void next() {
    if (res == Resolution::Daily) {
      ++dayOfYear;
      if (day != mdays(month)) {
        ++day;
        return;
      }
      day = 1;
      if (month != 12) {
        ++month;
        return;
      }
      month = 1;
      dayOfYear = 1;
    } else if (res == Resolution::Monthly) {
      if (month != 12) {
        ++month;
        return;
      }
      month = 1;
    }
    ++year;
    mdays(2) = isLeap(year) ? 29 : 28;
  }
};

}  // namespace INPOUTP

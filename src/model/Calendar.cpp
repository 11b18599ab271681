// The calendar's steps and times.
#include "model/Calendar.h"

namespace INPOUTP {

long long walkSteps(Resolution res, long long first, long long last) {
  const long long years = last - first + 1;
  if (years <= 0) return 0;
  switch (res) {
    case Resolution::Monthly: return 12 * years;
    case Resolution::Annual: return years;
    default: {
      // Years divisible by 4 in [first, last], without looping over the years.
      auto floorDiv4 = [](long long y) { return y >= 0 ? y / 4 : -((-y + 3) / 4); };
      const long long leaps = floorDiv4(last) - floorDiv4(first - 1);
      return 365 * years + leaps;
    }
  }
}

bool isCalendarDate(Resolution res, long long year, long long month, long long day) {
  if (res == Resolution::Annual) return true;
  if (month < 1 || month > 12) return false;
  if (res != Resolution::Daily) return true;
  return day >= 1 && day <= daysInMonth(year, static_cast<int>(month));
}

double pointTime(Resolution res, std::int32_t firstYear, long long year, long long withinYear) {
  const double whole = static_cast<double>(year - firstYear);
  switch (res) {
    case Resolution::Daily: return whole + static_cast<double>(withinYear) / 365.25;
    case Resolution::Monthly: return whole + static_cast<double>(withinYear) / 12;
    default: return static_cast<double>(year - firstYear + 1);
  }
}

void DateWalk::next() {
  if (res == Resolution::Daily) {
    ++dayOfYear;
    if (day == mdays(month)) {
      day = 1;
      if (month == 12) {
        month = 1;
        ++year;
        dayOfYear = 1;
      } else {
        ++month;
      }
    } else {
      ++day;
    }
  } else if (res == Resolution::Monthly) {
    if (month == 12) {
      month = 1;
      ++year;
    } else {
      ++month;
    }
  } else {
    ++year;
  }
  mdays(2) = isLeap(year) ? 29 : 28;
}

}  // namespace INPOUTP

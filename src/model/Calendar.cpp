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

}  // namespace INPOUTP

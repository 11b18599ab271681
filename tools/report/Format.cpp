#include "Format.h"

#include <cmath>
#include <cstdio>

namespace REPORT {

std::string percentText(double p, int decimals) {
  if (std::isnan(p)) return "nan";
  if (std::isinf(p)) return p > 0 ? "inf" : "-inf";
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, p);
  std::string s = buf;
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s + " %";
}

std::string changeText(double fall) {
  if (!std::isfinite(fall)) return fall > 0 ? "falls to nothing" : std::isnan(fall) ? "nan" : "rises without bound";
  const std::string amount = percentText(std::fabs(fall) * 100, 1);
  if (amount == "0.0 %") return "no change";
  return (fall > 0 ? "falls " : "rises ") + amount;
}

std::string phaseText(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
  static constexpr const char* months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr int len[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The day of a common year that the fraction of the year falls on.
  const double f = v - std::floor(v);
  int doy = static_cast<int>(f * 365);
  if (doy > 364) doy = 364;
  int m = 0;
  while (m < 11 && doy >= len[m]) doy -= len[m++];
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.3f y (about %d %s)", v, doy + 1, months[m]);
  return buf;
}

std::string coefficientText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  if (v == 0) return "0";
  char buf[64];
  const double a = std::fabs(v);
  if (a >= 1e-3 && a < 1e6) {
    // Four significant digits in fixed form; trailing zeros are digits too.
    const int exponent = static_cast<int>(std::floor(std::log10(a)));
    int decimals = 3 - exponent;
    if (decimals < 0) decimals = 0;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.3e", v);
  return buf;
}

std::string counted(long long n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace REPORT

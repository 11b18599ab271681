/*
 * Formats numbers as short strings for a reader, with words for values that are not finite.
 * percentText is the base of the share and change texts, so the sign of a rounded zero and the "
 * %" ending are settled there. The error and interval functions take their decimals from the
 * standard error through decimalsFor, so an interval shows no more precision than its error
 * supports, apart from a minimum number of decimals.
 */
#include "Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace REPORT {

std::string percentText(double p, int decimals) {
  if (std::isnan(p)) return "nan";
  if (std::isinf(p)) return p > 0 ? "inf" : "-inf";
  // The largest double has 309 digits before the point, so the buffer must be far longer than
  // usual values need.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, p);
  std::string s = buf;
  // Tests the printed text, not p: -0.04 at one decimal prints as -0.0 and becomes 0.0, while
  // -0.06 keeps its sign as -0.1.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s + " %";
}

std::string changeText(double fall) {
  if (!std::isfinite(fall)) return fall > 0 ? "falls to nothing" : std::isnan(fall) ? "nan" : "rises without bound";
  const std::string amount = percentText(std::fabs(fall) * 100, 1);
  // Compares the rounded text, so a fall of 0.0004 (0.04 %) reads as no change instead of "falls
  // 0.0 %".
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
  // For 0.512 this is 186; taking off the 181 days of January to June leaves 5, shown as 6 Jul. A
  // tiny negative v can round f up to 1, which gives 365 and needs the cap below.
  int doy = static_cast<int>(f * 365);
  if (doy > 364) doy = 364;
  int m = 0;
  while (m < 11 && doy >= len[m]) doy -= len[m++];
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.3f y (about %d %s)", v, doy + 1, months[m]);
  return buf;
}

namespace {

// Decimals that show `digits` significant digits of v, at least `least`.
int decimalsFor(double v, int digits, int least) {
  // The logarithm needs a positive finite v; a zero or nan error falls back to the least decimals.
  // For 0.31 and two digits the result is 2 - 1 + 1 = 2 decimals.
  if (!(std::isfinite(v) && v > 0)) return least;
  return std::clamp(digits - 1 - static_cast<int>(std::floor(std::log10(v))), least, 8);
}

}  // namespace

std::string shareErrorText(double error) {
  return std::isfinite(error) ? percentText(error * 100, decimalsFor(error * 100, 2, 0)) : coefficientText(error);
}

std::string shareIntervalText(double lower, double upper, double error, bool change) {
  if (!std::isfinite(lower) || !std::isfinite(upper)) return coefficientText(lower) + " to " + coefficientText(upper);
  // The error's first digit, at least one decimal.
  const int decimals = decimalsFor(error * 100, 1, 1);
  if (!change) {
    std::string lo = percentText(lower * 100, decimals);
    lo.resize(lo.size() - 2);  // one " %" at the end
    return lo + " to " + percentText(upper * 100, decimals);
  }
  // When the interval crosses or touches zero, one leading word cannot serve both ends, so each
  // gets its own word and percent sign.
  if ((lower > 0) != (upper > 0) || lower == 0 || upper == 0) {
    auto worded = [&](double fall) {
      return fall == 0 ? std::string("no change")
                       : std::string(fall > 0 ? "falls " : "rises ") + percentText(std::fabs(fall) * 100, decimals);
    };
    return worded(lower) + " to " + worded(upper);
  }
  // For a rise the bounds are negative and their sizes run the other way: -0.05 to -0.02 with an
  // error of 0.01 reads "rises 2.0 to 5.0 %".
  const double a = std::fabs(lower) * 100, b = std::fabs(upper) * 100;
  std::string lo = percentText(std::min(a, b), decimals);
  lo.resize(lo.size() - 2);  // one " %" at the end
  return std::string(lower > 0 ? "falls " : "rises ") + lo + " to " + percentText(std::max(a, b), decimals);
}

std::string yearsErrorText(double error) {
  if (!std::isfinite(error)) return coefficientText(error);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f y", decimalsFor(error, 2, 3), error);
  return buf;
}

std::string yearsIntervalText(double lower, double upper, double error) {
  if (!std::isfinite(lower) || !std::isfinite(upper)) return coefficientText(lower) + " to " + coefficientText(upper);
  // An error of 0.0027 gives three decimals here, one fewer than yearsErrorText shows for it.
  const int decimals = decimalsFor(error, 1, 3);
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.*f to %.*f y", decimals, lower, decimals, upper);
  return buf;
}

std::string coefficientText(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Without this, zero would fall through to the power-of-ten form and read 0.000e+00.
  if (v == 0) return "0";
  char buf[64];
  const double a = std::fabs(v);
  if (a >= 1e-3 && a < 1e6) {
    // Four significant digits in fixed form; trailing zeros are digits too.
    const int exponent = static_cast<int>(std::floor(std::log10(a)));
    int decimals = 3 - exponent;
    // From 10000 up the whole part is printed in full, so 123456 shows six digits instead of four.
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

// Numbers as the report's reader sees them: fixed decimals, no trailing
// point, changes worded by their sign.
#pragma once

#include <string>

namespace REPORT {

// A percentage with fixed decimals: "12.5 %"; a value that rounds to zero
// shows without a minus sign.
std::string percentText(double percent, int decimals);

// A share by which the trend falls (negative: rises), in words with one
// decimal: "falls 49.9 %", "rises 76.0 %", "no change".
std::string changeText(double fall);

// A time of the year in years from 1 January: "0.512 y (about 6 Jul)".
std::string phaseText(double years);

// A fitted coefficient or its error: four significant digits, in fixed form
// where that stays short, else in powers of ten; "nan", "inf" as such.
std::string coefficientText(double v);

// A share's standard error, to two significant digits ("0.31 %"), and its
// 95 % interval to the error's first digit: for a change "falls 49.3 to
// 50.5 %" (or "rises 1.0 % to falls 2.0 %" across no change), for a share
// "24.1 to 25.9 %".
std::string shareErrorText(double error);
std::string shareIntervalText(double lower, double upper, double error, bool change);

// A time of the year's standard error and 95 % interval in years, to the
// thousandth at least: "0.0027 y", "0.048 to 0.059 y".
std::string yearsErrorText(double error);
std::string yearsIntervalText(double lower, double upper, double error);

// A count with its word, which takes an s unless the count is 1: "1 chart",
// "2 charts".
std::string counted(long long n, const std::string& word);

}  // namespace REPORT

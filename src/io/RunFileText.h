// The text of the files a finished run holds, for the readers that look at
// them afterwards: whole files as lines, with caps on what is taken in, and
// the field forms they share.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace runfiles {

// No file of a run is this large: 1000 result files of 3000 rows are a few
// hundred kilobytes each, and a protocol with an invalid-line message for
// every line of 1000 large series files stays below it. A larger file is
// refused rather than held in memory.
constexpr long long MAX_FILE_BYTES = 1LL << 30;
constexpr std::string_view TOO_LARGE = "larger than 1 GiB";

// The longest line taken in: the longest the program reads (a line of
// config.dat). Its own lines are far shorter; a longer one ends the file.
constexpr std::size_t MAX_LINE = std::size_t(4) << 20;

// The first thing a reader could not read, in the terms of its fields
// ("2 fields, the header has 8"), for a caller that refuses a damaged file.
struct Fault {
  int lineNo = 0;  // 0: the file as a whole
  std::string reason;
};

// A file as lines split at line feeds, without a leading byte-order mark.
struct Lines {
  bool opened = false;
  std::string error;     // why it could not be opened or read to its end
  bool refused = false;  // not opened for its kind or its size, not for an error of the system
  std::vector<std::string> lines;
  bool lastComplete = true;  // the last line ended with a line feed
  // "line N is longer than 4 MiB, ...: the rest of the file is left out", or empty.
  std::string problem;
  std::size_t overLongLine = 0;  // that line N, or 0
};

// Reads a regular file of at most MAX_FILE_BYTES; anything else (a folder, a
// pipe, a device) is not opened, and says why in `error`.
Lines readLines(const std::filesystem::path& file);

std::string_view trimTrailingBlanks(std::string_view s);
std::string_view trimLeadingBlanks(std::string_view s);
std::string inQuotes(std::string_view s);
std::string inSingleQuotes(std::string_view s);
// Why an E14.6 field of a run is none: "'x' is not a number" or "'  0.1' is
// not a field of 14 characters"; empty when it is one.
std::string e14Fault(std::string_view field);
std::vector<std::string_view> splitCommas(std::string_view s);

// An E14.6 field of Statistics.csv or a result file, as the writer forms it:
// a number (also with a three-digit exponent in place of the E), or the
// words for NaN and the infinities. Leading blanks are passed over.
bool parseE14(std::string_view field, double& v);

// A number in shortest round-trip form (Coefficients.csv, Fit.csv), or the
// words for NaN and the infinities; false for anything else.
bool parseShortest(std::string_view text, double& v);

// Fields of one CSV record as RFC 4180 reads them: a field in double quotes
// may hold commas, doubled quotes and line breaks. `next` is the line after
// the record; false when a quoted field does not end.
bool csvRecord(const std::vector<std::string>& lines, std::size_t& next, std::vector<std::string>& fields);

}  // namespace runfiles

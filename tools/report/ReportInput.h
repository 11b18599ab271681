// Readers for what a batch run leaves behind: config.dat (paths, period,
// resolution), files.dat, Protocol.txt, Statistics.csv and the result files.
// They never stop at bad input: each returns what it could read and says in
// plain words what was wrong.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/Formats.h"
#include "model/Calendar.h"

namespace REPORT {

using Resol = formats::Resolution;

struct Config {
  std::string indir;    // input prefix, trailing blanks removed
  std::string outdir;   // output prefix, trailing blanks removed
  std::string resolWord;
  Resol resol = Resol::Unknown;
  bool yearsRead = false;
  int firstYear = 0;
  int lastYear = 0;
  // The model's shape, for naming the coefficients; modelRead when all of it
  // could be read.
  bool modelRead = false;
  int components = 0;  // exponential components
  int power = 0;       // power of the exponent polynomial
  int harmonicComponents = 0, harmonics = 0;
};

// Reads the records that the report needs. Without the output prefix there is
// nowhere to write to: then `fatal` is set. Other problems go to `notes`.
struct ConfigRead {
  Config cfg;
  bool fatal = false;
  std::vector<std::string> notes;
};
ConfigRead readConfig(const std::filesystem::path& file);

// files.dat: one name a line, the first 80 characters, trailing blanks removed.
struct FileList {
  bool found = false;
  std::vector<std::string> names;
  std::vector<std::string> notes;
};
FileList readFileList(const std::filesystem::path& file);

// What the protocol says about one entry of the file list.
enum class Fate { Treated, Skipped, Unknown };
struct ProtocolEntry {
  Fate fate = Fate::Unknown;
  std::string reason;        // the reason of a skip, e.g. "Too few valid points"
  std::string line;          // the protocol line that tells the fate
  int invalidLines = 0;      // "Invalid format" lines of this series
};
struct Protocol {
  bool found = false;
  bool finished = false;     // ends with "Done"
  std::string lastLine;
  std::vector<ProtocolEntry> entries;  // parallel to the file list
};
// Follows the protocol through the file list in order.
Protocol readProtocol(const std::filesystem::path& file, const std::vector<std::string>& names);

// Statistics.csv: the header's columns and one row per treated series.
struct StatsRow {
  int lineNo = 0;
  std::string name;
  std::vector<std::string> fields;  // the value fields as written (14 characters)
  std::vector<double> values;
};
struct Statistics {
  bool found = false;
  std::vector<std::string> columns;  // header columns after "File"
  std::vector<StatsRow> rows;
  std::vector<std::string> notes;
};
Statistics readStatistics(const std::filesystem::path& file, Resol resol);

// Fields of one CSV record as RFC 4180 reads them: a field in double quotes
// may hold commas, doubled quotes and line breaks. `next` is the line after
// the record; false when a quoted field does not end.
bool csvRecord(const std::vector<std::string>& lines, std::size_t& next, std::vector<std::string>& fields);

// A CSV table with a header line, such as Coefficients.csv and Fit.csv.
struct CsvTable {
  bool found = false;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;  // each as long as the header
  std::vector<std::string> notes;
};
// `expected` is the header line the table must have.
CsvTable readCsvTable(const std::filesystem::path& file, std::string_view expected);

// A number in shortest round-trip form, or nan / inf; false for anything else.
bool parseShortest(std::string_view text, double& v);

// The years of the first and the last point of a series file that lie in the
// period, as the run keeps them (in file order); found false when the file
// cannot be read or no point lies in the period.
struct SeriesYears {
  bool found = false;
  int first = 0, last = 0;
};
SeriesYears seriesYears(const std::filesystem::path& file, Resol resol, int firstYear, int lastYear);
// The run's calendar: steps of the walk, days of a month.
using INPOUTP::daysInMonth;
using INPOUTP::walkSteps;

// One step of a result file's calendar walk.
struct Step {
  int year = 0, month = 1, day = 1;
  bool hasValue = false;
  double value = 0, main = 0, seasonal = 0, trend = 0, residue = 0;
};
struct ResultFile {
  bool found = false;
  std::vector<std::string> coefficientLines;
  std::vector<std::vector<double>> coefficients;  // per line; empty where it cannot be read
  std::vector<Step> steps;
  int dataRows = 0;
  std::vector<std::string> notes;  // why the file is incomplete or unreadable
};
ResultFile readResultFile(const std::filesystem::path& file, Resol resol);

// Header line of a result file's rows by resolution; empty for Unknown.
std::string_view resultHeader(Resol r);

}  // namespace REPORT

// Whole-batch fixtures: a fresh working directory per test, files written
// into it, the batch run in-process there, and the outputs read back.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "io/RunContext.h"
#include "model/Config.h"
#include "model/Series.h"
#include "run/Reduvav.h"
#include "search/SearchResult.h"

namespace testkit {

// What a run holds, each part apart: the configuration, the file list, the
// state of the series being treated and the result of the last search.
struct State {
  INPOUTP::Config config;
  INPOUTP::FileList files;
  INPOUTP::Series series;
  PROCS::SearchResult search;  // of the last series a run searched
};

// The protocol lines of the two control files read without a fault.
inline const std::string CONFIG_OK = "File config.dat: successfully processed";
inline const std::string FILES_OK = "File files.dat: successfully processed";

// The header lines of Statistics.csv, as the program writes them.
inline const std::string HEADER_SEASONAL =
    "File,total reduction,average reduction,maximum reduction,minimum reduction,seasonal "
    "variations,phase shift,resudual component";
inline const std::string HEADER_ANNUAL =
    "File,total reduction,average reduction,maximum reduction,minimum reduction,resudual component";

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct RunResult {
  int status = -1;
  std::string console;
  std::string errors;
};

// What a single routine did when called as part of a run.
struct CallResult {
  bool returned = false;  // false: the routine ended the run
  int status = 0;         // the run's exit status when it ended the run
  std::string console;
  std::string errors;
};

// config.dat, each record as written in the file. The default range is empty,
// so that a series with enough points is read and then skipped without a
// search ("No valid fit").
struct Config {
  std::string indir = "in/";
  std::string outdir = "out/";
  std::string years = "1900 2100";
  std::string resol = "monthly";
  std::string nexp = "1";
  std::string npow = "0";
  std::vector<std::string> ranges = {"0 0"};
  bool harmonics = true;  // write the three harmonic records after the ranges
  std::string nhc = "1";
  std::string periods = "1.0";
  std::string nharm = "1";

  std::string text() const;
};

class WorkDir {
 public:
  WorkDir();
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  // Writes a file (creating its directories) with exactly these bytes.
  void write(const std::string& rel, const std::string& content) const;
  void mkdir(const std::string& rel) const;
  bool exists(const std::string& rel) const;
  std::string read(const std::string& rel) const;
  std::vector<std::string> lines(const std::string& rel) const;

  // Writes config.dat and files.dat (one entry per line, each ended by a line
  // feed) and creates in/ and out/.
  void setUp(const Config& config, const std::vector<std::string>& entries) const;

  // Runs the batch in this directory in-process, one series after another;
  // state() is then the state the run left.
  RunResult run() const;
  // Runs the batch in this directory in-process with these options (the
  // directory is set to this one).
  RunResult run(REDUVAV::RunOptions options) const;
  // Calls `body` in this directory as a run would: a fresh state(), the
  // protocol open from its start, console and errors captured; the protocol
  // is closed afterwards.
  CallResult call(const std::function<void(INPOUTP::RunContext&, State&)>& body) const;
  // The state of the last run() or call().
  State& state() const { return *state_; }
  // Runs the built program in this directory as a child process with these
  // arguments; env is put in front of the command (e.g. "OMP_NUM_THREADS=2").
  RunResult runProgram(const std::vector<std::string>& args = {}, const std::string& env = {}) const;

 private:
  std::filesystem::path dir_;
  std::unique_ptr<State> state_ = std::make_unique<State>();
};

// A monthly series file from January of `first`, one line "YEAR MM VALUE" a
// month with six decimals: level exp(-rate t) (1 + relativeSwing cos(2 pi t))
// + swing cos(2 pi t) + noise, t in years from the start of the first year,
// the noise drawn evenly from [-noise/2, noise/2) by a generator seeded with
// `seed`.
struct MonthlySeries {
  int first = 1990;
  int years = 10;
  double level = 50;
  double rate = 0.1;
  double swing = 0;
  double relativeSwing = 0;
  double noise = 0;
  unsigned seed = 1;
};
std::string monthlySeries(const MonthlySeries& form);

// `text` in single quotes for sh.
std::string shellQuoted(const std::string& text);

// Splits text at line feeds; a final line feed ends the last line.
std::vector<std::string> splitLines(const std::string& text);
// The comma-separated fields of a table row, as std::getline splits it: an
// empty field at the end of the row is not one.
std::vector<std::string> csvFields(const std::string& row);
// Standard error without the lines of warnings ("reduvav: warning: "), which
// fixtures with tiny or lopsided ranges get for coefficients kept at an edge.
std::string withoutWarnings(const std::string& errors);
// A monthly series file of 1991-2010: 50 exp(-rate t) with a yearly swing of
// a tenth, four decimals a value.
std::string decayingStation(double rate);

}  // namespace testkit

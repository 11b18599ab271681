// config.dat of a finished run as a reader of its results needs it: the
// prefixes, the period, the resolution and the model's shape. It never
// stops at bad input: it returns what it could read and says what was wrong.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/Formats.h"
#include "io/RunFileText.h"

namespace runfiles {

struct Config {
  std::string indir;   // input prefix, trailing blanks removed
  std::string outdir;  // output prefix, trailing blanks removed
  // The output prefix line is longer than the program takes: a run with it
  // stopped before it wrote anything, and `outdir` is only its start.
  bool outdirTooLong = false;
  std::string resolWord;
  formats::Resolution resol = formats::Resolution::Unknown;
  bool yearsRead = false;
  int firstYear = 0;
  int lastYear = 0;
  // The model's shape, for naming the coefficients; modelRead when all of it
  // could be read.
  bool modelRead = false;
  int components = 0;  // exponential components
  int power = 0;       // power of the exponent polynomial
  int harmonicComponents = 0, harmonics = 0;
  std::vector<std::pair<double, double>> ranges;  // search range of each exponent coefficient, in file order
  std::vector<double> periods;                    // of the harmonic components
};

// Reads the records that a reader of the results needs. Without the output prefix there is
// nowhere to write to: then `fatal` is set. Other problems go to `notes`.
struct ConfigRead {
  Config cfg;
  bool fatal = false;
  std::vector<std::string> notes;
};
ConfigRead readConfig(const std::filesystem::path& file);
// The same of the lines of config.dat as readLines has taken them in.
ConfigRead readConfig(const Lines& f);

}  // namespace runfiles

// The readers of config.dat and files.dat, and the model settings taken from
// values with the configuration reader's own checks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/RunContext.h"
#include "model/Config.h"

namespace INPOUTP {

// The model part of config.dat as values: components, power, one search range
// (low, high) per coefficient in file order (component by component, power 0
// first), harmonic components with their periods, harmonics.
struct ModelSettings {
  int nexp = 1, npow = 0;
  std::vector<std::pair<double, double>> ranges;
  int nhc = 0;
  std::vector<double> periods;
  int nharm = 0;
};

// The stop for a record of config.dat that cannot be read: with settings as
// values, a range or period that is not there.
using formats::CONFIG_ERROR;

// Why model settings are refused, as the configuration reader would stop.
struct SettingsStop {
  enum class Kind {
    MissingValue,  // a range or period is not there (a record that cannot be read)
    OutOfBounds,   // a value beyond what the model takes
  };
  Kind kind;
  std::string_view text;  // the stop's console text ("Stop: ...")
};

// Sets the model of a configuration whose RESOL is set (with "annual" the
// harmonic settings are not taken, as in the file), with the reader's checks
// in the reader's order. Returns the stop that a file with these values would
// end with, or nothing.
std::optional<SettingsStop> applyModelSettings(Config& cfg, const ModelSettings& settings,
                                               FitMode mode = FitMode::Grid);

// Reads config.dat of the run into cfg.
void READCONFIG(RunContext& run, Config& cfg, FitMode mode = FitMode::Grid);
// Reads files.dat of the run.
void READFILELIST(RunContext& run, FileList& files);

// The statistics table under the output prefix.
std::string statisticsPath(const Config& cfg);

}  // namespace INPOUTP

// The readers of config.dat and files.dat, and the model settings taken from
// values with the configuration reader's own checks.
#pragma once

#include <string>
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

// Sets the model of a configuration whose RESOL is set (with "annual" the
// harmonic settings are not taken, as in the file), with the reader's checks
// in the reader's order. Returns the console text of the stop that a file
// with these values would end with ("Stop: ..."), or an empty string.
std::string applyModelSettings(Config& cfg, const ModelSettings& settings, FitMode mode = FitMode::Grid);

// Reads config.dat of the run into cfg.
void READCONFIG(RunContext& run, Config& cfg, FitMode mode = FitMode::Grid);
// Reads files.dat of the run.
void READFILELIST(RunContext& run, FileList& files);

// The statistics table under the output prefix.
std::string statisticsPath(const Config& cfg);

}  // namespace INPOUTP

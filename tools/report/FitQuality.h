// How well each series' model fits its measured values, by the measures of
// Fit.csv: r² and the residual standard deviation in the values' units.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ReportInput.h"
#include "model/Config.h"

namespace REPORT {

struct FitQuality {
  double r2 = std::numeric_limits<double>::quiet_NaN();
  double sigma = std::numeric_limits<double>::quiet_NaN();
  int points = 0, parameters = 0;
};

// The model's free parameters as the refinement counts them for Fit.csv: every
// coefficient of the result file's lines, except the exponent coefficients of
// a component without any linear part and those on an end of their search
// range, a zero amplitude of a model without powers of t, and, in such a
// model, the whole of a component that is zero throughout. -1 when the lines
// do not have the model's shape.
int freeParameters(const std::vector<std::vector<double>>& coefficients, const INPOUTP::Config& run);

// From a result file's rows, the measured values and their residues as the
// file gives them (six digits), and its coefficient lines. Parameters from
// the run's model; without it (config.dat incomplete) sigma is unknown.
FitQuality fitQualityOf(const std::vector<Step>& steps, const std::vector<std::vector<double>>& coefficients,
                        const std::optional<INPOUTP::Config>& run);

// From the series' row of Fit.csv; nan where a field is no number.
FitQuality fitQualityOf(const std::vector<std::string>& fitRow);

}  // namespace REPORT

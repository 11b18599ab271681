// The statistics row of a walked series: reductions of the main component,
// seasonal variations and phase shift, and the residual component.
#pragma once

#include <string>

#include "Config.h"
#include "Series.h"

namespace INPOUTP {

// Takes SEASC relative to MAINC (with harmonic components), sets IMAXY,
// SEASVAR and PHSHIFT, and returns the row of Statistics.csv without its
// line feed. The result text is taken before this.
std::string statisticsRow(const Config& cfg, Series& s);

}  // namespace INPOUTP

// The configuration of a run, fixed once read: prefixes, period, resolution
// and the model's shape with its search ranges; and the list of series files.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/Arrays.h"
#include "base/Formats.h"
#include "base/Limits.h"
#include "base/Text.h"

namespace INPOUTP {

using Name = TEXT::FixedText<LIMITS::NAMELEN>;
using Prefix = TEXT::FixedText<LIMITS::PREFIXLEN>;
using Resol = TEXT::FixedText<LIMITS::RESOLLEN>;

// Indexed (i) exponential component, (p) coefficient of the exponent polynomial.
using ExpCoefs = FArray<double, Dim{1, LIMITS::MAXEXP}, Dim{0, LIMITS::MAXPOW}>;
// Indexed (i, j, c, k): component, harmonic component (0: the amplitude),
// cosine 1 / sine 2, harmonic.
template <class T>
using ConstArray = FArray<T, Dim{1, LIMITS::MAXEXP}, Dim{0, LIMITS::MAXHC}, Dim{1, 2}, Dim{1, LIMITS::MAXHARM}>;

using Resolution = formats::Resolution;

// How a run takes its numbers, an option of the run given to the readers and
// the search. The grid search keeps the series values and 2 pi in single
// precision, as it always did; the refined fit reads both in double
// precision, and its grid stops at a coarser step.
enum class FitMode { Grid, Refined };

// Numbers are zero and texts blank until the configuration reader (or a
// caller building a model from values) sets them.
struct Config {
  Prefix INDIR{};                                 // prefix put in front of every series file name
  Prefix OUTDIR{};                                // prefix of Statistics.csv and every result file
  std::int32_t YEARS[2]{};                        // first and last calendar year of the period
  Resol RESOL{};                                  // "daily", "monthly" or "annual"
  std::int32_t NEXP = 0;                          // exponential components, 1..5
  std::int32_t NPOW = 0;                          // power of each exponent polynomial, 0..2
  std::int32_t NECOEF = 0;                        // exponent coefficients searched, (NPOW+1)*NEXP
  ExpCoefs ECLO{};                                // lower end of each coefficient's search range
  ExpCoefs ECHI{};                                // upper end of that range
  ExpCoefs ECSTEP{};                              // (ECHI - ECLO)/20, the first search step
  std::int32_t NHC = 0;                           // harmonic components, 0 for "annual"
  std::int32_t NHARM = 0;                         // harmonics of each harmonic component
  FArray<double, Dim{1, LIMITS::MAXHC}> OMEGA{};  // angular frequency of each harmonic component
  std::int32_t NUNK = 0;                          // linear unknowns of the fit, at most 250
  ConstArray<std::int32_t> IPOS{};                // position of each unknown in the system

  Resolution resolution() const;  // RESOL as one of the three words, or Unknown
};

// One entry of files.dat as the reader took it.
struct ListEntry {
  const Name& name;
  bool tooLong;  // its line held more than NAMELEN characters
};

// The entries of files.dat in list order.
struct FileList {
  FArray<Name, Dim{1, LIMITS::MAXFILES}> FNAMES{};
  FArray<bool, Dim{1, LIMITS::MAXFILES}> FLONG{};  // the entry's line held more than NAMELEN characters
  std::int32_t NFILES = 0;

  ListEntry entry(int i) const { return {FNAMES(i), FLONG(i)}; }
};

}  // namespace INPOUTP

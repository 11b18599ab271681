// Every capacity of the program, named once. The arrays of the configuration
// and of a series are sized from these: fixed records, never resized while a
// run goes on.
#pragma once

namespace LIMITS {

// Model shape, checked by the configuration reader.
constexpr int MAXEXP = 5;   // exponential components
constexpr int MAXPOW = 2;   // power of the exponent polynomial (coefficients 0..2)
constexpr int MAXHC = 5;    // harmonic components (distinct base periods)
constexpr int MAXHARM = 5;  // harmonics of each harmonic component

// The equation system holds 250 unknowns; the shape checks above alone would
// admit 5 * (2*5*5 + 1) = 255, so the reader refuses anything above this.
constexpr int MAXUNK = 250;

// The search numbers its candidates in base 11 with one digit per searched
// exponent coefficient; five digits give 11^5 = 161051 candidates a pass.
constexpr int MAXECOEF = 5;

constexpr int MAXDATA = 3000;   // points of one series in the period
constexpr int MAXSTEPS = 3000;  // rows of a result file (days, months or years)

// Year windows of the seasonal statistics: a walk of 3000 monthly steps spans
// 250 years, the most any accepted period can have.
constexpr int MAXYEARS = 250;

constexpr int MAXFILES = 1000;  // entries of files.dat

// Fixed text fields, blank-padded.
constexpr int NAMELEN = 80;     // a files.dat entry
constexpr int PREFIXLEN = 256;  // an input or output directory prefix
constexpr int LINELEN = 256;    // the part of a series line that is parsed
constexpr int RESOLLEN = 7;     // the resolution word ("monthly" fills it)

// Minimum points for a series to be fitted.
constexpr int MINDATA = 7;

}  // namespace LIMITS

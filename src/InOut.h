// Module INPOUTP: the run state that every routine shares, the readers of
// config.dat, files.dat and the series files, and the writer of result files
// and statistics rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "Arrays.h"
#include "Limits.h"
#include "Text.h"

namespace INPOUTP {

using namespace LIMITS;
using Name = TEXT::FixedText<NAMELEN>;
using Prefix = TEXT::FixedText<PREFIXLEN>;
using Resol = TEXT::FixedText<RESOLLEN>;

// Indexed (i) exponential component, (p) coefficient of the exponent polynomial.
using ExpCoefs = FArray<double, Dim{1, MAXEXP}, Dim{0, MAXPOW}>;
// Indexed (i, j, c, k): component, harmonic component (0: the amplitude),
// cosine 1 / sine 2, harmonic.
template <class T>
using ConstArray = FArray<T, Dim{1, MAXEXP}, Dim{0, MAXHC}, Dim{1, 2}, Dim{1, MAXHARM}>;

enum class Resolution { Daily, Monthly, Annual, Unknown };

// The one record of the run. Every field is zero at program start except
// MDAYS; a test starts a fresh run with resetRunState().
struct RunState {
  // Configuration, written once by READCONFIG.
  Prefix INDIR;            // prefix put in front of every series file name
  Prefix OUTDIR;           // prefix of Statistics.csv and every result file
  std::int32_t YEARS[2];   // first and last calendar year of the period
  Resol RESOL;             // "daily", "monthly" or "annual"
  std::int32_t NEXP;       // exponential components, 1..5
  std::int32_t NPOW;       // power of each exponent polynomial, 0..2
  std::int32_t NECOEF;     // exponent coefficients searched, (NPOW+1)*NEXP
  ExpCoefs ECLO;           // lower end of each coefficient's search range
  ExpCoefs ECHI;           // upper end of that range
  ExpCoefs ECSTEP;         // (ECHI - ECLO)/20, the first search step
  std::int32_t NHC;        // harmonic components, 0 for "annual"
  std::int32_t NHARM;      // harmonics of each harmonic component
  FArray<double, Dim{1, MAXHC}> OMEGA;  // angular frequency of each harmonic component
  std::int32_t NUNK;       // linear unknowns of the fit, at most 250
  ConstArray<std::int32_t> IPOS;        // position of each unknown in the system

  // File list, written once by READFILELIST; the entry being treated.
  FArray<Name, Dim{1, MAXFILES}> FNAMES;  // series file names in list order
  std::int32_t NFILES;     // entries in FNAMES
  Name CURFILE;            // the entry being treated

  // Current series, rewritten by READDATA.
  std::int32_t NDATA;      // points of the series
  FArray<double, Dim{1, MAXDATA}> TDATA;  // time of each point, years from 1 January of FIRSTYR
  FArray<double, Dim{1, MAXDATA}> YDATA;  // value of each point
  std::int32_t FIRSTYR;    // calendar year of the first point kept
  std::int32_t LASTYR;     // calendar year of the last point kept
  FArray<std::int32_t, Dim{1, 12}> MDAYS; // days per month; February set for the year at hand

  // Fit and search.
  ExpCoefs ECOEF;          // exponent coefficients of the candidate being fitted
  ConstArray<double> CONSTS;  // linear constants of the candidate just fitted
  double SSQ;              // residual sum of squares of that candidate
  double SSQBEST;          // smallest SSQ of the current search
  ExpCoefs ECBEST;         // exponent coefficients of the kept candidate
  ConstArray<double> CBEST;   // linear constants of the kept candidate
  std::int32_t IFOUND;     // 1 when the search kept a candidate for this series
  std::int32_t NPASSES;    // passes the search of this series ran

  // Result writer and statistics, within one WRITEFILES call.
  double DT;               // step length in years (single-precision 1/365.25, 1/12, or 1)
  std::int32_t NSTEPS;     // steps of the calendar walk, the rows of the result file
  FArray<double, Dim{1, MAXSTEPS}> MAINC;  // main component at each step
  FArray<double, Dim{1, MAXSTEPS}> SEASC;  // seasonal component (later relative) at each step
  FArray<double, Dim{1, MAXDATA}> RESD;    // residue, then relative residue, of each point
  FArray<std::int32_t, Dim{1, MAXYEARS}> IMAXY;  // step of the seasonal peak in each year window
  double SEASVAR;          // seasonal variations; kept from series to series
  double PHSHIFT;          // phase shift; kept from series to series

  // Open files of the driver.
  std::FILE* PROTOCOL;     // Protocol.txt, open for the whole run
  std::FILE* STATS;        // Statistics.csv, open from its header to the end of the loop
};

extern RunState RUN;

// Zeroes the run state and restores the month table, as at program start.
void resetRunState();

Resolution resolution();  // RESOL as one of the three words, or Unknown

constexpr const char* PROTOCOL_FILE = "Protocol.txt";
// The statistics table under the output prefix.
std::string statisticsPath();

// The exponent polynomial of component i at time t, bracketed as the model
// writes it for each power.
inline double lambda(const ExpCoefs& ec, int npow, int i, double t) {
  switch (npow) {
    case 0: return ec(i, 0);
    case 1: return ec(i, 1) * t + ec(i, 0);
    default: return (ec(i, 1) * t + ec(i, 0)) + ec(i, 2) * t * t;
  }
}

// Parses the items of one series line for the resolution (not Unknown): year,
// month and day as they apply, then the value. False when the line does not
// hold them in a valid form.
bool parseSeriesLine(std::string_view line, Resolution res, std::int32_t& year, std::int32_t& month,
                     std::int32_t& day, float& value);

// Console and error streams of the run (standard output and error by default).
void setStreams(std::ostream& console, std::ostream& errors);

// Ends the run with an exit status; thrown by the program's own stops and by
// errors of the input/output layer, caught by the driver, which closes the
// open files so that nothing written before is lost.
struct RunEnd {
  int status;
};
constexpr int EXIT_STOP = 1;   // a stop of the program's own
constexpr int EXIT_IOERR = 2;  // an error of the input/output layer

// Messages: a console line gets one blank in front; a protocol line is the
// bare text.
void console(std::string_view text);
void protocol(std::string_view text);
// An error of the input/output layer: one line to standard error, then the run ends.
[[noreturn]] void ioError(std::string_view file, std::string_view what);
// Opens a file by path; a path with a NUL byte names no file (it is not cut
// short at the NUL).
std::FILE* openFile(std::string_view path, const char* mode);
// Writes a line to an open output file, or ends the run if that fails.
void writeLine(std::FILE* f, std::string_view fileName, std::string_view text);

void READCONFIG();
// Numbers the linear unknowns (IPOS) of the model shape NEXP, NHC, NHARM.
void numberUnknowns();
void READFILELIST();
void READDATA(std::int32_t& ISKIP);
void WRITEFILES();

// Why READDATA skipped a series (ISKIP); 0 is a series to fit.
constexpr std::int32_t SKIP_NOT_FOUND = 1;
constexpr std::int32_t SKIP_TOO_FEW = 2;
constexpr std::int32_t SKIP_TOO_MANY = 3;
constexpr std::int32_t SKIP_UNORDERED = 4;
constexpr std::int32_t SKIP_TOO_LONG = 5;

}  // namespace INPOUTP

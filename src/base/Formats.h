// The program's files as others read them: every file name, header, column,
// message and field width of what a run reads and writes, written down once.
// The writers, the readers, the report and the Python module take them from
// here, so that a change of a column or a message is made in one place.
#pragma once

#include <string>
#include <string_view>

namespace formats {

// ---- Resolution (line 4 of config.dat) ---------------------------------------

enum class Resolution { Daily, Monthly, Annual, Unknown };

inline constexpr std::string_view DAILY = "daily";
inline constexpr std::string_view MONTHLY = "monthly";
inline constexpr std::string_view ANNUAL = "annual";

// The resolution a word names; Unknown for any other word.
Resolution resolutionOf(std::string_view word);
// The word of a resolution; empty for Unknown.
std::string_view resolutionWord(Resolution res);

// ---- File names ----------------------------------------------------------------

inline constexpr std::string_view CONFIG_FILE = "config.dat";
inline constexpr std::string_view FILE_LIST = "files.dat";
inline constexpr std::string_view PROTOCOL_FILE = "Protocol.txt";
// Under the output prefix of config.dat:
inline constexpr std::string_view STATISTICS_FILE = "Statistics.csv";
inline constexpr std::string_view COEFFICIENTS_FILE = "Coefficients.csv";
inline constexpr std::string_view FIT_FILE = "Fit.csv";
inline constexpr std::string_view RESULT_PREFIX = "Res_";  // followed by the entry of files.dat

// ---- Res_ files ----------------------------------------------------------------
// The model block (its header, then per component the exponent coefficients,
// the amplitude and the harmonic pairs), the step header, one row per step.

inline constexpr std::string_view RESULT_MODEL_HEADER = "Lambda, Coeffs";
// The step header of a resolution; Unknown has the annual one.
std::string_view resultStepHeader(Resolution res);

inline constexpr int NUMBER_WIDTH = 14;  // E14.6 fields of result files and Statistics.csv
// E14.6 fields that are no number.
inline constexpr std::string_view E14_NAN = "NaN";
inline constexpr std::string_view E14_INFINITY = "Infinity";
inline constexpr std::string_view E14_MINUS_INFINITY = "-Infinity";
inline constexpr int DATE_FIELD_WIDTH = 5;  // year, month and day of a result row

// ---- Statistics.csv ------------------------------------------------------------

inline constexpr std::string_view FILE_COLUMN = "File";
inline constexpr std::string_view TOTAL_REDUCTION = "total reduction";
inline constexpr std::string_view AVERAGE_REDUCTION = "average reduction";
inline constexpr std::string_view MAXIMUM_REDUCTION = "maximum reduction";
inline constexpr std::string_view MINIMUM_REDUCTION = "minimum reduction";
inline constexpr std::string_view SEASONAL_VARIATIONS = "seasonal variations";
inline constexpr std::string_view PHASE_SHIFT = "phase shift";
inline constexpr std::string_view RESIDUAL_COMPONENT = "resudual component";  // the program's spelling

// The header of a resolution: without the seasonal columns for Annual.
const std::string& statisticsHeader(Resolution res);

// ---- Coefficients.csv and Fit.csv (the refined fit) ----------------------------

inline constexpr std::string_view COEFFICIENTS_HEADER =
    "File,component,coefficient,value,standard error,lower 95%,upper 95%";
inline constexpr std::string_view FIT_HEADER = "File,points,parameters,grid ssq,ssq,sigma,r2,aic,bic";
// Their numbers are the shortest texts that read back as the same double, or these.
inline constexpr std::string_view SHORTEST_NAN = "nan";
inline constexpr std::string_view SHORTEST_INFINITY = "inf";
inline constexpr std::string_view SHORTEST_MINUS_INFINITY = "-inf";

// The coefficient names: a0, a1, a2; amplitude; cos_J_K and sin_J_K of
// harmonic K of harmonic component J; half_life with constant exponents.
inline constexpr std::string_view EXPONENT_COEFFICIENT = "a";
inline constexpr std::string_view AMPLITUDE = "amplitude";
inline constexpr std::string_view COSINE = "cos_";
inline constexpr std::string_view SINE = "sin_";
inline constexpr std::string_view HALF_LIFE = "half_life";

// ---- Uncertainty.csv (the refined fit) -----------------------------------------
// One row per statistic of a series' Statistics.csv row, named by its column.

inline constexpr std::string_view UNCERTAINTY_FILE = "Uncertainty.csv";
inline constexpr std::string_view UNCERTAINTY_HEADER = "File,statistic,value,standard error,lower 95%,upper 95%,method";
// How an interval was found: by the delta method, by the bootstrap, or not at all.
inline constexpr std::string_view METHOD_DELTA = "delta";
inline constexpr std::string_view METHOD_BOOTSTRAP = "bootstrap";
inline constexpr std::string_view METHOD_NONE = "none";

// Why a statistic has no interval (method none, nan in its numbers).
enum class NoInterval {
  Noise,              // the residual component estimates the noise itself
  NoHarmonics,        // seasonal variations and phase shift are 0 by the model
  NoCovariance,       // the refined fit gave no covariance
  NoDegrees,          // the fit has no residual degrees of freedom
  NotFinite,          // the statistic or a neighbour of it is not finite
  PeakOnEdge,         // a seasonal peak or trough jumps between two steps at the estimate
  NotDifferentiable,  // the differences on either side of the estimate disagree
  FewReplicates,      // too few bootstrap replicates gave a finite value
};
// The protocol line that explains a reason, once per run; `first` names the
// series it first came up with, for the reasons that depend on the series.
std::string noIntervalNote(NoInterval why, std::string_view first);

// ---- Protocol.txt and the console ---------------------------------------------

inline constexpr std::string_view SUCCESS = "successfully processed";
// "File config.dat: successfully processed", and so for files.dat.
std::string controlFileRead(std::string_view file);
// "File NAME successfully processed": the entry is treated.
std::string entryTreated(std::string_view name);
// "Refined fit of NAME: ", before each note of an entry's refinement.
std::string refinedFitNotePrefix(std::string_view name);
inline constexpr std::string_view PROCESSING = "Processing ";            // console, before the entry
inline constexpr std::string_view PROCESSING_FILE = "Processing file ";  // protocol, before the entry
inline constexpr std::string_view DONE = "Done";                         // the last line of a finished run
inline constexpr std::string_view INVALID_RESOLUTION = "Invalid resolution specification";

// "Invalid format. Line    7 skipped": a series line that is not read.
inline constexpr std::string_view INVALID_LINE = "Invalid format. Line ";
inline constexpr std::string_view INVALID_LINE_END = " skipped";
inline constexpr int INVALID_LINE_WIDTH = 4;
std::string invalidLine(long long lineNo);

// Why an entry is skipped. Each has a console text and a protocol text, which
// stand before the entry, and the run appends SKIPPING to both.
enum class Skip { NotFound, TooFew, TooMany, Unordered, TooLongPeriod, NoFit, InvalidName, Special, TooLongName };
inline constexpr Skip SKIPS[] = {Skip::NotFound,    Skip::TooFew,        Skip::TooMany,
                                 Skip::Unordered,   Skip::TooLongPeriod, Skip::NoFit,
                                 Skip::InvalidName, Skip::Special,       Skip::TooLongName};
inline constexpr std::string_view SKIPPING = ". Skipping";
std::string_view skipConsole(Skip why);
std::string_view skipProtocol(Skip why);
// The reason in a few words ("Too few valid points").
std::string_view skipReason(Skip why);
std::string skipConsoleLine(Skip why, std::string_view name);
std::string skipProtocolLine(Skip why, std::string_view name);

// ---- Stops of the configuration and the file list ------------------------------

inline constexpr std::string_view STOP = "Stop: ";  // before every stop's console line
inline constexpr std::string_view CONFIG_ERROR = "Stop: error in the file config.dat";
inline constexpr std::string_view NO_CONFIG = "Cannot find file config.dat";
inline constexpr std::string_view NO_FILE_LIST = "Cannot find file files.dat";
inline constexpr std::string_view TOO_MANY_FILES = "Stop: Number of files in files.dat should be less or equal 1000";
inline constexpr std::string_view TOO_MANY_COMPONENTS =
    "Stop: Number of exponential components should be less or equal 5";
inline constexpr std::string_view TOO_FEW_COMPONENTS = "Stop: Number of exponential components should be at least 1";
inline constexpr std::string_view POWER_TOO_HIGH =
    "Stop: Power of approximation of exponential coefficient should be less or equal 2";
inline constexpr std::string_view POWER_TOO_LOW =
    "Stop: Power of approximation of exponential coefficient should be at least 0";
inline constexpr std::string_view TOO_MANY_EXPONENT_COEFFICIENTS =
    "Stop: Number of exponent coefficients should be less or equal 5";
inline constexpr std::string_view TOO_MANY_HARMONIC_COMPONENTS =
    "Stop: Number of harmonic components should be less or equal 5";
inline constexpr std::string_view TOO_FEW_HARMONIC_COMPONENTS =
    "Stop: Number of harmonic components should be at least 0";
inline constexpr std::string_view ZERO_PERIOD = "Stop: Period of a harmonic component should not be 0";
inline constexpr std::string_view TOO_MANY_HARMONICS = "Stop: Number of harmonics should be less or equal 5";
inline constexpr std::string_view TOO_FEW_HARMONICS = "Stop: Number of harmonics should be at least 0";
inline constexpr std::string_view TOO_MANY_UNKNOWNS = "Stop: Number of linear unknowns should be less or equal 250";

}  // namespace formats

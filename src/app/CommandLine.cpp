// Parsing of reduvav's options with CLI11; the texts of --help and --version.
#include "app/CommandLine.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/InstalledExample.h"

namespace REDUVAV {

namespace {

// Printed at the head of the help and after every refusal.
constexpr const char* USAGE = "Usage: reduvav [OPTION]... [DIRECTORY]";

// The limits appear here as plain text while the checks use MAX_THREADS and
// uncertainty::MAX_REPLICATES, so a changed constant needs a changed text. The help option appends
// the part about the installed example.
constexpr const char* HELP_BODY = R"(Fits trend models to time series: for every series named in files.dat, a
sum of exponential components with seasonal harmonics, searched on a grid.

Reads, in DIRECTORY (default: the current directory):
  config.dat     model settings, period, resolution, input and output prefixes
  files.dat      the names of the series files, one per line
and the series files under the input prefix. Writes Protocol.txt in
DIRECTORY, and under the output prefix Statistics.csv (one row per fitted
series) and a result file Res_NAME for every fitted series. Prefixes are
relative to DIRECTORY unless absolute; output directories must exist.

Options:
  -j, --threads N  use N threads, 1 to 1024 (default: OMP_NUM_THREADS if
                   set, else all hardware threads); results are the same
      --refine     refine every fit by bounded least squares from the grid
                   optimum, values read in double precision; the results
                   come from the refined model, and Coefficients.csv (each
                   coefficient with its standard error and 95 % interval)
                   and Fit.csv (the fit's statistics) are written as well,
                   and Uncertainty.csv: each figure of the statistics row
                   with its standard error and 95 % interval, by default
                   by the delta method (the gradient of the statistic
                   through the refined model, with the fit's covariance)
      --bootstrap N
                   with --refine: the intervals of Uncertainty.csv from N
                   bootstrap replicates (1 to 100000) instead: the residues
                   resampled in blocks of one year of steps, each replicate
                   refined as the series was, from its refined model, the
                   interval between the 2.5 % and the 97.5 % replicate;
                   about N times the refinement's time per series (not the
                   grid search's, which is done once)
      --seed S     the replicates' seed, 0 to 18446744073709551615 (default:
                   29); the same seed gives the same bytes on any thread
                   count
  -q, --quiet      show only skips, stops, warnings and errors: no
                   ' Processing NAME' lines and no progress line (which is
                   shown only when standard error is a terminal)
  -h, --help       show this help and exit
      --version    show the version and exit

The grid search reaches only the lower 55 % of each range: a coefficient kept
at the top of that reach or at the lower end gets a line on standard error,
"reduvav: warning: NAME: ...", and the run goes on. Use --refine for new
analyses, the default search to compare with earlier runs.

Exit status:
  0  the run completed, also when series were skipped or warned about
  1  the run stopped at an error in config.dat or files.dat, or at an
     unknown resolution
  2  a file could not be read or written, another run is writing the
     same outputs, or the command line is wrong
)";

// A message with the control characters of the arguments it echoes written
// as escapes, so that a newline in a name cannot split or fake a line.
std::string visible(const std::string& message) {
  std::string out;
  for (const char c : message) {
    // Without the cast, bytes from 0x80 up could be negative and count as control characters; as
    // it is they pass unchanged and UTF-8 names stay readable.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (byte < 0x20 || byte == 0x7F) {
      constexpr const char* HEX = "0123456789abcdef";
      // The high half of the byte comes first: 0x1B is written as \x1b.
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Returns the status for the caller to hand on; only the message goes through visible, as it alone
// can echo arguments.
int refuse(std::ostream& err, const std::string& message) {
  err << "reduvav: " << visible(message) << '\n' << USAGE << '\n' << "Try 'reduvav --help' for more information.\n";
  return EXIT_USAGE;
}

// The whole number `text` is, when it is one from `lo` to `hi` in plain digits.
std::optional<std::uint64_t> wholeNumber(const std::string& text, std::uint64_t lo, std::uint64_t hi) {
  std::uint64_t n = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  // The whole text must be consumed, so "12x" fails, and so do "+5", a leading blank and a number
  // too large for 64 bits. Leading zeros are accepted: "007" is 7.
  if (text.empty() || text[0] == '-' || ec != std::errc() || ptr != end || n < lo || n > hi) return std::nullopt;
  return n;
}

// As CLI11 expects of a validator, an empty string means accepted and anything else is the error
// text.
std::string checkReplicates(const std::string& text) {
  if (wholeNumber(text, 1, uncertainty::MAX_REPLICATES)) return {};
  return "'" + text + "' is not a count of replicates from 1 to " + std::to_string(uncertainty::MAX_REPLICATES);
}

// The range is the whole 64-bit range, so a number too large is caught by the conversion itself:
// 18446744073709551616 is refused as out of range.
std::string checkSeed(const std::string& text) {
  if (wholeNumber(text, 0, std::numeric_limits<std::uint64_t>::max())) return {};
  return "'" + text + "' is not a seed from 0 to " + std::to_string(std::numeric_limits<std::uint64_t>::max());
}

// The options that take a value, in their long form.
constexpr const char* VALUE_OPTIONS[] = {"--threads", "--bootstrap", "--seed"};

std::string valueName(std::string_view option) { return option == "--seed" ? "S" : "N"; }

// Empty when `text` is a thread count reduvav accepts.
std::string checkThreads(const std::string& text) {
  // Parsed as a signed number, so "-3" converts and then fails the lower limit. "0" is refused
  // too, which leaves 0 in RunOptions to mean that no count was given.
  int n = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, n);
  if (ec != std::errc() || ptr != end || n < 1 || n > MAX_THREADS)
    return "'" + text + "' is not a thread count from 1 to " + std::to_string(MAX_THREADS);
  return {};
}

// What CLI11 would misread: an empty value after '=' (it takes the next
// argument instead), and a '-' inside a cluster of short options (it reads
// "-q-" as "-q --" and "-q--bogus" as "-q" and a directory "---bogus").
// Empty when there is nothing of the kind.
std::string misreadArgument(int argc, const char* const* argv) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    // What follows "--" is an operand even if it begins with a dash, so the scan ends here.
    if (arg == "--") break;
    // A lone "-" and words without a dash are not options.
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg.rfind("---", 0) == 0) return "unknown option '" + std::string(arg) + "'";
    if (arg[1] == '-') {
      const std::size_t equals = arg.find('=');
      if (equals == std::string_view::npos) {
        // The value in the next argument is stepped over, so that in "--seed -5" the "-5" is not
        // taken for a cluster of short options; judging it is left to checkSeed.
        for (const char* option : VALUE_OPTIONS)
          if (arg == option) ++k;  // its value
        continue;
      }
      // "--threads=4" has text after the sign and goes on to the parser; "--threads=" does not and
      // is answered below.
      if (equals + 1 < arg.size()) continue;
      const std::string_view name = arg.substr(0, equals);
      for (const char* option : VALUE_OPTIONS)
        if (name == option) return "option " + std::string(name) + " needs a value " + valueName(name);
      for (const char* flag : {"--help", "--version", "--quiet", "--refine"})
        if (name == flag) return "option " + std::string(name) + " takes no value";
      // An unknown name with an empty value, such as "--foo=", is left to the parser.
      continue;
    }
    // Walks a cluster letter by letter. In "-qj4" the j ends the walk because "4" is its value; in
    // "-qj" the value is the next argument, which is skipped; "-q-" is refused.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      if (arg[i] == 'j') {
        if (i + 1 == arg.size()) ++k;  // its value is the next argument
        break;
      }
      if (arg[i] == '-') return "unknown option '" + std::string(arg) + "'";
    }
  }
  return {};
}

}  // namespace

// The result carries a filled line only when a run is to follow. A refusal returns early with the
// status from refuse, and an answered help or version returns with neither set here.
ParsedCommandLine parseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"", "reduvav"};
  // Help, version and errors are answered here, in reduvav's own words.
  app.set_help_flag();
  // Unknown options are collected in remaining() and do not throw, so the loop after the parse can
  // name them in reduvav's own words.
  app.allow_extras();
  bool help = false, version = false, quiet = false, refine = false;
  std::string threads, bootstrap, seed;
  std::vector<std::string> directories;
  // Without disable_flag_override CLI11 would accept "--help=false"; with it a flag that is given
  // a value raises ArgumentMismatch, which is handled below.
  app.add_flag("-h,--help", help)->disable_flag_override();
  app.add_flag("--version", version)->disable_flag_override();
  app.add_flag("-q,--quiet", quiet)->disable_flag_override();
  app.add_flag("--refine", refine)->disable_flag_override();
  // The values are kept as text so that an empty string can mean "not given"; the validators
  // refuse an empty value, so the two cannot be confused. If an option is repeated, the last one
  // counts.
  app.add_option("-j,--threads", threads)
      ->check(CLI::Validator(checkThreads, "N"))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--bootstrap", bootstrap)
      ->check(CLI::Validator(checkReplicates, "N"))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("--seed", seed)
      ->check(CLI::Validator(checkSeed, "S"))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // A vector takes all operands, so that a second directory gets its own message below.
  app.add_option("DIRECTORY", directories);

  ParsedCommandLine parsed;
  // Has to come before the parse, because CLI11 would accept these forms with another meaning and
  // raise no error.
  if (const std::string misread = misreadArgument(argc, argv); !misread.empty()) {
    parsed.status = refuse(err, misread);
    return parsed;
  }
  try {
    // ArgumentMismatch is derived from ParseError, so its handler has to stand first or it would
    // never be reached.
    app.parse(argc, argv);
  } catch (const CLI::ArgumentMismatch& e) {
    // Either a flag given a value ("NAME was given a disallowed flag
    // override") or an option with a value without one ("--NAME: 1 required
    // ... missing").
    const std::string what = e.what();
    // This text remains when the message from CLI11 matches neither of the patterns tested below.
    std::string message = "option --threads needs a value N";
    // The flag's name is the text up to the first blank: "quiet was given ..." becomes "option
    // --quiet takes no value".
    if (what.find("flag override") != std::string::npos)
      message = "option --" + what.substr(0, what.find(' ')) + " takes no value";
    // Tests for the name at the very start of the text: "--seed: 1 required ..." becomes "option
    // --seed needs a value S".
    for (const char* option : VALUE_OPTIONS)
      if (what.rfind(std::string(option) + ":", 0) == 0)
        message = "option " + std::string(option) + " needs a value " + valueName(option);
    parsed.status = refuse(err, message);
    return parsed;
  } catch (const CLI::ParseError& e) {
    // CLI11 puts the option's name in front of the validator's text.
    parsed.status = refuse(err, e.what());
    return parsed;
  }
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    parsed.status = refuse(err, "unknown option '" + extra + "'");
    return parsed;
  }
  if (directories.size() > 1) {
    parsed.status = refuse(err, "only one DIRECTORY may be given, not also '" + directories[1] + "'");
    return parsed;
  }
  // Help and version come after the syntax checks but before the rules on combinations: "--help
  // --seed 3" shows the help, while "--help --bogus" is refused.
  if (help) {
    out << USAGE << '\n' << HELP_BODY << exampleHelp(installedExampleDirectory());
    return parsed;
  }
  if (version) {
    out << "reduvav " << REDUVAV_VERSION << '\n';
    return parsed;
  }

  if (!bootstrap.empty() && !refine) {
    parsed.status = refuse(err, "option --bootstrap needs --refine: it gives the refined fit's intervals");
    return parsed;
  }
  // --bootstrap has already been tied to --refine above, so a seed that gets past this point has
  // both.
  if (!seed.empty() && bootstrap.empty()) {
    parsed.status = refuse(err, "option --seed needs --bootstrap: only the bootstrap draws");
    return parsed;
  }

  CommandLine line;
  line.quiet = quiet;
  line.run.quiet = quiet;
  line.run.refine = refine;
  // checkThreads has already accepted the text as a number in range, so stoi cannot throw;
  // likewise wholeNumber below cannot come back empty, because the same limits were checked during
  // the parse.
  if (!threads.empty()) line.run.threads = std::stoi(threads);
  if (!bootstrap.empty())
    line.run.bootstrap = static_cast<int>(*wholeNumber(bootstrap, 1, uncertainty::MAX_REPLICATES));
  if (!seed.empty()) line.run.seed = *wholeNumber(seed, 0, std::numeric_limits<std::uint64_t>::max());
  if (!directories.empty()) {
    const std::string& dir = directories.front();
    struct stat st {};
    // The error is errno if stat fails, 0 for a directory and ENOTDIR for anything else, so a
    // regular file is refused as not a directory. stat follows symbolic links, so a link to a
    // directory is accepted.
    const int error = ::stat(dir.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (error != 0) {
      parsed.status = refuse(err, "cannot run in '" + dir + "': " + std::strerror(error));
      return parsed;
    }
    line.run.directory = dir;
  }
  // Set last, when every check has passed, so a refused command line cannot leave a half-filled
  // run behind.
  parsed.line = std::move(line);
  return parsed;
}

}  // namespace REDUVAV

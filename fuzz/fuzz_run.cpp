// Fuzz target: a whole batch on an arbitrary config.dat and one series file.
// The input is the text of config.dat, then a line "@@", then the series
// file; files.dat lists that one series. Inputs whose prefixes would reach
// outside the scratch directory, or whose search would take long, are
// refused, so that every input runs in milliseconds.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "FuzzKit.h"
#include "InOut.h"
#include "Model.h"
#include "Reduvav.h"

using namespace INPOUTP;
using fuzzkit::check;

namespace {

constexpr std::string_view SEPARATOR = "@@\n";
constexpr const char* SERIES = "s.dat";

// A prefix of at most one plain directory level: "", "name" or "name/".
bool safePrefix(std::string_view p) {
  if (p.size() > 16) return false;
  std::string_view dir = p;
  if (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (dir == "..") return false;
  for (char ch : dir)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
          ch == '-' || ch == '.'))
      return false;
  return true;
}

// Makes the directory of a prefix that ends with a separator; one whose name
// starts with "none" stays missing, for the runs that cannot write.
void makeDir(std::string_view p) {
  if (!p.empty() && p.back() == '/' && p.rfind("none", 0) != 0)
    std::filesystem::create_directories(fuzzkit::Scratch::get().path() / std::string(p));
}

// A rough bound of the search's work: passes times candidates times the cost
// of one fit. Every pass shrinks the finest step by 2.5 at least.
bool smallSearch(const Config& R, std::size_t seriesLines) {
  double s0 = std::numeric_limits<double>::max();
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) s0 = std::fmin(s0, R.ECSTEP(i, p));
  double passes = 0;
  if (s0 > MODEL::STEPMIN) passes = std::isfinite(s0) ? 2 + std::log(s0 / MODEL::STEPMIN) / std::log(2.5) : 3;
  const double fits = passes * static_cast<double>(MODEL::candidatesPerPass(R));
  const double points = static_cast<double>(seriesLines < std::size_t(MAXDATA) ? seriesLines : MAXDATA);
  return fits <= 6000 && fits * R.NUNK * R.NUNK * points <= 2e7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view config = input, series;
  const std::size_t sep = input.rfind(SEPARATOR, 0) == 0 ? 0 : input.find("\n@@\n");
  if (sep != std::string_view::npos) {
    const std::size_t cut = sep == 0 ? 0 : sep + 1;
    config = input.substr(0, cut);
    series = input.substr(cut + SEPARATOR.size());
  }

  const auto& dir = fuzzkit::Scratch::get();
  fuzzkit::InScratch in;
  dir.write("config.dat", config);
  dir.write("files.dat", std::string(SERIES) + "\n");

  // A first read of the configuration tells where the run would write and
  // how long its search would take.
  std::string con0, err0;
  fuzzkit::ReaderState state;
  const bool accepted =
      fuzzkit::callReader([](RunContext& run, fuzzkit::ReaderState& s) { READCONFIG(run, s.config); }, state, con0,
                          err0) == 0;
  const Config& R = state.config;
  if (accepted) {
    const std::string_view indir = R.INDIR.trimmed(), outdir = R.OUTDIR.trimmed();
    if (!safePrefix(indir) || !safePrefix(outdir)) return -1;
    if (!smallSearch(R, fuzzkit::countLines(series))) return -1;
    makeDir(indir);
    makeDir(outdir);
    dir.write(std::string(indir) + SERIES, series);
  }

  std::ostringstream con, err;
  auto last = std::make_unique<REDUVAV::RunState>();
  const int status = REDUVAV::run(REDUVAV::RunOptions{}, con, err, *last);
  const std::string protocol = dir.read("Protocol.txt"), errors = err.str();
  check(protocol.rfind("\n", 0) == 0, "the protocol does not start with its banner line");
  switch (status) {
    case 0:
      check(errors.empty(), "a completed run wrote to standard error");
      check(protocol.size() >= 6 && protocol.compare(protocol.size() - 6, 6, "\nDone\n") == 0,
            "a completed run without Done");
      break;
    case EXIT_STOP:
      check(errors.empty(), "a stop wrote to standard error");
      check(protocol.find("Done") == std::string::npos, "a stopped run says Done");
      break;
    case EXIT_IOERR:
      check(errors.rfind("reduvav: ", 0) == 0 && fuzzkit::countLines(errors) == 1, "an I/O error without its one line");
      break;
    default:
      check(false, "unknown exit status");
  }
  if (status == 0 && protocol.find("File s.dat successfully processed\n") != std::string::npos) {
    const std::string outdir(R.OUTDIR.trimmed());
    const std::string result = dir.read(outdir + "Res_" + SERIES);
    check(fuzzkit::countLines(result) == std::size_t(2 + R.NEXP + last->series.NSTEPS), "result file rows");
    check(fuzzkit::countLines(dir.read(outdir + "Statistics.csv")) == 2, "statistics rows");
  }
  return 0;
}

// Fuzz target: the configuration reader on an arbitrary config.dat. Whatever
// the file holds, the reader either accepts a configuration that the fit and
// the search can work with, or ends the run with one of its stops (exit 1)
// or with one line on standard error (exit 2).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "FuzzKit.h"
#include "run/InOut.h"

using namespace INPOUTP;
using namespace LIMITS;
using fuzzkit::check;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkAccepted(const Config& R) {
  check(R.NEXP >= 1 && R.NEXP <= MAXEXP, "NEXP out of range");
  check(R.NPOW >= 0 && R.NPOW <= MAXPOW, "NPOW out of range");
  check(R.NECOEF == (R.NPOW + 1) * R.NEXP && R.NECOEF <= MAXECOEF, "NECOEF");
  check(R.NHC >= 0 && R.NHC <= MAXHC && R.NHARM >= 0 && R.NHARM <= MAXHARM, "NHC or NHARM out of range");
  if (R.resolution() == Resolution::Annual) check(R.NHC == 0 && R.NHARM == 0, "annual with harmonics");
  check(R.NUNK == (2 * R.NHC * R.NHARM + 1) * R.NEXP && R.NUNK <= MAXUNK, "NUNK");
  for (int i = 1; i <= R.NEXP; ++i)
    for (int p = 0; p <= R.NPOW; ++p) {
      check(std::isfinite(R.ECLO(i, p)) && std::isfinite(R.ECHI(i, p)), "range end not finite");
      check(sameBits(R.ECSTEP(i, p), (R.ECHI(i, p) - R.ECLO(i, p)) / 20), "ECSTEP");
    }
  // Every unknown has exactly one position in 1..NUNK.
  bool seen[MAXUNK + 1] = {};
  auto take = [&](int m) {
    check(m >= 1 && m <= R.NUNK && !seen[m], "IPOS not a numbering of the unknowns");
    seen[m] = true;
  };
  for (int i = 1; i <= R.NEXP; ++i) {
    take(R.IPOS(i, 0, 1, 1));
    for (int j = 1; j <= R.NHC; ++j)
      for (int c = 1; c <= 2; ++c)
        for (int k = 1; k <= R.NHARM; ++k) take(R.IPOS(i, j, c, k));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = fuzzkit::Scratch::get();
  fuzzkit::InScratch in;
  dir.write("config.dat", std::string_view(reinterpret_cast<const char*>(data), size));

  std::string c, e;
  fuzzkit::ReaderState state;
  const int status =
      fuzzkit::callReader([](RunContext& run, fuzzkit::ReaderState& s) { READCONFIG(run, s.config); }, state, c, e);

  switch (status) {
    case 0:
      check(c.empty() && e.empty(), "an accepted configuration wrote a message");
      checkAccepted(state.config);
      break;
    case EXIT_STOP:
      check(c.rfind(" Stop: ", 0) == 0 && fuzzkit::countLines(c) == 1 && e.empty(), "a stop without its line");
      break;
    case EXIT_IOERR:
      check(e.rfind("reduvav: config.dat: ", 0) == 0 && fuzzkit::countLines(e) == 1 && c.empty(),
            "an input error without its one line");
      break;
    default:
      check(false, "unknown exit status");
  }
  return 0;
}

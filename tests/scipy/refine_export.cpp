// Writes synthetic refinement problems with noise and the refined fit of
// each to a text file, for the cross-check with scipy's least squares.
//
//   refine_export FILE
//
// One block per case: "case NAME", then lines "key value..." (shape, omega,
// lo, hi, start, startConsts, t, y, coefs, consts, coefErr, constErr), then "end".
#include <cstdio>
#include <fstream>
#include <random>
#include <vector>

#include "RefineKit.h"
#include "refine/Refine.h"

namespace {

// Where the fits start: this share of each range (half a first-pass grid
// step) above the truth.
constexpr double START_SHIFT = 0.05;

void line(std::ofstream& out, const char* key, const std::vector<double>& v) {
  out << key;
  char buf[40];
  for (double x : v) {
    std::snprintf(buf, sizeof buf, " %.17g", x);
    out << buf;
  }
  out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: refine_export FILE\n");
    return 2;
  }
  std::ofstream out(argv[1]);
  std::mt19937_64 rng(314159);
  for (const refinekit::Truth& c : {refinekit::seasonalTrend(), refinekit::twoDecays(), refinekit::cubicExponent()}) {
    const refine::RefineProblem pr = refinekit::draw(c, rng, START_SHIFT);
    const refine::RefineResult r = refine::refineFit(pr);
    out << "case " << c.name << '\n';
    line(out, "shape", {double(pr.nexp), double(pr.npow), double(pr.nhc), double(pr.nharm)});
    line(out, "omega", pr.omega);
    line(out, "lo", pr.lo);
    line(out, "hi", pr.hi);
    line(out, "start", pr.start);
    line(out, "startConsts", pr.startConsts);
    line(out, "t", pr.t);
    line(out, "y", pr.y);
    line(out, "refined", {r.refined ? 1.0 : 0.0});
    line(out, "coefs", r.coefs);
    line(out, "consts", r.consts);
    line(out, "coefErr", r.coefErr);
    line(out, "constErr", r.constErr);
    out << "end\n";
  }
  return out ? 0 : 1;
}

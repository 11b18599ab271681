// Writes synthetic refinement problems with noise and the refined fit of
// each to a text file, for the cross-check with scipy's least squares.
//
//   refine_export FILE
//
// One block per case: "case NAME", then lines "key value..." (shape, omega,
// lo, hi, start, startConsts, t, y, coefs, consts, coefErr, constErr), then "end".
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "Refine.h"

namespace {

struct Case {
  const char* name;
  REFINE::RefineProblem pr;
  std::vector<double> coefs, consts;
  double noise;
};

std::vector<double> monthly(int years) {
  std::vector<double> t;
  for (int y = 0; y < years; ++y)
    for (int m = 1; m <= 12; ++m) t.push_back(y + m / 12.0);
  return t;
}

std::vector<Case> cases() {
  std::vector<Case> cs;
  {
    Case c{"seasonal_trend", {}, {0.08, -0.003}, {10, 1.5, -0.8, 0.4, 0.3}, 0.25};
    c.pr.npow = 1;
    c.pr.nhc = 1;
    c.pr.nharm = 2;
    c.pr.omega = {2 * std::numbers::pi};
    c.pr.lo = {0.0, -0.01};
    c.pr.hi = {0.2, 0.01};
    c.pr.t = monthly(12);
    cs.push_back(c);
  }
  {
    Case c{"two_decays", {}, {0.04, 0.3}, {6, 4}, 0.05};
    c.pr.nexp = 2;
    c.pr.lo = {0.0, 0.2};
    c.pr.hi = {0.1, 0.6};
    for (int y = 1; y <= 40; ++y) c.pr.t.push_back(y);
    cs.push_back(c);
  }
  {
    Case c{"cubic_exponent", {}, {0.05, 0.004, -0.0002}, {8, 1.2, 0.6, -0.5, 0.3}, 0.1};
    c.pr.npow = 2;
    c.pr.nhc = 2;
    c.pr.nharm = 1;
    c.pr.omega = {2 * std::numbers::pi, 2 * std::numbers::pi / 3.7};
    c.pr.lo = {0.0, -0.02, -0.001};
    c.pr.hi = {0.1, 0.02, 0.001};
    c.pr.t = monthly(15);
    cs.push_back(c);
  }
  return cs;
}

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
  for (Case& c : cases()) {
    REFINE::RefineProblem& pr = c.pr;
    std::normal_distribution<double> noise(0.0, c.noise);
    pr.y = REFINE::modelValues(pr, c.coefs, c.consts);
    for (double& v : pr.y) v += noise(rng);
    pr.start = c.coefs;
    for (std::size_t m = 0; m < pr.start.size(); ++m) pr.start[m] += 0.05 * (pr.hi[m] - pr.lo[m]);
    pr.startConsts = REFINE::linearFit(pr, pr.start);
    pr.gridSsq = REFINE::modelSsq(pr, pr.start, pr.startConsts);
    const REFINE::RefineResult r = REFINE::refineFit(pr);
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

// Fixtures of the refined fit: refinement problems built from the NIST
// reference data sets and from synthetic series with noise, and the digits
// of agreement.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <numbers>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "refine/Refine.h"

namespace refinekit {

inline const std::filesystem::path NIST_DIR = REDUVAV_NIST_DIR;

// Significant digits of agreement (log relative error), capped at 15.
inline double digits(double value, double certified) {
  if (value == certified) return 15;
  const double rel = std::fabs(value - certified) / std::fabs(certified);
  return std::min(15.0, -std::log10(rel));
}

struct NistSet {
  bool found = false;
  std::vector<double> b, sd;  // certified values and standard deviations, b1 first
  std::vector<double> x, y;
};

// Reads a NIST data set: the certified block (b1 = start1 start2 value sd)
// and the data pairs after the line "Data:   y   x".
inline NistSet readNist(const std::string& name) {
  NistSet s;
  std::ifstream in(NIST_DIR / name);
  if (!in) return s;
  std::string line;
  bool data = false;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> w;
    for (std::string tok; ls >> tok;) w.push_back(tok);
    if (data) {
      if (w.size() == 2) {
        s.y.push_back(std::stod(w[0]));
        s.x.push_back(std::stod(w[1]));
      }
    } else if (w.size() == 6 && w[1] == "=" && w[0].size() > 1 && w[0][0] == 'b' &&
               w[0].find_first_not_of("0123456789", 1) == std::string::npos) {
      const std::size_t k = std::stoul(w[0].substr(1));
      s.b.resize(std::max(s.b.size(), k));
      s.sd.resize(std::max(s.sd.size(), k));
      s.b[k - 1] = std::stod(w[4]);
      s.sd[k - 1] = std::stod(w[5]);
    } else if (w.size() == 3 && w[0] == "Data:" && w[1] == "y" && w[2] == "x") {
      data = true;
    }
  }
  s.found = !s.y.empty() && !s.b.empty();
  return s;
}

// Lanczos: three decays over x = 0, 0.05, ..., 1.15, taken as an annual series
// with t = 1 + 20 x. Then b exp(-b' x) = (b exp(b'/20)) exp(-(b'/20) t): the
// program's a0 is b'/20 and its amplitude b exp(b'/20).
inline refine::RefineProblem lanczosProblem(const NistSet& s, std::vector<double> start) {
  refine::RefineProblem pr;
  pr.nexp = 3;
  pr.lo = {0.0, 0.1, 0.2};
  pr.hi = {0.1, 0.2, 0.3};
  for (std::size_t n = 0; n < s.x.size(); ++n) {
    pr.t.push_back(static_cast<double>(static_cast<int>(std::lround(s.x[n] * 20)) + 1));
    pr.y.push_back(s.y[n]);
  }
  pr.start = std::move(start);
  pr.startConsts = refine::linearFit(pr, pr.start);
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  return pr;
}

// ENSO: months x = 1..168 as a monthly series from January (t = x/12 as the
// reader computes it), one flat component (a0 in 0..0.1, optimum at 0) and
// harmonic components of the certified periods b4 and b7 months beside the
// year.
inline refine::RefineProblem ensoProblem(const NistSet& s) {
  refine::RefineProblem pr;
  pr.nexp = 1;
  pr.nhc = 3;
  pr.nharm = 1;
  const double periods[] = {1.0, s.b[3] / 12, s.b[6] / 12};
  for (double p : periods) pr.omega.push_back(2 * std::numbers::pi / p);
  pr.lo = {0.0};
  pr.hi = {0.1};
  for (std::size_t n = 0; n < s.x.size(); ++n) {
    const int x = static_cast<int>(std::lround(s.x[n]));
    pr.t.push_back((x - 1) / 12 + ((x - 1) % 12 + 1) / 12.0);
    pr.y.push_back(s.y[n]);
  }
  pr.start = {0.0};
  pr.startConsts = refine::linearFit(pr, pr.start);
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  return pr;
}

// ---- Synthetic series ----------------------------------------------------------

// A model with known coefficients and constants, the times it is sampled at
// and the noise added to it.
struct Truth {
  const char* name;
  refine::RefineProblem shape;  // model shape, ranges and times
  std::vector<double> coefs, consts;
  double noise;
  friend void PrintTo(const Truth& t, std::ostream* os) { *os << t.name; }
};

inline std::vector<double> monthlyTimes(int years) {
  std::vector<double> t;
  for (int y = 0; y < years; ++y)
    for (int m = 1; m <= 12; ++m) t.push_back(y + m / 12.0);
  return t;
}

inline std::vector<double> annualTimes(int years) {
  std::vector<double> t;
  for (int y = 1; y <= years; ++y) t.push_back(y);
  return t;
}

inline Truth seasonalTrend() {
  Truth tr{"SeasonalTrend", {}, {0.08, -0.003}, {10, 1.5, -0.8, 0.4, 0.3}, 0.25};
  tr.shape.nexp = 1;
  tr.shape.npow = 1;
  tr.shape.nhc = 1;
  tr.shape.nharm = 2;
  tr.shape.omega = {2 * std::numbers::pi};
  tr.shape.lo = {0.0, -0.01};
  tr.shape.hi = {0.2, 0.01};
  tr.shape.t = monthlyTimes(12);
  return tr;
}

inline Truth twoDecays() {
  Truth tr{"TwoDecays", {}, {0.04, 0.3}, {6, 4}, 0.05};
  tr.shape.nexp = 2;
  tr.shape.lo = {0.0, 0.2};
  tr.shape.hi = {0.1, 0.6};
  tr.shape.t = annualTimes(40);
  return tr;
}

inline Truth cubicExponent() {
  Truth tr{"CubicExponent", {}, {0.05, 0.004, -0.0002}, {8, 1.2, 0.6, -0.5, 0.3}, 0.1};
  tr.shape.npow = 2;
  tr.shape.nhc = 2;
  tr.shape.nharm = 1;
  tr.shape.omega = {2 * std::numbers::pi, 2 * std::numbers::pi / 3.7};
  tr.shape.lo = {0.0, -0.02, -0.001};
  tr.shape.hi = {0.1, 0.02, 0.001};
  tr.shape.t = monthlyTimes(15);
  return tr;
}

// y = model + noise, started where a grid pass could have stopped: each
// coefficient `shift` of its range above the truth.
inline refine::RefineProblem draw(const Truth& tr, std::mt19937_64& rng, double shift) {
  refine::RefineProblem pr = tr.shape;
  std::normal_distribution<double> noise(0.0, tr.noise);
  pr.y = refine::modelValues(pr, tr.coefs, tr.consts);
  for (double& v : pr.y) v += noise(rng);
  pr.start = tr.coefs;
  for (std::size_t m = 0; m < pr.start.size(); ++m) pr.start[m] += shift * (pr.hi[m] - pr.lo[m]);
  pr.startConsts = refine::linearFit(pr, pr.start);
  pr.gridSsq = refine::modelSsq(pr, pr.start, pr.startConsts);
  return pr;
}

}  // namespace refinekit

// Fixtures of the refined fit: refinement problems built from the NIST
// reference data sets and from synthetic series, and the digits of agreement.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "Refine.h"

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
inline REFINE::RefineProblem lanczosProblem(const NistSet& s, std::vector<double> start) {
  REFINE::RefineProblem pr;
  pr.nexp = 3;
  pr.lo = {0.0, 0.1, 0.2};
  pr.hi = {0.1, 0.2, 0.3};
  for (std::size_t n = 0; n < s.x.size(); ++n) {
    pr.t.push_back(static_cast<double>(static_cast<int>(std::lround(s.x[n] * 20)) + 1));
    pr.y.push_back(s.y[n]);
  }
  pr.start = std::move(start);
  pr.startConsts = REFINE::linearFit(pr, pr.start);
  pr.gridSsq = REFINE::modelSsq(pr, pr.start, pr.startConsts);
  return pr;
}

// ENSO: months x = 1..168 as a monthly series from January (t = x/12 as the
// reader computes it), one flat component (a0 in 0..0.1, optimum at 0) and
// harmonic components of the certified periods b4 and b7 months beside the
// year.
inline REFINE::RefineProblem ensoProblem(const NistSet& s) {
  REFINE::RefineProblem pr;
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
  pr.startConsts = REFINE::linearFit(pr, pr.start);
  pr.gridSsq = REFINE::modelSsq(pr, pr.start, pr.startConsts);
  return pr;
}

}  // namespace refinekit

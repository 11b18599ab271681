/*
 * Fills a FitQuality either by computing it from the steps of a series or by reading it from a row
 * of text fields. When computing, freeParameters supplies the count that the residual deviation
 * needs; if there is no run model or the count is -1, sigma stays nan while r2 is still given.
 * Fields that neither way sets keep the struct's defaults.
 */
#include "FitQuality.h"

#include <cmath>
#include <cstdlib>

#include "model/FitMeasures.h"

namespace REPORT {

int freeParameters(const std::vector<std::vector<double>>& coefficients, const INPOUTP::Config& run) {
  // Each line holds the exponent coefficients first, then the linear ones. With NPOW 1, NHC 1 and
  // NHARM 2 that is 2 + 5 = 7 numbers; a line of another length gives -1.
  const int powers = run.NPOW + 1, linear = 1 + 2 * run.NHC * run.NHARM;
  if (coefficients.size() != static_cast<std::size_t>(run.NEXP)) return -1;
  int count = 0;
  for (int i = 1; i <= run.NEXP; ++i) {
    const std::vector<double>& line = coefficients[std::size_t(i - 1)];
    if (line.size() != static_cast<std::size_t>(powers + linear)) return -1;
    bool zero = true;
    for (int r = 0; r < linear; ++r) zero = zero && line[std::size_t(powers + r)] == 0;
    // Dropped by the amplitude rule: nothing of the component is free.
    if (zero && run.NPOW == 0) continue;
    if (!zero)
      for (int p = 0; p < powers; ++p) {
        // The file's six digits of a coefficient kept on a bound of its range.
        const double v = line[std::size_t(p)], lo = run.ECLO(i, p), hi = run.ECHI(i, p);
        // The tolerance scales with the width of the range: for 0 to 2 it is 2e-6, so 1.999999
        // counts as lying on the bound and is not free.
        const double near = 1e-6 * std::fabs(hi - lo);
        count += !(std::fabs(v - lo) <= near || std::fabs(v - hi) <= near);
      }
    // A component that is zero throughout but has powers of t still adds its linear coefficients,
    // just no exponents.
    count += linear - (run.NPOW == 0 && line[std::size_t(powers)] == 0);
  }
  return count;
}

FitQuality fitQualityOf(const std::vector<Step>& steps, const std::vector<std::vector<double>>& coefficients,
                        const std::optional<INPOUTP::Config>& run) {
  FitQuality q;
  std::vector<double> values;
  double ssq = 0;
  for (const Step& st : steps)
    if (st.hasValue && std::isfinite(st.value) && std::isfinite(st.residue)) {
      values.push_back(st.value);
      ssq += st.residue * st.residue;
    }
  q.points = static_cast<int>(values.size());
  // Leaves r2 and sigma at nan, as there is nothing to measure against.
  if (values.empty()) return q;
  q.r2 = MODEL::rSquared(ssq, values);
  q.parameters = run ? freeParameters(coefficients, *run) : -1;
  if (q.parameters >= 0) q.sigma = MODEL::residualSigma(ssq, q.points, q.parameters);
  return q;
}

FitQuality fitQualityOf(const std::vector<std::string>& fitRow) {
  FitQuality q;
  // A column beyond the row's end leaves the default in place.
  auto number = [&](std::size_t c, double& into) {
    if (c < fitRow.size() && !parseShortest(fitRow[c], into)) into = std::numeric_limits<double>::quiet_NaN();
  };
  if (fitRow.size() > 2) {
    q.points = std::atoi(fitRow[1].c_str());
    q.parameters = std::atoi(fitRow[2].c_str());
  }
  number(5, q.sigma);
  number(6, q.r2);
  return q;
}

}  // namespace REPORT

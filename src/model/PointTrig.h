// The cosines and sines of a series' harmonics at its points, computed once a
// series and read by the search, the refinement and the walk. Each entry is
// MODEL::harmonic of the point's time, so a reader whose times are the same
// bits gets the same bits as computing them itself.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/Model.h"

namespace MODEL {

struct PointTrig {
  int nhc = 0, nharm = 0;
  std::vector<double> omega;    // angular frequency per harmonic component
  std::vector<double> times;    // of the points
  std::vector<double> columns;  // harmonic basis r (from 1, as UnknownLayout numbers them) outer, point inner

  std::size_t points() const { return times.size(); }
  const double* column(int r) const { return columns.data() + std::size_t(r - 1) * points(); }

  // Whether the table is that of these harmonics at these times, bit for bit.
  bool holds(int nhcOf, int nharmOf, const double* omegaOf, const double* t, std::size_t n) const {
    if (nhcOf != nhc || nharmOf != nharm || n != points()) return false;
    for (int j = 0; j < nhc; ++j)
      if (std::bit_cast<std::uint64_t>(omegaOf[j]) != std::bit_cast<std::uint64_t>(omega[std::size_t(j)])) return false;
    for (std::size_t k = 0; k < n; ++k)
      if (std::bit_cast<std::uint64_t>(t[k]) != std::bit_cast<std::uint64_t>(times[k])) return false;
    return true;
  }

  // Sizes the table for these harmonics at these times; the columns are left
  // for computeAt to fill.
  void reset(int nhcOf, int nharmOf, const double* omegaOf, const double* t, std::size_t n) {
    nhc = nhcOf;
    nharm = nharmOf;
    omega.assign(omegaOf, omegaOf + nhcOf);
    times.assign(t, t + n);
    columns.resize(std::size_t(2 * nhc * nharm) * n);
  }

  // The cosines and sines at point k.
  void computeAt(std::size_t k) {
    const UnknownLayout layout{1, nhc, nharm};
    const std::size_t n = points();
    for (int j = 1; j <= nhc; ++j)
      for (int h = 1; h <= nharm; ++h) {
        const Harmonic v = harmonic(omega[std::size_t(j - 1)], h, times[k]);
        columns[std::size_t(layout.basis(j, 1, h) - 1) * n + k] = v.cos;
        columns[std::size_t(layout.basis(j, 2, h) - 1) * n + k] = v.sin;
      }
  }
};

}  // namespace MODEL

// The state of one series through a run: its points, the candidate being
// fitted, and the work areas of its own that the fit and the search use
// (allocated when first needed). What the search, the refinement and the walk
// give are values of their own (SearchResult, SeriesRefinement, ResultWalk).
#pragma once

#include <cstdint>
#include <memory>

#include "model/Calendar.h"
#include "model/Config.h"
#include "model/PointTrig.h"

namespace PROCS {
struct FitWork;
}
namespace PROCS::FAST {
class SearchContext;
}
namespace coeftable {
class TQuantiles;
}
namespace GAUSS {
struct EquationSystem;
}
namespace refine {
struct RefineWork;
}

namespace INPOUTP {

// A work area made on first use. A copy starts without one: work areas are
// never shared between two series.
template <class T>
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) {}
  Scratch& operator=(const Scratch&) { return *this; }
  Scratch(Scratch&&) noexcept = default;
  Scratch& operator=(Scratch&&) noexcept = default;

  T& get() {
    if (!p_) p_ = std::make_shared<T>();
    return *p_;
  }
  T* operator->() { return &get(); }
  T& operator*() { return get(); }
  bool made() const { return p_ != nullptr; }

 private:
  std::shared_ptr<T> p_;  // shared_ptr: the type may be incomplete where a series is declared
};

// Every number starts at zero except MDAYS, the entry blank. One object may
// treat one series after another: what the readers and the search leave in
// it never changes how the next series comes out.
struct Series {
  Name CURFILE{};        // the entry being treated
  bool CURLONG = false;  // its line in files.dat held more than NAMELEN characters

  // Points, written by the series reader.
  std::int32_t NDATA = 0;                           // points of the series
  FArray<double, Dim{1, LIMITS::MAXDATA}> TDATA{};  // time of each point, years from 1 January of FIRSTYR
  FArray<double, Dim{1, LIMITS::MAXDATA}> YDATA{};  // value of each point
  std::int32_t FIRSTYR = 0;                         // calendar year of the first point kept
  std::int32_t LASTYR = 0;                          // calendar year of the last point kept
  FArray<std::int32_t, Dim{1, 12}> MDAYS = INPOUTP::monthTable();  // days per month; February set for the year at hand

  // Fit and search.
  ExpCoefs ECOEF{};             // exponent coefficients of the candidate being fitted
  ConstArray<double> CONSTS{};  // linear constants of the candidate just fitted
  double SSQ = 0;               // residual sum of squares of that candidate

  // Work areas: the reference fit's (large, only that path uses them), the
  // equation system it solves, and the fast search's tables and thread areas.
  Scratch<PROCS::FitWork> WORK;
  Scratch<GAUSS::EquationSystem> SYS;
  Scratch<PROCS::FAST::SearchContext> search;
  // The harmonics' cosines and sines at the points, made by the search for
  // the refinement and the walk; each checks that it holds its own times.
  MODEL::PointTrig trig;
  // The t quantiles of the refined fits this object has treated.
  Scratch<coeftable::TQuantiles> quantiles;
  // The refined fit's work areas, passed on from series to series.
  Scratch<refine::RefineWork> refineWork;
};

}  // namespace INPOUTP

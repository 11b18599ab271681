// The state of one series through a run: its points, the search and the fit,
// the result rows, and the work areas of its own that the fit and the search
// use (allocated when first needed).
#pragma once

#include <cstdint>
#include <memory>

#include "model/Config.h"

namespace PROCS {
struct FitWork;
}
namespace PROCS::FAST {
class SearchContext;
}
namespace GAUSS {
struct EquationSystem;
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

// Every number starts at zero except MDAYS, the entry blank. One object may treat one series
// after another: what the readers, the search and the writer leave in it
// never changes how the next series comes out.
struct Series {
  Name CURFILE{};            // the entry being treated
  bool CURLONG = false;      // its line in files.dat held more than NAMELEN characters

  // Points, written by the series reader.
  std::int32_t NDATA = 0;    // points of the series
  FArray<double, Dim{1, LIMITS::MAXDATA}> TDATA{};  // time of each point, years from 1 January of FIRSTYR
  FArray<double, Dim{1, LIMITS::MAXDATA}> YDATA{};  // value of each point
  std::int32_t FIRSTYR = 0;  // calendar year of the first point kept
  std::int32_t LASTYR = 0;   // calendar year of the last point kept
  FArray<std::int32_t, Dim{1, 12}> MDAYS = monthTable();  // days per month; February set for the year at hand

  // Fit and search.
  ExpCoefs ECOEF{};          // exponent coefficients of the candidate being fitted
  ConstArray<double> CONSTS{};  // linear constants of the candidate just fitted
  double SSQ = 0;            // residual sum of squares of that candidate
  double SSQBEST = 0;        // smallest SSQ of the current search
  ExpCoefs ECBEST{};         // exponent coefficients of the kept candidate
  ConstArray<double> CBEST{};   // linear constants of the kept candidate
  std::int32_t IFOUND = 0;   // 1 when the search kept a candidate for this series
  std::int32_t NPASSES = 0;  // passes the search of this series ran

  // Result walk and statistics.
  double DT = 0;             // step length in years (single-precision 1/365.25, 1/12, or 1)
  std::int32_t NSTEPS = 0;   // steps of the calendar walk, the rows of the result file
  FArray<double, Dim{1, LIMITS::MAXSTEPS}> MAINC{};  // main component at each step
  FArray<double, Dim{1, LIMITS::MAXSTEPS}> SEASC{};  // seasonal component (later relative) at each step
  FArray<double, Dim{1, LIMITS::MAXDATA}> RESD{};    // residue, then relative residue, of each point
  FArray<std::int32_t, Dim{1, LIMITS::MAXSTEPS}> STEPPOINT{};  // point on each step, 0 for none
  FArray<std::int32_t, Dim{1, LIMITS::MAXYEARS}> IMAXY{};  // step of the seasonal peak in each year window
  // Seasonal variations and phase shift. Written for every series with
  // harmonic components, never without: a fresh object per series and one
  // object for all series give the same values.
  double SEASVAR = 0;
  double PHSHIFT = 0;

  // Work areas: the reference fit's (large, only that path uses them), the
  // equation system it solves, and the fast search's tables and thread areas.
  Scratch<PROCS::FitWork> WORK;
  Scratch<GAUSS::EquationSystem> SYS;
  Scratch<PROCS::FAST::SearchContext> search;

  static FArray<std::int32_t, Dim{1, 12}> monthTable() {
    FArray<std::int32_t, Dim{1, 12}> m{};
    constexpr std::int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int k = 1; k <= 12; ++k) m(k) = days[k - 1];
    return m;
  }
};

}  // namespace INPOUTP

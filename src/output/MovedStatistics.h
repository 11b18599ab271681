// The statistics of the walk with one parameter of the model moved a little,
// as the delta method takes them, without walking every step: the
// reductions read four steps of the main component, and each year's seasonal
// peak and trough can only fall on the steps whose ratio at the estimate
// lies within a bound of the move of that year's extreme. Only those steps
// are evaluated, each to the bit as the whole moved walk has it, so the
// figures are those of componentStatistics on the moved walk.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "model/Config.h"
#include "model/Series.h"
#include "output/Statistics.h"
#include "output/StatisticsUncertainty.h"

namespace uncertainty {

class MovedStatistics {
 public:
  // For the components of `steps`, which outlive this.
  MovedStatistics(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const StepComponents& steps);

  // componentStatistics of steps.withExponent(i, p, value) and of
  // steps.withUnknown(m, delta), with each year's extremes into `extremes`;
  // nothing where the bounds cannot rule out the steps left out (a large
  // move, components near zero or not finite), for the caller to walk.
  std::optional<INPOUTP::StatisticsValues> withExponent(int i, int p, double value,
                                                        INPOUTP::SeasonalExtremes& extremes) const;
  std::optional<INPOUTP::StatisticsValues> withUnknown(int m, double delta, INPOUTP::SeasonalExtremes& extremes) const;

 private:
  struct Year {
    std::size_t first = 0, length = 0;  // its steps, from 0
    double top = 0, bottom = 0;         // its largest and smallest ratio at the estimate
    double size = 0;                    // its largest ratio in magnitude
    double lastTime = 0;                // its latest step's time
    double inverse = 0;                 // its largest inverse of the main component in magnitude
    double sum = 0, seasonalSum = 0;    // largest sums of the main's and of the seasonal's terms in magnitude
    // The steps near its top or bottom (ratios within NEAR of its range), in near_ in order.
    double nearTop = 0, nearBottom = 0;
    std::size_t nearFirst = 0, nears = 0;
  };
  // What a move changes, bounded over one year relative to the main component.
  struct Bound {
    double seasonal = 0, main = 0;  // its largest change of the seasonal and of the main component
  };
  // With `at` the moved components at a step, exactly, and `boundOf` the
  // move's bound over a year; `sameMain` where the main component stays.
  template <class At, class BoundOf>
  std::optional<INPOUTP::StatisticsValues> statistics(At at, BoundOf boundOf, bool sameMain,
                                                      INPOUTP::SeasonalExtremes& extremes) const;
  template <class At>
  void reductions(At at, INPOUTP::StatisticsValues& v) const;
  // Per year: a component's largest envelope over the main component.
  double envelopeShare(int i, std::size_t year) const {
    return envelopeShare_[std::size_t(i - 1) * years_.size() + year];
  }

  // The walk's terms with their steps' columns in place, for the moved exponent's steps.
  struct AmplitudeTerm {
    int i;
    double c;
    const double* env;
  };
  struct SeasonalTerm {
    int i;
    double c;
    const double* env;
    const double* trig;
  };

  const INPOUTP::Config& cfg_;
  const INPOUTP::Series& s_;
  const StepComponents& steps_;
  bool seasonal_;                       // the row has seasonal statistics
  bool screened_;                       // the estimate's ratios allow the bounds; else every move is walked
  INPOUTP::StatisticsValues sameMain_;  // the estimate's reductions, the rest 0
  std::unique_ptr<double[]> ratio_;     // per step, written for every step before use
  std::vector<std::size_t> near_;
  std::vector<Year> years_;
  std::vector<double> envelopeShare_;
  // Per component from 1: its terms' constants in magnitude, and whether its
  // envelopes are far from under- and overflow.
  static constexpr std::size_t COMPONENTS = std::size(MODEL::WalkTerms{}.amplitude) + 1;
  std::array<double, COMPONENTS> amplitudeSum_{}, seasonalSum_{};
  std::array<char, COMPONENTS> normalEnvelope_{};
  // As many as the walk's terms, the first amplitudes_ and seasonals_ filled.
  int amplitudes_ = 0, seasonals_ = 0;
  AmplitudeTerm amplitudeTerms_[std::size(MODEL::WalkTerms{}.amplitude)];
  SeasonalTerm seasonalTerms_[std::size(MODEL::WalkTerms{}.seasonal)];
};

}  // namespace uncertainty

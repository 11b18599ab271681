// How sure the statistics of a refined fit are: a standard error and a 95 %
// interval for every figure of its Statistics.csv row, by the delta method
// through the walk and the statistics themselves, or by the bootstrap.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Formats.h"
#include "model/Config.h"
#include "model/Evaluation.h"
#include "model/Model.h"
#include "model/Series.h"
#include "output/Statistics.h"
#include "output/StepTable.h"

namespace uncertainty {

enum class Method { Delta, Bootstrap, None };

std::string_view methodWord(Method m);

// One row of Uncertainty.csv: a statistic, its value as the row has it, its
// standard error and interval; nan with method None and the reason otherwise.
struct StatisticInterval {
  std::string_view statistic;  // its column of Statistics.csv
  double value = 0, se = 0, lower = 0, upper = 0;
  Method method = Method::None;
  std::optional<formats::NoInterval> why;  // with None
};

// The statistics of a row in the order of its columns, with their names.
struct NamedValue {
  std::string_view statistic;
  double value;
};
std::vector<NamedValue> statisticColumns(const INPOUTP::Config& cfg, const INPOUTP::StatisticsValues& v);

// A model's parameters as the refinement numbers them: the exponent
// coefficients (component outer, power inner), then the linear unknowns.
std::vector<double> parametersOf(const INPOUTP::Config& cfg, const MODEL::KeptModel& model);
// The model of `base` with the parameters put in.
MODEL::KeptModel modelWith(const INPOUTP::Config& cfg, MODEL::KeptModel base, const std::vector<double>& theta);

// The figures of the statistics row of the series walked with a model.
INPOUTP::StatisticsValues statisticsOf(const INPOUTP::Config& cfg, const INPOUTP::Series& s,
                                       const MODEL::KeptModel& model);

// Why a statistic of a row has no interval whatever the method, if it has none.
std::optional<formats::NoInterval> withoutInterval(const INPOUTP::Config& cfg, std::string_view statistic);

// The rows of the statistics without their intervals yet: nan, method None,
// and the reason of those that never have one.
std::vector<StatisticInterval> rowsToFill(const INPOUTP::Config& cfg, const std::vector<NamedValue>& columns);

// The delta method: the gradient of each statistic with respect to the
// parameters by central differences (a step of a thousandth of each free
// parameter's standard error, at least 1e-8 of its size) through the walk
// and the statistics, combined with the covariance (row-major over all
// parameters, nan in the rows of fixed ones, which then count as known) of
// the values scaled by 2^-valueExponent, on which the gradient is taken too
// (the statistics are ratios: the same for the scaled values);
// intervals from Student's t, t975 its 0.975 quantile at the fit's residual
// degrees of freedom (coeftable::tQuantile975, nan without any). `row`, when
// given, holds the figures of the series' statistics row (else they are
// taken anew), and `table`, when given, the series' step table with the
// model's exponent coefficients. Each moved walk's statistics come from the
// steps they can depend on (MovedStatistics), from the whole walk where its
// bounds cannot vouch for the others: the same bits either way.
std::vector<StatisticInterval> deltaIntervals(const INPOUTP::Config& cfg, const INPOUTP::Series& s,
                                              const MODEL::KeptModel& model, const std::vector<double>& covariance,
                                              int valueExponent, double t975,
                                              const INPOUTP::StatisticsValues* row = nullptr,
                                              const INPOUTP::StepTable* table = nullptr);

// The main and the seasonal component at the steps of a series' walk with a
// model, to the bit as the result walk has them, and again with one
// parameter moved. The steps' envelopes and harmonics are those of the
// series' step table: a moved exponent coefficient takes its component's
// envelopes anew, a moved linear unknown one product a step (the walk is
// linear in the linear unknowns).
class StepComponents {
 public:
  StepComponents(const INPOUTP::Config& cfg, const INPOUTP::Series& s, const MODEL::KeptModel& model);
  // With the table of the series and the model's exponent coefficients, which outlives this.
  StepComponents(const INPOUTP::Config& cfg, const MODEL::KeptModel& model, const INPOUTP::StepTable& table);
  StepComponents(const StepComponents&) = delete;
  StepComponents& operator=(const StepComponents&) = delete;

  // The model's components.
  INPOUTP::WalkComponents walk() const { return view(main_, seasonal_); }
  // With exponent coefficient p of component i at `value`, held in `main` and `seasonal`.
  INPOUTP::WalkComponents withExponent(int i, int p, double value, std::vector<double>& main,
                                       std::vector<double>& seasonal) const;
  // With linear unknown m (from 1) moved by `delta`, held in `main` and `seasonal`.
  INPOUTP::WalkComponents withUnknown(int m, double delta, std::vector<double>& main,
                                      std::vector<double>& seasonal) const;

  // What the walks are made of, for MovedStatistics to take them at single steps.

  const INPOUTP::StepTable& table() const { return *table_; }
  const MODEL::WalkTerms& terms() const { return terms_; }
  const INPOUTP::ExpCoefs& exponents() const { return exponents_; }
  const MODEL::UnknownLayout& layout() const { return layout_; }

 private:
  void walkModel();
  INPOUTP::WalkComponents view(const double* main, const double* seasonal) const;

  const INPOUTP::Config& cfg_;
  INPOUTP::ExpCoefs exponents_;  // the model's; its constants are in terms_
  MODEL::UnknownLayout layout_;
  MODEL::WalkTerms terms_;
  INPOUTP::StepTable own_;  // when not given one
  const INPOUTP::StepTable* table_;
  // The model's components in one block, left uninitialised until walkModel writes every step.
  std::unique_ptr<double[]> components_;
  const double* main_ = nullptr;
  const double* seasonal_ = nullptr;
};

// The table under the output prefix.
std::string uncertaintyPath(const INPOUTP::Config& cfg);

// The rows of Uncertainty.csv of one series, joined by line feeds (none at the end).
std::string uncertaintyRows(std::string_view file, const std::vector<StatisticInterval>& rows);

}  // namespace uncertainty

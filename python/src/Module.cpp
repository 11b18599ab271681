// The compiled part of the Python package reduvav: the model settings with
// the configuration reader's checks, the fit of one series through the
// program's reader, search, refined fit, result walk and writers, and a
// batch run.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <signal.h>

#include <boost/math/distributions/students_t.hpp>

#include <atomic>
#include <cmath>
#include <csignal>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/Formats.h"
#include "base/Limits.h"
#include "base/Names.h"
#include "base/Text.h"
#include "io/ConfigReader.h"
#include "io/ResultFileReader.h"
#include "io/RunConfigReader.h"
#include "io/RunContext.h"
#include "io/RunFileText.h"
#include "io/SeriesReader.h"
#include "io/StatisticsReader.h"
#include "io/TableReader.h"
#include "model/Config.h"
#include "model/Model.h"
#include "model/Series.h"
#include "output/ResultWalk.h"
#include "output/ResultWriter.h"
#include "output/Statistics.h"
#include "output/StatisticsUncertainty.h"
#include "refine/CoefficientTable.h"
#include "refine/RefinedFit.h"
#include "run/Entry.h"
#include "run/Reduvav.h"
#include "search/Procs.h"

namespace py = pybind11;
using namespace INPOUTP;

namespace {

// The flag of the call that has Ctrl-C stop it, for the signal handler,
// which has nothing else to reach it by; null between such calls.
std::atomic<std::atomic<bool>*> interruptedCall{nullptr};

void noteInterrupt(int) {
  if (std::atomic<bool>* flag = interruptedCall.load()) flag->store(true);
}

// Whether Ctrl-C would raise KeyboardInterrupt in this thread now: the main
// thread, with Python's own handler of SIGINT in place.
bool ctrlCRaisesHere() {
  const py::module_ threading = py::module_::import("threading");
  const py::module_ signal = py::module_::import("signal");
  return threading.attr("current_thread")().is(threading.attr("main_thread")()) &&
         signal.attr("getsignal")(SIGINT).is(signal.attr("default_int_handler"));
}

// Does `work` without the interpreter's lock, in this thread (which keeps
// its OpenMP threads from call to call). Where Ctrl-C would raise
// KeyboardInterrupt, a SIGINT meanwhile sets `cancel`, which the work checks
// between entries and between search passes; once the work has stopped,
// Python's handler is back and gets the signal, and KeyboardInterrupt is
// raised.
template <class Work>
void interruptible(std::atomic<bool>& cancel, Work work) {
  struct sigaction python {};
  const bool intercept = ctrlCRaisesHere() && ::sigaction(SIGINT, nullptr, &python) == 0;
  if (intercept) {
    interruptedCall.store(&cancel);
    struct sigaction note {};
    note.sa_handler = noteInterrupt;
    note.sa_flags = SA_RESTART;
    sigemptyset(&note.sa_mask);
    ::sigaction(SIGINT, &note, nullptr);
  }
  std::exception_ptr failure;
  {
    py::gil_scoped_release unlocked;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (intercept) {
    ::sigaction(SIGINT, &python, nullptr);
    interruptedCall.store(nullptr);
    if (cancel.load()) {
      std::raise(SIGINT);
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The program's stop texts are console lines; as an error they lose the prefix.
std::string stopReason(std::string text) {
  constexpr std::string_view prefix = formats::STOP;
  if (text.compare(0, prefix.size(), prefix) == 0) text.erase(0, prefix.size());
  return text;
}

// The configuration of one fit: the model of the settings for a resolution
// and a period (refined: 2 pi in double, as a refined run has it). Throws
// ValueError with the program's text for what a config.dat with these
// settings would stop on.
Config makeConfig(const ModelSettings& settings, const std::string& resolution, int first, int last,
                  bool refine = false) {
  Config cfg;
  cfg.RESOL.assign(resolution);
  cfg.YEARS[0] = first;
  cfg.YEARS[1] = last;
  const auto stop = applyModelSettings(cfg, settings, refine ? FitMode::Refined : FitMode::Grid);
  // Components and power are set before the ranges are taken.
  const std::size_t needed = static_cast<std::size_t>(cfg.NEXP) * static_cast<std::size_t>(cfg.NPOW + 1);
  if ((stop && stop->kind == SettingsStop::Kind::MissingValue) || (!stop && settings.ranges.size() != needed))
    throw py::value_error(std::to_string(needed) + " exponent coefficients need " + std::to_string(needed) +
                          " ranges, " + std::to_string(settings.ranges.size()) + " given");
  if (stop) throw py::value_error(stopReason(std::string(stop->text)));
  return cfg;
}

ModelSettings modelSettings(int components, int power, std::vector<std::pair<double, double>> ranges,
                            std::vector<double> periods, int harmonics) {
  ModelSettings m;
  m.nexp = components;
  m.npow = power;
  m.ranges = std::move(ranges);
  m.nhc = static_cast<int>(periods.size());
  m.periods = std::move(periods);
  m.nharm = harmonics;
  // The full shape is checked once, whatever resolution it is later used with.
  makeConfig(m, "monthly", 0, 0);
  return m;
}

template <class T>
py::array_t<T> toArray(const std::vector<T>& v) {
  return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

// Everything a fit gives back, in plain vectors until the lock is taken again.
struct FitOutput {
  REDUVAV::EntryOutcome outcome;
  std::vector<double> coefficients;  // row by row, in result file order
  int ncolumns = 0;
  std::int32_t firstYear = 0;      // of the walk, the time origin of the model
  double ssq = 0;                  // of the kept model at the points
  std::vector<double> statistics;  // in the order of the table's columns
  std::string row;                 // of Statistics.csv without the name
  // With the refined fit:
  std::vector<double> errors;  // standard errors laid out as `coefficients`
  std::string fitRow;          // of Fit.csv without the name
};

// The standard errors of a refined fit, laid out as the result file's coefficients.
std::vector<double> errorsOf(const Config& cfg, const refine::SeriesRefinement& r) {
  refine::RefineProblem shape;
  shape.nexp = cfg.NEXP;
  shape.npow = cfg.NPOW;
  shape.nhc = cfg.NHC;
  shape.nharm = cfg.NHARM;
  const auto err = [](const std::vector<double>& v, int m) {
    return static_cast<std::size_t>(m) < v.size() ? v[static_cast<std::size_t>(m)] : NAN;
  };
  std::vector<double> errors;
  for (int i = 1; i <= cfg.NEXP; ++i) {
    for (int p = 0; p <= cfg.NPOW; ++p) errors.push_back(err(r.coefErr, (i - 1) * (cfg.NPOW + 1) + p));
    errors.push_back(err(r.constErr, i - 1));
    for (int j = 1; j <= cfg.NHC; ++j)
      for (int k = 1; k <= cfg.NHARM; ++k)
        for (int c = 1; c <= 2; ++c) errors.push_back(err(r.constErr, refine::harmonicIndex(shape, i, j, c, k)));
  }
  return errors;
}

// Fits one series as a run treats an entry of files.dat; only reads `items`.
void fitSeries(const Config& cfg, const std::vector<SeriesItem>& items, const std::string& name, int threads,
               FitMode mode, const std::atomic<bool>& cancel, FitOutput& out) {
  auto s = std::make_unique<Series>();
  MessageLog log;
  REDUVAV::EntryOutcome& o = out.outcome;
  const std::int32_t iskip = fillSeries(cfg, *s, log, name, items, mode);
  if (iskip != 0) {
    o.name = name;
    o.skip = skipOf(iskip, false);
    return;
  }
  PROCS::SearchOptions options;
  options.threads = threads;
  options.mode = mode;
  options.cancel = &cancel;
  o = REDUVAV::treatSeries(cfg, *s, name, options, log, true);
  if (o.end != REDUVAV::EntryEnd::Treated) return;
  out.firstYear = s->FIRSTYR;

  const bool refined = mode == FitMode::Refined;
  if (refined) {
    out.errors = errorsOf(cfg, o.refinement);
    std::string field;
    names::appendCsvField(field, name);
    out.fitRow = o.refinement.fitRow.substr(field.size());
  }
  const MODEL::KeptModel& kept = refined ? o.refinement.model : static_cast<const MODEL::KeptModel&>(*o.found);
  for (int i = 1; i <= cfg.NEXP; ++i) {
    for (int p = 0; p <= cfg.NPOW; ++p) out.coefficients.push_back(kept.ECBEST(i, p));
    out.coefficients.push_back(kept.CBEST(i, 0, 1, 1));
    for (int j = 1; j <= cfg.NHC; ++j)
      for (int k = 1; k <= cfg.NHARM; ++k) {
        out.coefficients.push_back(kept.CBEST(i, j, 1, k));
        out.coefficients.push_back(kept.CBEST(i, j, 2, k));
      }
  }
  out.ncolumns = cfg.NPOW + 2 + 2 * cfg.NHC * cfg.NHARM;
  out.ssq = kept.SSQBEST;

  const StatisticsValues& v = o.result.statistics;
  out.statistics = {v.TOTRED, v.AVGRED, v.REDFIRST, v.REDLAST};
  if (cfg.resolution() != Resolution::Annual) {
    out.statistics.push_back(v.SEASVAR);
    out.statistics.push_back(v.PHSHIFT);
  }
  out.statistics.push_back(v.RESCOMP);
  out.row = statisticsRow(cfg, v, "");
}

// One column of the walk's rows.
template <class T, class Field>
py::array_t<T> stepColumn(const std::vector<StepRow>& steps, Field field) {
  py::array_t<T> a(static_cast<py::ssize_t>(steps.size()));
  T* p = a.mutable_data();
  for (const StepRow& row : steps) *p++ = static_cast<T>(field(row));
  return a;
}

using Years = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using Values = py::array_t<double, py::array::c_style | py::array::forcecast>;

// The points `begin` to `end` of the arrays as the items of a series file;
// refused where a file line with the same date would be skipped as invalid.
std::vector<SeriesItem> itemsOf(const Config& cfg, const Years& years, const Years& months, const Years& days,
                                const Values& values, py::ssize_t begin, py::ssize_t end, bool refine) {
  const py::ssize_t n = values.size();
  if (years.size() != n || months.size() != n || days.size() != n)
    throw py::value_error("dates and values differ in length");
  std::vector<SeriesItem> items(static_cast<std::size_t>(end - begin));
  auto y = years.unchecked<1>(), m = months.unchecked<1>(), d = days.unchecked<1>();
  auto x = values.unchecked<1>();
  const Resolution res = cfg.resolution();
  for (py::ssize_t k = begin; k < end; ++k) {
    // Years of a date type fit; beyond 32 bits a year is refused, not wrapped.
    if (y(k) < INT32_MIN || y(k) > INT32_MAX) throw py::value_error("a year beyond the calendar");
    // A file line with such a date would be skipped as invalid; given as
    // numbers it is refused rather than left out without a word.
    if (!isCalendarDate(res, y(k), m(k), d(k)))
      throw py::value_error("point " + std::to_string(k - begin + 1) + ": " + std::to_string(y(k)) + "-" +
                            std::to_string(m(k)) + (res == Resolution::Daily ? "-" + std::to_string(d(k)) : "") +
                            " is no date of the program's calendar (months 1 to 12, days within their month, "
                            "29 February in every year divisible by 4)");
    auto& item = items[static_cast<std::size_t>(k - begin)];
    item.year = static_cast<std::int32_t>(y(k));
    item.month = static_cast<std::int32_t>(m(k));
    item.day = static_cast<std::int32_t>(d(k));
    // Kept in single precision, as the reader keeps it, unless the fit refines.
    item.value = refine ? x(k) : static_cast<double>(static_cast<float>(x(k)));
  }
  return items;
}

// What a treated series gives Python: the walk's rows, coefficients,
// statistics, texts and, refined, the errors and the refinement's rows.
py::dict resultDict(const Config& cfg, const FitOutput& out, bool refine) {
  const REDUVAV::EntryOutcome& o = out.outcome;
  const std::vector<StepRow>& steps = o.result.steps;
  py::dict r;
  r["year"] = stepColumn<std::int32_t>(steps, [](const StepRow& x) { return x.year; });
  r["month"] = stepColumn<std::int32_t>(steps, [](const StepRow& x) { return x.month; });
  r["day"] = stepColumn<std::int32_t>(steps, [](const StepRow& x) { return x.day; });
  r["value"] = stepColumn<double>(steps, [](const StepRow& x) { return x.value; });
  r["main"] = stepColumn<double>(steps, [](const StepRow& x) { return x.main; });
  r["seasonal"] = stepColumn<double>(steps, [](const StepRow& x) { return x.seasonal; });
  r["trend"] = stepColumn<double>(steps, [](const StepRow& x) { return x.trend; });
  r["residue"] = stepColumn<double>(steps, [](const StepRow& x) { return x.residue; });
  py::array_t<double> coefficients({static_cast<py::ssize_t>(cfg.NEXP), static_cast<py::ssize_t>(out.ncolumns)});
  std::copy(out.coefficients.begin(), out.coefficients.end(), coefficients.mutable_data());
  r["coefficients"] = coefficients;
  r["first_year"] = out.firstYear;
  r["ssq"] = out.ssq;
  r["power"] = cfg.NPOW;
  r["harmonic_components"] = cfg.NHC;
  r["harmonics"] = cfg.NHARM;
  r["statistics"] = toArray(out.statistics);
  r["statistics_header"] = std::string(formats::statisticsHeader(cfg.resolution()));
  r["result_text"] = py::bytes(o.result.text);
  r["statistics_row"] = py::bytes(out.row);
  py::list warnings;
  for (const auto& w : o.warnings) warnings.append(py::bytes(w));
  r["warnings"] = warnings;
  if (refine) {
    py::array_t<double> errors({static_cast<py::ssize_t>(cfg.NEXP), static_cast<py::ssize_t>(out.ncolumns)});
    std::copy(out.errors.begin(), out.errors.end(), errors.mutable_data());
    r["errors"] = errors;
    py::list notes;
    for (const auto& note : o.refinement.notes) notes.append(py::bytes(note));
    r["notes"] = notes;
    r["fit_header"] = std::string(formats::FIT_HEADER);
    r["fit_row"] = py::bytes(out.fitRow);
    py::list intervals;
    for (const uncertainty::StatisticInterval& u : o.uncertainty)
      intervals.append(py::make_tuple(std::string(u.statistic), u.value, u.se, u.lower, u.upper,
                                      std::string(uncertainty::methodWord(u.method))));
    r["statistics_intervals"] = intervals;
  }
  return r;
}

py::dict fit(const ModelSettings& model, const std::string& resolution, int first, int last, Years years, Years months,
             Years days, Values values, const std::string& name, int threads, bool refine) {
  const Config cfg = makeConfig(model, resolution, first, last, refine);
  const std::vector<SeriesItem> items = itemsOf(cfg, years, months, days, values, 0, values.size(), refine);

  FitOutput out;
  std::atomic<bool> cancel{false};
  interruptible(cancel,
                [&] { fitSeries(cfg, items, name, threads, refine ? FitMode::Refined : FitMode::Grid, cancel, out); });
  const REDUVAV::EntryOutcome& o = out.outcome;
  if (o.end != REDUVAV::EntryEnd::Treated) throw py::value_error(o.skipMessage());
  return resultDict(cfg, out, refine);
}

// The kept model of a fit from its coefficient rows, laid out as `fit` returns them.
std::unique_ptr<MODEL::KeptModel> keptModel(
    const Config& cfg, const py::array_t<double, py::array::c_style | py::array::forcecast>& rows) {
  const py::ssize_t ncolumns = cfg.NPOW + 2 + 2 * cfg.NHC * cfg.NHARM;
  if (rows.ndim() != 2 || rows.shape(0) != cfg.NEXP || rows.shape(1) != ncolumns)
    throw py::value_error("the coefficients do not fit the model");
  auto c = rows.unchecked<2>();
  auto kept = std::make_unique<MODEL::KeptModel>();
  for (int i = 1; i <= cfg.NEXP; ++i) {
    py::ssize_t col = 0;
    for (int p = 0; p <= cfg.NPOW; ++p) kept->ECBEST(i, p) = c(i - 1, col++);
    kept->CBEST(i, 0, 1, 1) = c(i - 1, col++);
    for (int j = 1; j <= cfg.NHC; ++j)
      for (int k = 1; k <= cfg.NHARM; ++k) {
        kept->CBEST(i, j, 1, k) = c(i - 1, col++);
        kept->CBEST(i, j, 2, k) = c(i - 1, col++);
      }
  }
  return kept;
}

// The main and the seasonal component of a fitted model at dates of the
// program's calendar, timed from 1 January of `firstYear` as the result walk
// times its steps: where a date is a step of the walk, the numbers are its.
py::tuple predict(const ModelSettings& settings, const std::string& resolution, bool refine, int firstYear,
                  const py::array_t<double, py::array::c_style | py::array::forcecast>& coefficients,
                  py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> years,
                  py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> months,
                  py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> days) {
  const Config cfg = makeConfig(settings, resolution, firstYear, firstYear, refine);
  const std::unique_ptr<MODEL::KeptModel> kept = keptModel(cfg, coefficients);
  const py::ssize_t n = years.size();
  if (months.size() != n || days.size() != n) throw py::value_error("years, months and days differ in length");
  auto y = years.unchecked<1>(), m = months.unchecked<1>(), d = days.unchecked<1>();
  const Resolution res = cfg.resolution();
  auto scratch = std::make_unique<Series>();  // for its table of month lengths
  py::array_t<double> mainc(n), seasc(n);
  double* pm = mainc.mutable_data();
  double* ps = seasc.mutable_data();
  for (py::ssize_t k = 0; k < n; ++k) {
    if (y(k) < INT32_MIN || y(k) > INT32_MAX || !isCalendarDate(res, y(k), m(k), d(k)))
      throw py::value_error("date " + std::to_string(k + 1) + ": " + std::to_string(y(k)) + "-" + std::to_string(m(k)) +
                            "-" + std::to_string(d(k)) + " is no date of the program's calendar");
    const auto year = static_cast<std::int32_t>(y(k));
    const long long within = res == Resolution::Daily ? ordinalDay(*scratch, year, static_cast<std::int32_t>(m(k)),
                                                                   static_cast<std::int32_t>(d(k)))
                                                      : m(k);
    evaluateModel(cfg, *kept, pointTime(res, firstYear, year, within), pm[k], ps[k]);
  }
  return py::make_tuple(mainc, seasc);
}

// The 1 - alpha/2 quantile of Student's t with dof degrees of freedom, the
// factor of a two-sided interval at level 1 - alpha; at alpha 0.05 the one of
// Coefficients.csv. NaN below one degree of freedom.
double tQuantile(double alpha, int dof) {
  if (!(alpha > 0 && alpha < 1)) throw py::value_error("alpha must lie between 0 and 1");
  if (alpha == 0.05) return coeftable::tQuantile975(dof);
  if (dof < 1) return std::numeric_limits<double>::quiet_NaN();
  return boost::math::quantile(boost::math::students_t_distribution<double>(dof), 1 - alpha / 2);
}

py::tuple run(const std::string& directory, int threads, bool refine) {
  REDUVAV::RunOptions options;
  options.directory = directory;
  options.threads = threads;
  options.refine = refine;
  std::atomic<bool> cancel{false};
  options.cancel = &cancel;
  std::ostringstream console, errors;
  int status = 0;
  interruptible(cancel, [&] { status = REDUVAV::run(options, console, errors); });
  return py::make_tuple(status, py::bytes(console.str()), py::bytes(errors.str()));
}

// ---- Many series at once ------------------------------------------------------
// The stations of a table, each treated as a batch run treats an entry of
// files.dat, side by side on worker threads as the run's workers treat them.

// Treats the stations on `threads` threads in all (0: as a run), split as a
// run splits them; each output lands in its station's place. The first
// failure of a station is rethrown once every worker has stopped.
void fitSideBySide(const Config& cfg, const std::vector<std::vector<SeriesItem>>& stations,
                   const std::vector<std::string>& names, int threads, FitMode mode, const std::atomic<bool>& cancel,
                   std::vector<FitOutput>& outs) {
  const int n = static_cast<int>(stations.size());
  const int total = threads > 0 ? threads : REDUVAV::defaultThreads();
  REDUVAV::RunShape shape = REDUVAV::runShape(total, n, MODEL::candidatesPerPass(cfg));
  // Nothing is written meanwhile: the thread a run keeps for its files treats stations too.
  if (shape.passThreads == 1 && shape.workers < total && shape.workers < n) ++shape.workers;
  std::atomic<int> next{0};
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
  auto work = [&] {
    for (int j; !cancel.load(std::memory_order_relaxed) && (j = next.fetch_add(1)) < n;) {
      const auto k = static_cast<std::size_t>(j);
      try {
        fitSeries(cfg, stations[k], names[k], shape.passThreads, mode, cancel, outs[k]);
      } catch (...) {
        failures[k] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(shape.workers));  // so that only starting a thread can fail below
  try {
    for (int w = 1; w < shape.workers; ++w) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // The stations go on with the workers there are.
  }
  work();
  for (auto& t : workers) t.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

// Fits the stations given as one run of points (offsets[j] to offsets[j + 1]
// are station j's) under one configuration. Returns, in the stations' order,
// the result of each as `fit` gives it, or the reason it was skipped (a str).
py::list fitStations(const ModelSettings& model, const std::string& resolution, int first, int last,
                     const std::vector<std::string>& names, Years offsets, Years years, Years months, Years days,
                     Values values, int threads, bool refine) {
  const Config cfg = makeConfig(model, resolution, first, last, refine);
  const py::ssize_t n = static_cast<py::ssize_t>(names.size());
  const py::ssize_t points = values.size();
  if (offsets.size() != n + 1) throw py::value_error("one offset more than stations is needed");
  auto at = offsets.unchecked<1>();
  std::vector<std::vector<SeriesItem>> stations(static_cast<std::size_t>(n));
  for (py::ssize_t j = 0; j < n; ++j) {
    if (at(j) < 0 || at(j) > at(j + 1) || at(j + 1) > points) throw py::value_error("the offsets are out of order");
    try {
      stations[static_cast<std::size_t>(j)] = itemsOf(cfg, years, months, days, values, at(j), at(j + 1), refine);
    } catch (const py::value_error& e) {
      throw py::value_error(names[static_cast<std::size_t>(j)] + ": " + e.what());
    }
  }

  std::vector<FitOutput> outs(static_cast<std::size_t>(n));
  std::atomic<bool> cancel{false};
  interruptible(cancel, [&] {
    fitSideBySide(cfg, stations, names, threads, refine ? FitMode::Refined : FitMode::Grid, cancel, outs);
  });
  py::list results;
  for (const FitOutput& out : outs) {
    if (out.outcome.end == REDUVAV::EntryEnd::Treated)
      results.append(resultDict(cfg, out, refine));
    else
      results.append(std::string(formats::skipReason(out.outcome.skip)));
  }
  return results;
}

// How a finished run's file was taken in: (opened, error, refused, last line
// complete, the number of a line too long or 0, lines); see runfiles::Lines.
py::tuple intakeOf(const runfiles::Lines& f) {
  return py::make_tuple(f.opened, f.error, f.refused, f.lastComplete, f.overLongLine, f.lines.size());
}

runfiles::Lines linesOf(const std::string& path) {
  py::gil_scoped_release unlocked;
  return runfiles::readLines(path);
}

// A finished run's file as the core's readers take it in: (intake, lines as bytes).
py::tuple readRunFileLines(const std::string& path) {
  const runfiles::Lines f = linesOf(path);
  py::list lines;
  for (const std::string& line : f.lines) lines.append(py::bytes(line));
  return py::make_tuple(intakeOf(f), lines);
}

// Statistics.csv by the core's reader: (intake, header, names, values, fault
// as (line, reason) or None); texts as bytes.
py::tuple readStatisticsTable(const std::string& path) {
  const runfiles::Lines f = linesOf(path);
  const runfiles::Statistics st = runfiles::readStatistics(f, formats::Resolution::Unknown);
  py::list header, names, values;
  for (const std::string& column : st.header) header.append(py::bytes(column));
  for (const runfiles::StatsRow& row : st.rows) {
    names.append(py::bytes(row.name));
    values.append(py::cast(row.values));
  }
  py::object fault = py::none();
  if (st.fault) fault = py::make_tuple(st.fault->lineNo, st.fault->reason);
  return py::make_tuple(intakeOf(f), header, names, values, fault);
}

// A Res_ file by the core's reader: (intake, resolution word or "", its
// coefficient lines, the rows' year, month, day, value, main, seasonal,
// trend and residue (NaN where a row has no value), fault as (line, reason)
// or None); texts as bytes.
py::tuple readResultTable(const std::string& path) {
  const runfiles::Lines f = linesOf(path);
  const runfiles::ResultFile rf = runfiles::readResultFile(f, formats::Resolution::Unknown);
  const std::string_view word = formats::resolutionWord(rf.resolution);
  py::list coefficientLines;
  for (const std::string& line : rf.coefficientLines) coefficientLines.append(py::bytes(line));
  const std::size_t rows = rf.steps.size();
  std::vector<std::int64_t> year(rows), month(rows), day(rows);
  std::vector<double> value(rows), main(rows), seasonal(rows), trend(rows), residue(rows);
  const double none = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t r = 0; r < rows; ++r) {
    const runfiles::Step& st = rf.steps[r];
    year[r] = st.year, month[r] = st.month, day[r] = st.day;
    value[r] = st.hasValue ? st.value : none;
    residue[r] = st.hasValue ? st.residue : none;
    main[r] = st.main, seasonal[r] = st.seasonal, trend[r] = st.trend;
  }
  py::object fault = py::none();
  if (rf.fault) fault = py::make_tuple(rf.fault->lineNo, rf.fault->reason);
  return py::make_tuple(
      intakeOf(f), std::string(word), coefficientLines, py::make_tuple(toArray(year), toArray(month), toArray(day)),
      py::make_tuple(toArray(value), toArray(main), toArray(seasonal), toArray(trend), toArray(residue)), fault);
}

// A table of a refined run as its reader took it: (intake, header as
// expected, rows of bytes fields, the first row of another shape, the first
// field not of its form, a quoted field that does not end: each (line, reason)
// or None).
py::tuple refinedTableTuple(const runfiles::Lines& f, const runfiles::CsvTable& t) {
  py::list rows;
  for (const auto& row : t.rows) {
    py::list fields;
    for (const std::string& field : row) fields.append(py::bytes(field));
    rows.append(fields);
  }
  const auto faultOf = [](const std::optional<runfiles::Fault>& fault) -> py::object {
    if (!fault) return py::none();
    return py::make_tuple(fault->lineNo, fault->reason);
  };
  return py::make_tuple(intakeOf(f), t.headerMatches, rows, faultOf(t.shapeFault), faultOf(t.formFault),
                        faultOf(t.brokenFault));
}

// Coefficients.csv or Fit.csv by the core's reader, as refinedTableTuple.
py::tuple readRefinedTable(const std::string& path, bool coefficients) {
  const runfiles::Lines f = linesOf(path);
  const std::string name = std::filesystem::path(path).filename().string();
  return refinedTableTuple(f, coefficients ? runfiles::readCoefficients(f, name) : runfiles::readFitTable(f, name));
}

// Uncertainty.csv by the core's reader, as refinedTableTuple.
py::tuple readUncertaintyTable(const std::string& path) {
  const runfiles::Lines f = linesOf(path);
  return refinedTableTuple(f, runfiles::readUncertainty(f, std::filesystem::path(path).filename().string()));
}

// config.dat of a finished run by the core's reader of it: (intake, output
// prefix as bytes or None where the file ends before it, whether that line
// is longer than the program takes, the model's shape as (components,
// power, harmonic components, harmonics) or None).
py::tuple readRunConfig(const std::string& path) {
  const runfiles::Lines f = linesOf(path);
  const runfiles::ConfigRead read = runfiles::readConfig(f);
  const runfiles::Config& c = read.cfg;
  py::object prefix = py::none(), shape = py::none();
  if (!read.fatal) prefix = py::bytes(c.outdir);
  if (c.modelRead) shape = py::make_tuple(c.components, c.power, c.harmonicComponents, c.harmonics);
  return py::make_tuple(intakeOf(f), prefix, c.outdirTooLong, shape);
}

// A number as the result file's E14.6 field writes it, without its leading blanks.
std::string e14Text(double v) {
  std::string field;
  TEXT::appendE14(field, v);
  return std::string(runfiles::trimLeadingBlanks(field));
}

}  // namespace

PYBIND11_MODULE(_reduvav, m) {
  m.doc() = "The Reduvav program's fit and batch run, for the reduvav package.";
  m.attr("__version__") = REDUVAV_VERSION;

  py::class_<ModelSettings>(m, "ModelSettings")
      .def(py::init(&modelSettings), py::arg("components"), py::arg("power"), py::arg("ranges"),
           py::arg("periods"), py::arg("harmonics"))
      .def_readonly("components", &ModelSettings::nexp)
      .def_readonly("power", &ModelSettings::npow)
      .def_readonly("ranges", &ModelSettings::ranges)
      .def_readonly("periods", &ModelSettings::periods)
      .def_readonly("harmonics", &ModelSettings::nharm);

  // The names and headers of the files a run writes, for the readers of the package.
  m.attr("CONFIG_FILE") = std::string(formats::CONFIG_FILE);
  m.attr("STATISTICS_FILE") = std::string(formats::STATISTICS_FILE);
  m.attr("UNCERTAINTY_FILE") = std::string(formats::UNCERTAINTY_FILE);
  m.attr("UNCERTAINTY_HEADER") = std::string(formats::UNCERTAINTY_HEADER);
  m.attr("RESULT_PREFIX") = std::string(formats::RESULT_PREFIX);
  m.attr("RESULT_MODEL_HEADER") = std::string(formats::RESULT_MODEL_HEADER);
  m.attr("COEFFICIENTS_FILE") = std::string(formats::COEFFICIENTS_FILE);
  m.attr("COEFFICIENTS_HEADER") = std::string(formats::COEFFICIENTS_HEADER);
  m.attr("FIT_FILE") = std::string(formats::FIT_FILE);
  m.attr("FIT_HEADER") = std::string(formats::FIT_HEADER);
  py::dict stepHeaders;
  for (auto res : {formats::Resolution::Daily, formats::Resolution::Monthly, formats::Resolution::Annual})
    stepHeaders[py::str(std::string(formats::resolutionWord(res)))] = std::string(formats::resultStepHeader(res));
  m.attr("RESULT_STEP_HEADERS") = stepHeaders;
  py::dict statisticsHeaders;
  for (auto res : {formats::Resolution::Daily, formats::Resolution::Monthly, formats::Resolution::Annual})
    statisticsHeaders[py::str(std::string(formats::resolutionWord(res)))] = formats::statisticsHeader(res);
  m.attr("STATISTICS_HEADERS") = statisticsHeaders;
  m.attr("PREFIX_LENGTH") = LIMITS::PREFIXLEN;
  m.attr("NUMBER_WIDTH") = formats::NUMBER_WIDTH;
  m.attr("DATE_FIELD_WIDTH") = formats::DATE_FIELD_WIDTH;
  m.attr("MAX_FILE_BYTES") = runfiles::MAX_FILE_BYTES;
  m.attr("MAX_LINE") = runfiles::MAX_LINE;
  // The words of the coefficient names (a0, amplitude, cos_J_K, sin_J_K).
  py::dict coefficientNames;
  coefficientNames["exponent"] = std::string(formats::EXPONENT_COEFFICIENT);
  coefficientNames["amplitude"] = std::string(formats::AMPLITUDE);
  coefficientNames["cosine"] = std::string(formats::COSINE);
  coefficientNames["sine"] = std::string(formats::SINE);
  coefficientNames["half_life"] = std::string(formats::HALF_LIFE);
  m.attr("COEFFICIENT_NAMES") = coefficientNames;

  m.def("fit", &fit, py::arg("model"), py::arg("resolution"), py::arg("first"), py::arg("last"), py::arg("years"),
        py::arg("months"), py::arg("days"), py::arg("values"), py::arg("name"), py::arg("threads"), py::arg("refine"),
        "Fits one series; the lock of the interpreter is let go meanwhile, and Ctrl-C stops it.");
  m.def("fit_stations", &fitStations, py::arg("model"), py::arg("resolution"), py::arg("first"), py::arg("last"),
        py::arg("names"), py::arg("offsets"), py::arg("years"), py::arg("months"), py::arg("days"), py::arg("values"),
        py::arg("threads"), py::arg("refine"),
        "Fits many series side by side on the program's worker threads, the interpreter's lock let go; "
        "Ctrl-C stops it.");
  m.def("predict", &predict, py::arg("model"), py::arg("resolution"), py::arg("refine"), py::arg("first_year"),
        py::arg("coefficients"), py::arg("years"), py::arg("months"), py::arg("days"),
        "The main and the seasonal component of a fitted model at dates: (main, seasonal).");
  m.def("t_quantile", &tQuantile, py::arg("alpha"), py::arg("dof"),
        "The 1 - alpha/2 quantile of Student's t with dof degrees of freedom.");
  m.def("read_lines", &readRunFileLines, py::arg("path"),
        "The lines of a finished run's file as the program's readers take them in.");
  m.def("read_statistics", &readStatisticsTable, py::arg("path"),
        "Statistics.csv of a finished run by the program's reader of it.");
  m.def("read_result_file", &readResultTable, py::arg("path"),
        "A result file of a finished run by the program's reader of it.");
  m.def("read_refined_table", &readRefinedTable, py::arg("path"), py::arg("coefficients"),
        "Coefficients.csv (coefficients=True) or Fit.csv of a finished run by the program's reader of it.");
  m.def("read_uncertainty_table", &readUncertaintyTable, py::arg("path"),
        "Uncertainty.csv of a finished run by the program's reader of it, as read_refined_table.");
  m.def("read_run_config", &readRunConfig, py::arg("path"),
        "config.dat of a finished run by the program's reader of it: (intake, output prefix, model shape).");
  m.def("e14_text", &e14Text, py::arg("value"), "A number as a result file writes it, without its leading blanks.");
  m.def("run", &run, py::arg("directory"), py::arg("threads"), py::arg("refine"),
        "A batch run in a working directory: (status, console, errors). Ctrl-C stops it after whole files.");
}

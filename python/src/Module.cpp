// The compiled part of the Python package reduvav: the model settings with
// the configuration reader's checks, the fit of one series through the
// program's reader, search, refined fit, result walk and writers, and a
// batch run.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "refine/CoefficientTable.h"
#include "model/Config.h"
#include "io/ConfigReader.h"
#include "model/Model.h"
#include "base/Names.h"
#include "search/Procs.h"
#include "run/Reduvav.h"
#include "refine/RefinedFit.h"
#include "output/ResultWriter.h"
#include "io/RunContext.h"
#include "model/Series.h"
#include "io/SeriesReader.h"
#include "output/Statistics.h"

namespace py = pybind11;
using namespace INPOUTP;

namespace {

// The program's stop texts are console lines; as an error they lose the prefix.
std::string stopReason(std::string text) {
  constexpr std::string_view prefix = "Stop: ";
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
  const std::string stop = applyModelSettings(cfg, settings, refine ? FitMode::Refined : FitMode::Grid);
  // Components and power are set before the ranges are taken.
  const std::size_t needed = static_cast<std::size_t>(cfg.NEXP) * static_cast<std::size_t>(cfg.NPOW + 1);
  if (stop == CONFIG_ERROR || (stop.empty() && settings.ranges.size() != needed))
    throw py::value_error(std::to_string(needed) + " exponent coefficients need " + std::to_string(needed) +
                          " ranges, " + std::to_string(settings.ranges.size()) + " given");
  if (!stop.empty()) throw py::value_error(stopReason(stop));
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
  std::int32_t iskip = 0;
  std::string reason;  // why the series cannot be fitted
  std::vector<std::int32_t> year, month, day;
  std::vector<double> value, main, seasonal, trend, residue;
  std::vector<double> coefficients;  // row by row, in result file order
  int ncolumns = 0;
  std::vector<double> statistics;  // in the order of the table's columns
  std::string text;                // of the result file
  std::string row;                 // of Statistics.csv without the name
  // With the refined fit:
  std::vector<double> errors;      // standard errors laid out as `coefficients`
  std::vector<std::string> notes;  // its protocol lines
  std::string fitRow;              // of Fit.csv without the name
};

// The refined fit of a searched series, as a refined run makes it between
// the search and the result walk.
MODEL::KeptModel addRefinement(const Config& cfg, const Series& s, const MODEL::KeptModel& found,
                               const std::string& name, FitOutput& out) {
  refine::SeriesRefinement r = refine::refineSeries(cfg, s, found, name);
  out.notes = std::move(r.notes);
  std::string field;
  names::appendCsvField(field, name);
  out.fitRow = r.fitRow.substr(field.size());
  refine::RefineProblem shape;
  shape.nexp = cfg.NEXP;
  shape.npow = cfg.NPOW;
  shape.nhc = cfg.NHC;
  shape.nharm = cfg.NHARM;
  const auto err = [](const std::vector<double>& v, int m) {
    return static_cast<std::size_t>(m) < v.size() ? v[static_cast<std::size_t>(m)] : NAN;
  };
  for (int i = 1; i <= cfg.NEXP; ++i) {
    for (int p = 0; p <= cfg.NPOW; ++p) out.errors.push_back(err(r.coefErr, (i - 1) * (cfg.NPOW + 1) + p));
    out.errors.push_back(err(r.constErr, i - 1));
    for (int j = 1; j <= cfg.NHC; ++j)
      for (int k = 1; k <= cfg.NHARM; ++k)
        for (int c = 1; c <= 2; ++c) out.errors.push_back(err(r.constErr, refine::harmonicIndex(shape, i, j, c, k)));
  }
  return r.model;
}

// Fits one series as a run fits an entry of files.dat; only reads `items`.
void fitSeries(const Config& cfg, const std::vector<SeriesItem>& items, const std::string& name, int threads,
               FitMode mode, FitOutput& out) {
  auto s = std::make_unique<Series>();
  MessageLog log;
  out.iskip = fillSeries(cfg, *s, log, name, items, mode);
  auto reasonFrom = [&]() {
    for (const auto& line : log.lines())
      if (line.stream == MessageLog::Stream::Console) return line.text;
    return std::string("cannot be fitted");
  };
  if (out.iskip != 0) {
    out.reason = reasonFrom();
    return;
  }
  PROCS::SearchOptions options;
  options.threads = threads;
  options.mode = mode;
  const PROCS::SearchResult found = PROCS::OPTIMIZE(cfg, *s, options);
  if (!found.IFOUND) {
    out.iskip = -1;
    out.reason = "No valid fit for " + name + ". Skipping";
    return;
  }
  const MODEL::KeptModel kept =
      mode == FitMode::Refined ? addRefinement(cfg, *s, found, name, out) : MODEL::KeptModel(found);
  const auto walk = std::make_unique<ResultWalk>(resultWalk(cfg, *s, kept));
  out.text = resultText(cfg, *s, kept, *walk);

  const Resolution res = cfg.resolution();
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

  // The rows as the result file has them.
  const std::size_t n = static_cast<std::size_t>(walk->NSTEPS);
  for (auto* v : {&out.value, &out.main, &out.seasonal, &out.trend, &out.residue}) v->reserve(n);
  for (auto* v : {&out.year, &out.month, &out.day}) v->reserve(n);
  DateWalk date(res, s->FIRSTYR);
  for (int k = 1; k <= walk->NSTEPS; ++k, date.next()) {
    out.year.push_back(static_cast<std::int32_t>(date.year));
    out.month.push_back(date.month);
    out.day.push_back(date.day);
    const double mainc = walk->MAINC(k), seasc = walk->SEASC(k);
    const int point = walk->STEPPOINT(k);
    out.main.push_back(mainc);
    out.seasonal.push_back(seasc);
    out.trend.push_back(mainc + seasc);
    out.value.push_back(point ? s->YDATA(point) : NAN);
    out.residue.push_back(point ? (s->YDATA(point) - mainc) - seasc : NAN);
  }

  const StatisticsValues v = statisticsValues(cfg, *s, *walk);
  out.statistics = {v.TOTRED, v.AVGRED, v.REDFIRST, v.REDLAST};
  if (res != Resolution::Annual) {
    out.statistics.push_back(v.SEASVAR);
    out.statistics.push_back(v.PHSHIFT);
  }
  out.statistics.push_back(v.RESCOMP);
  out.row = statisticsRow(cfg, v, "");
}

py::dict fit(const ModelSettings& model, const std::string& resolution, int first, int last,
             py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> years,
             py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> months,
             py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> days,
             py::array_t<double, py::array::c_style | py::array::forcecast> values, const std::string& name,
             int threads, bool refine) {
  const Config cfg = makeConfig(model, resolution, first, last, refine);
  const py::ssize_t n = values.size();
  if (years.size() != n || months.size() != n || days.size() != n)
    throw py::value_error("dates and values differ in length");
  std::vector<SeriesItem> items(static_cast<std::size_t>(n));
  auto y = years.unchecked<1>(), m = months.unchecked<1>(), d = days.unchecked<1>();
  auto x = values.unchecked<1>();
  for (py::ssize_t k = 0; k < n; ++k) {
    // Years of a date type fit; beyond 32 bits a year is refused, not wrapped.
    if (y(k) < INT32_MIN || y(k) > INT32_MAX) throw py::value_error("a year beyond the calendar");
    auto& item = items[static_cast<std::size_t>(k)];
    item.year = static_cast<std::int32_t>(y(k));
    item.month = static_cast<std::int32_t>(m(k));
    item.day = static_cast<std::int32_t>(d(k));
    // Kept in single precision, as the reader keeps it, unless the fit refines.
    item.value = refine ? x(k) : static_cast<double>(static_cast<float>(x(k)));
  }

  FitOutput out;
  {
    py::gil_scoped_release unlocked;
    fitSeries(cfg, items, name, threads, refine ? FitMode::Refined : FitMode::Grid, out);
  }
  if (out.iskip != 0) {
    std::string reason = out.reason;
    constexpr std::string_view tail = ". Skipping";
    if (reason.size() >= tail.size() && reason.compare(reason.size() - tail.size(), tail.size(), tail) == 0)
      reason.erase(reason.size() - tail.size());
    throw py::value_error(reason);
  }

  py::dict r;
  r["year"] = toArray(out.year);
  r["month"] = toArray(out.month);
  r["day"] = toArray(out.day);
  r["value"] = toArray(out.value);
  r["main"] = toArray(out.main);
  r["seasonal"] = toArray(out.seasonal);
  r["trend"] = toArray(out.trend);
  r["residue"] = toArray(out.residue);
  py::array_t<double> coefficients({static_cast<py::ssize_t>(cfg.NEXP), static_cast<py::ssize_t>(out.ncolumns)});
  std::copy(out.coefficients.begin(), out.coefficients.end(), coefficients.mutable_data());
  r["coefficients"] = coefficients;
  r["power"] = cfg.NPOW;
  r["harmonic_components"] = cfg.NHC;
  r["harmonics"] = cfg.NHARM;
  r["statistics"] = toArray(out.statistics);
  r["statistics_header"] = std::string(MODEL::statisticsHeader(cfg.resolution()));
  r["result_text"] = py::bytes(out.text);
  r["statistics_row"] = py::bytes(out.row);
  if (refine) {
    py::array_t<double> errors({static_cast<py::ssize_t>(cfg.NEXP), static_cast<py::ssize_t>(out.ncolumns)});
    std::copy(out.errors.begin(), out.errors.end(), errors.mutable_data());
    r["errors"] = errors;
    py::list notes;
    for (const auto& note : out.notes) notes.append(py::bytes(note));
    r["notes"] = notes;
    r["fit_header"] = std::string(coeftable::FIT_HEADER);
    r["fit_row"] = py::bytes(out.fitRow);
  }
  return r;
}

py::tuple run(const std::string& directory, int threads, bool refine) {
  REDUVAV::RunOptions options;
  options.directory = directory;
  options.threads = threads;
  options.refine = refine;
  std::ostringstream console, errors;
  int status;
  {
    py::gil_scoped_release unlocked;
    status = REDUVAV::run(options, console, errors);
  }
  return py::make_tuple(status, py::bytes(console.str()), py::bytes(errors.str()));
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

  m.def("fit", &fit, py::arg("model"), py::arg("resolution"), py::arg("first"), py::arg("last"), py::arg("years"),
        py::arg("months"), py::arg("days"), py::arg("values"), py::arg("name"), py::arg("threads"),
        py::arg("refine"), "Fits one series; the lock of the interpreter is let go meanwhile.");
  m.def("run", &run, py::arg("directory"), py::arg("threads"), py::arg("refine"),
        "A batch run in a working directory: (status, console, errors).");
}

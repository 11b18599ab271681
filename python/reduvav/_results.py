"""Reads what a batch run wrote (Statistics.csv and the Res_ files) into pandas DataFrames."""

import csv
import math
import os
import re
import warnings

from . import _reduvav
from ._calendar import calendar_dates
from ._warnings import ReduvavWarning

# Names and prefixes are bytes to the program; on POSIX this decoding maps
# every byte sequence to a str that names the same file again.
_ENCODING = "utf-8"
_ERRORS = "surrogateescape"

_PREFIX_LENGTH = _reduvav.PREFIX_LENGTH  # the program keeps this much of a prefix line

# Beyond +-99 the exponent takes the place of the E: 0.123457+100.
_WIDE_EXPONENT = re.compile(r"([-+]?\d*\.\d*)([-+]\d{3})")

# Resolutions by the column header of a result file.
_HEADERS = {header: resolution for resolution, header in _reduvav.RESULT_STEP_HEADERS.items()}
_DATE_FIELDS = {"daily": 3, "monthly": 2, "annual": 1}
_MODEL_COLUMNS = {
    "daily": ["main", "seasonal", "trend"],
    "monthly": ["main", "seasonal", "trend"],
    "annual": ["trend"],
}


def read_run(directory="."):
    """The results of a batch run in `directory`, as the program wrote them.

    Returns a dict with "statistics", the rows of Statistics.csv as a
    DataFrame (its header as the columns), and "results", which maps every
    name of the statistics table to the DataFrame of its Res_ file: columns
    date, value, main, seasonal, trend, residue ("annual": year, value,
    trend, residue). Empty fields are NaN; a date that the Gregorian calendar
    lacks (29 February of 1900 or 2100, which the program's calendar has)
    is NaT. The files are looked up under the output prefix of config.dat.

    After a run with --refine also "coefficients" and "fit", the rows of
    Coefficients.csv and Fit.csv as DataFrames; None when the run wrote no
    such tables. A later run without --refine leaves the tables of the
    earlier one in place: they are taken as this run's only when they
    describe its results, that is when Fit.csv has a row for every series
    of Statistics.csv, in its order, Coefficients.csv the rows of the same
    series, and every coefficient there, written as the result file writes
    it, is the one in the series' Res_ file. Otherwise they are None and a
    ReduvavWarning says that they were left out.
    """
    import pandas as pd  # only this function needs it

    directory = os.fspath(directory)
    prefix = _output_prefix(directory)
    statistics = _read_statistics(pd, os.path.join(directory, prefix + _reduvav.STATISTICS_FILE))
    results, coefficient_fields = {}, {}
    for name in statistics.iloc[:, 0]:
        if name not in results:
            results[name], coefficient_fields[name] = _read_result(
                pd, os.path.join(directory, prefix + _reduvav.RESULT_PREFIX + name))
    run = {"statistics": statistics, "results": results}
    run["coefficients"], run["fit"] = _refined_tables(pd, os.path.join(directory, prefix),
                                                      list(statistics.iloc[:, 0]), coefficient_fields)
    return run


_COEFFICIENTS_HEADER = _reduvav.COEFFICIENTS_HEADER.split(",")
_FIT_HEADER = _reduvav.FIT_HEADER.split(",")


def _refined_tables(pd, prefix, names, coefficient_fields):
    """Coefficients.csv and Fit.csv as DataFrames when they are of this run (see read_run)."""
    paths = [prefix + _reduvav.COEFFICIENTS_FILE, prefix + _reduvav.FIT_FILE]
    present = [os.path.exists(p) for p in paths]
    if not any(present):
        return None, None
    why = None
    if not all(present):
        why = f"{paths[present.index(False)]} is missing"
    else:
        tables = [_csv_rows(p) for p in paths]
        why = _not_of_this_run(tables, names, coefficient_fields)
    if why is not None:
        warnings.warn(f"{paths[0]} and {paths[1]} are not of the run that wrote Statistics.csv ({why}): "
                      "they are left out", ReduvavWarning, stacklevel=3)
        return None, None
    (coef_header, *coef_rows), (fit_header, *fit_rows) = tables
    coefficients = pd.DataFrame(coef_rows, columns=coef_header)
    coefficients["component"] = coefficients["component"].astype("int64")
    for c in coef_header[3:]:
        coefficients[c] = coefficients[c].astype("float64")
    fit = pd.DataFrame(fit_rows, columns=fit_header)
    for c in fit_header[1:3]:
        fit[c] = fit[c].astype("int64")
    for c in fit_header[3:]:
        fit[c] = fit[c].astype("float64")
    return coefficients, fit


def _csv_rows(path):
    try:
        with open(path, newline="", encoding=_ENCODING, errors=_ERRORS) as f:
            return list(csv.reader(f))
    except OSError as e:
        raise FileNotFoundError(f"{path}: cannot be read: {e.strerror}") from None


def _not_of_this_run(tables, names, coefficient_fields):
    """Why the refined tables are not this run's, or None when they are."""
    coef, fit = tables
    if not coef or coef[0] != _COEFFICIENTS_HEADER or not fit or fit[0] != _FIT_HEADER:
        return "their header lines differ"
    if any(len(r) != len(_COEFFICIENTS_HEADER) for r in coef[1:]) or \
            any(len(r) != len(_FIT_HEADER) for r in fit[1:]):
        return "a line has the wrong number of fields"
    if [r[0] for r in fit[1:]] != names:
        return "Fit.csv names other series"
    groups = []  # (name, values of its coefficients in result file order), in table order
    for r in coef[1:]:
        if not groups or groups[-1][0] != r[0]:
            groups.append((r[0], []))
        if r[2] != _reduvav.COEFFICIENT_NAMES["half_life"]:
            groups[-1][1].append(r[3])
    if [g[0] for g in groups] != names:
        return "Coefficients.csv names other series"
    last = {name: values for name, values in groups}  # of a name listed twice, the result file holds the last
    for name, values in last.items():
        try:
            written = [_e14(float(v)) for v in values]
        except ValueError:
            return f"a value of {name} is not a number"
        if written != coefficient_fields[name]:
            return f"the coefficients of {name} differ from its Res_ file"
    return None


def _e14(v):
    """A number as the result file's E14.6 field writes it, without the leading blanks."""
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "Infinity" if v > 0 else "-Infinity"
    if v == 0:
        return "0.000000E+00"
    mantissa, exponent = f"{v:.5e}".split("e")
    sign = "-" if mantissa.startswith("-") else ""
    digits = mantissa.lstrip("-").replace(".", "")
    e = int(exponent) + 1
    return f"{sign}0.{digits}" + (f"E{e:+03d}" if -99 <= e <= 99 else f"{e:+04d}")


def _output_prefix(directory):
    path = os.path.join(directory, _reduvav.CONFIG_FILE)
    try:
        with open(path, "rb") as f:
            f.readline()
            line = f.readline()
    except OSError as e:
        raise FileNotFoundError(f"{path}: cannot be read: {e.strerror}") from None
    if not line:
        raise ValueError(f"{path}: line 2 (the output prefix) is missing")
    line = line.rstrip(b"\n").split(b"\r", 1)[0][:_PREFIX_LENGTH].rstrip(b" ")
    return line.decode(_ENCODING, _ERRORS)


def _number(text, where):
    """A field of a result file or statistics row: E14.6, NaN, Infinity, or empty."""
    text = text.strip()
    if not text:
        return math.nan
    m = _WIDE_EXPONENT.fullmatch(text)
    if m:
        text = m.group(1) + "E" + m.group(2)
    try:
        return float(text)
    except ValueError:
        raise ValueError(f"{where}: {text!r} is not a number") from None


def _read_statistics(pd, path):
    try:
        f = open(path, newline="", encoding=_ENCODING, errors=_ERRORS)
    except OSError as e:
        raise FileNotFoundError(f"{path}: cannot be read: {e.strerror}") from None
    with f:
        rows = list(csv.reader(f))
    if not rows:
        raise ValueError(f"{path}: the header line is missing")
    header = rows[0]
    if not header:
        raise ValueError(f"{path}: the header line is empty")
    names, values = [], []
    for number, fields in enumerate(rows[1:], start=2):
        where = f"{path}: line {number}"
        if len(fields) > len(header):
            # An unquoted name that holds commas: the numbers are the last fields.
            cut = len(fields) - len(header) + 1
            fields = [",".join(fields[:cut])] + fields[cut:]
        if len(fields) != len(header):
            raise ValueError(f"{where}: {len(fields)} fields, the header has {len(header)}")
        names.append(fields[0])
        values.append([_number(v, where) for v in fields[1:]])
    frame = pd.DataFrame(values, columns=header[1:], dtype="float64")
    frame.insert(0, header[0], pd.Series(names, dtype="object"))
    return frame


def read_result_file(path):
    """The rows of one Res_ file as a DataFrame (see read_run)."""
    import pandas as pd

    return _read_result(pd, path)[0]


def _read_result(pd, path):
    """The rows of a Res_ file and the fields of its coefficient lines, stripped, in order."""
    try:
        f = open(path, encoding=_ENCODING, errors=_ERRORS, newline="")
    except OSError as e:
        raise FileNotFoundError(f"{path}: cannot be read: {e.strerror}") from None
    with f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    start = next((n for n, line in enumerate(lines) if line in _HEADERS), None)
    if start is None or not lines or lines[0] != _reduvav.RESULT_MODEL_HEADER:
        raise ValueError(f"{path}: not a result file (no coefficient block or column header)")
    coefficients = [field.strip() for line in lines[1:start] for field in line.split(",")]
    resolution = _HEADERS[lines[start]]
    ndate = _DATE_FIELDS[resolution]
    model = _MODEL_COLUMNS[resolution]
    full = ndate + 1 + len(model) + 1  # with value and residue

    dates = [[] for _ in range(ndate)]
    columns = {c: [] for c in ["value"] + model + ["residue"]}
    for number in range(start + 1, len(lines)):
        where = f"{path}: line {number + 1}"
        fields = lines[number].split(",")
        if len(fields) not in (full, full - 1):
            raise ValueError(f"{where}: {len(fields)} fields, a {resolution} row has {full - 1} or {full}")
        for d in range(ndate):
            try:
                dates[d].append(int(fields[d]))
            except ValueError:
                raise ValueError(f"{where}: {fields[d].strip()!r} is not a year, month or day") from None
        value = fields[ndate]
        has_data = len(fields) == full
        if has_data == (value.strip() == ""):
            raise ValueError(f"{where}: a value needs a residue and a residue a value")
        columns["value"].append(_number(value, where))
        for c, text in zip(model, fields[ndate + 1:]):
            columns[c].append(_number(text, where))
        columns["residue"].append(_number(fields[-1], where) if has_data else math.nan)

    frame = pd.DataFrame({c: pd.Series(v, dtype="float64") for c, v in columns.items()})
    if resolution == "annual":
        frame.insert(0, "year", pd.Series(dates[0], dtype="int64"))
    else:
        frame.insert(0, "date", calendar_dates(dates[0], dates[1], dates[2] if resolution == "daily" else None))
    return frame, coefficients

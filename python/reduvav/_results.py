"""Reads what a batch run wrote (Statistics.csv and the Res_ files) into pandas DataFrames."""

import csv
import math
import os
import re
import warnings

from . import _reduvav
from ._calendar import calendar_dates
from ._runfile import check_intake, read_lines
from ._warnings import ReduvavWarning

# Names and prefixes are bytes to the program; on POSIX this decoding maps
# every byte sequence to a str that names the same file again.
_ENCODING = "utf-8"
_ERRORS = "surrogateescape"

_PREFIX_LENGTH = _reduvav.PREFIX_LENGTH  # the program keeps this much of a prefix line

# A number of Coefficients.csv and Fit.csv: shortest round-trip form, or the words.
_SHORTEST_NUMBER = re.compile(r"-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
_SHORTEST_WORDS = {"nan": math.nan, "-nan": math.nan, "NaN": math.nan, "inf": math.inf, "-inf": -math.inf}
_INTEGER = re.compile(r"\d+")

# The model columns of a result file by its resolution.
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
        why = _shape_problem(tables)
        if why is None:
            # A field that is no number is damage, refused; a table of another run is left out.
            typed = [_typed_rows(paths[0], tables[0][1:], {1}, 3), _typed_rows(paths[1], tables[1][1:], {1, 2}, 3)]
            why = _not_of_this_run(tables, names, coefficient_fields)
    if why is not None:
        warnings.warn(f"{paths[0]} and {paths[1]} are not of the run that wrote Statistics.csv ({why}): "
                      "they are left out", ReduvavWarning, stacklevel=3)
        return None, None
    coef_header, fit_header = tables[0][0], tables[1][0]
    coefficients = pd.DataFrame(typed[0], columns=coef_header)
    coefficients["component"] = coefficients["component"].astype("int64")
    for c in coef_header[3:]:
        coefficients[c] = coefficients[c].astype("float64")
    fit = pd.DataFrame(typed[1], columns=fit_header)
    for c in fit_header[1:3]:
        fit[c] = fit[c].astype("int64")
    for c in fit_header[3:]:
        fit[c] = fit[c].astype("float64")
    return coefficients, fit


class _Row(list):
    """The fields of a CSV record and the line it begins on."""

    def __init__(self, fields, line):
        super().__init__(fields)
        self.line = line


def _csv_rows(path, lines=None):
    """The records of a CSV file, each with its line; a quoted field may span lines."""
    if lines is None:
        lines = read_lines(path)
    text = [line.decode(_ENCODING, _ERRORS) + "\n" for line in lines]
    reader = csv.reader(text)
    rows, start = [], 1
    try:
        for fields in reader:
            rows.append(_Row(fields, start))
            start = reader.line_num + 1
    except csv.Error as e:
        raise ValueError(f"{path}: line {start}: {e}") from None
    return rows


def _typed_rows(path, rows, integers, first_number):
    """The rows with their integer fields (by index) and numbers from `first_number` on
    as values; a field that is neither is refused with its line."""
    typed = []
    for row in rows:
        values = list(row)
        for c in range(1, len(row)):
            text = row[c]
            if c in integers:
                if not _INTEGER.fullmatch(text):
                    raise ValueError(f"{path}: line {row.line}: {text!r} is not a whole number")
                values[c] = int(text)
            elif c >= first_number:
                values[c] = _shortest(text, f"{path}: line {row.line}")
        typed.append(values)
    return typed


def _shortest(text, where):
    if text in _SHORTEST_WORDS:
        return _SHORTEST_WORDS[text]
    if not _SHORTEST_NUMBER.fullmatch(text):
        raise ValueError(f"{where}: {text!r} is not a number")
    return float(text)


def _shape_problem(tables):
    """Why the refined tables are not of this program's layout, or None when they are."""
    coef, fit = tables
    if not coef or coef[0] != _COEFFICIENTS_HEADER or not fit or fit[0] != _FIT_HEADER:
        return "their header lines differ"
    if any(len(r) != len(_COEFFICIENTS_HEADER) for r in coef[1:]) or \
            any(len(r) != len(_FIT_HEADER) for r in fit[1:]):
        return "a line has the wrong number of fields"
    return None


def _not_of_this_run(tables, names, coefficient_fields):
    """Why the refined tables (of the program's layout, every number sound) are not this
    run's, or None when they are."""
    coef, fit = tables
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
        written = [_e14(_shortest(v, "")) for v in values]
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
    lines = read_lines(path, whole=False)  # the program reads its input without a last line end
    if len(lines) < 2:
        raise ValueError(f"{path}: line 2 (the output prefix) is missing")
    line = lines[1].split(b"\r", 1)[0][:_PREFIX_LENGTH].rstrip(b" ")
    return line.decode(_ENCODING, _ERRORS)


def _read_statistics(pd, path):
    """Statistics.csv by the program's reader of it; a damaged table is refused with its line."""
    intake, header, names, values, fault = _reduvav.read_statistics(os.fsencode(path))
    check_intake(path, intake)
    if fault is not None:
        line, reason = fault
        raise ValueError(f"{path}: line {line}: {reason}" if line else f"{path}: {reason}")
    header = [column.decode(_ENCODING, _ERRORS) for column in header]
    frame = pd.DataFrame(values, columns=header[1:], dtype="float64")
    frame.insert(0, header[0], pd.Series([n.decode(_ENCODING, _ERRORS) for n in names], dtype="object"))
    return frame


def read_result_file(path):
    """The rows of one Res_ file as a DataFrame (see read_run)."""
    import pandas as pd

    return _read_result(pd, path)[0]


def _read_result(pd, path):
    """The rows of a Res_ file by the program's reader of it (the dates checked against the
    calendar walk over whole years), and the fields of its coefficient lines, stripped, in order."""
    intake, resolution, coefficient_lines, dates, numbers, fault = _reduvav.read_result_file(os.fsencode(path))
    check_intake(path, intake)
    if fault is not None:
        line, reason = fault
        raise ValueError(f"{path}: line {line}: {reason}" if line else f"{path}: {reason}")
    coefficients = [field.strip() for line in coefficient_lines
                    for field in line.decode(_ENCODING, _ERRORS).split(",")]
    value, main, seasonal, trend, residue = numbers
    by_name = {"value": value, "main": main, "seasonal": seasonal, "trend": trend, "residue": residue}
    model = _MODEL_COLUMNS[resolution]
    frame = pd.DataFrame({c: pd.Series(by_name[c], dtype="float64") for c in ["value"] + model + ["residue"]})
    year, month, day = dates
    if resolution == "annual":
        frame.insert(0, "year", pd.Series(year, dtype="int64"))
    else:
        frame.insert(0, "date", calendar_dates(year, month, day if resolution == "daily" else None))
    return frame, coefficients

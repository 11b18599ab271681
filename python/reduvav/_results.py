"""Reads what a batch run wrote (Statistics.csv and the Res_ files) into pandas DataFrames."""

import os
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
        tables = [_refined_table(paths[0], True), _refined_table(paths[1], False)]
        if not all(header_ok for header_ok, _, _, _ in tables):
            why = "their header lines differ"
        elif any(shape is not None for _, _, shape, _ in tables):
            why = "a line has the wrong number of fields"
        else:
            # A field that is no number is damage, refused; a table of another run is left out.
            for path, (_, _, _, form) in zip(paths, tables):
                if form is not None:
                    raise ValueError(f"{path}: line {form[0]}: {form[1]}")
            why = _not_of_this_run(tables[0][1], tables[1][1], names, coefficient_fields)
    if why is not None:
        warnings.warn(f"{paths[0]} and {paths[1]} are not of the run that wrote Statistics.csv ({why}): "
                      "they are left out", ReduvavWarning, stacklevel=3)
        return None, None
    coefficients = pd.DataFrame(_typed(tables[0][1], {1}, 3), columns=_COEFFICIENTS_HEADER)
    coefficients["component"] = coefficients["component"].astype("int64")
    for c in _COEFFICIENTS_HEADER[3:]:
        coefficients[c] = coefficients[c].astype("float64")
    fit = pd.DataFrame(_typed(tables[1][1], {1, 2}, 3), columns=_FIT_HEADER)
    for c in _FIT_HEADER[1:3]:
        fit[c] = fit[c].astype("int64")
    for c in _FIT_HEADER[3:]:
        fit[c] = fit[c].astype("float64")
    return coefficients, fit


def _refined_table(path, coefficients):
    """A refined table by the program's reader of it: (header as expected, rows of text
    fields, the first row of another shape, the first field not of its form)."""
    intake, header_ok, rows, shape, form, broken = _reduvav.read_refined_table(os.fsencode(path), coefficients)
    check_intake(path, intake)
    if broken is not None:
        raise ValueError(f"{path}: line {broken[0]}: {broken[1]}")
    rows = [[field.decode(_ENCODING, _ERRORS) for field in row] for row in rows]
    return header_ok, rows, shape, form


def _typed(rows, integers, first_number):
    """The rows with their integer fields (by index) and numbers from `first_number` on as
    values; the reader has checked their forms."""
    return [[int(text) if c in integers else float(text) if c >= first_number else text
             for c, text in enumerate(row)] for row in rows]


def _not_of_this_run(coef, fit, names, coefficient_fields):
    """Why the refined tables' rows (of the program's layout, every number sound) are not
    this run's, or None when they are."""
    if [r[0] for r in fit] != names:
        return "Fit.csv names other series"
    groups = []  # (name, values of its coefficients in result file order), in table order
    for r in coef:
        if not groups or groups[-1][0] != r[0]:
            groups.append((r[0], []))
        if r[2] != _reduvav.COEFFICIENT_NAMES["half_life"]:
            groups[-1][1].append(r[3])
    if [g[0] for g in groups] != names:
        return "Coefficients.csv names other series"
    last = {name: values for name, values in groups}  # of a name listed twice, the result file holds the last
    for name, values in last.items():
        written = [_reduvav.e14_text(float(v)) for v in values]
        if written != coefficient_fields[name]:
            return f"the coefficients of {name} differ from its Res_ file"
    return None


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

"""Reads what a batch run wrote (Statistics.csv, the Res_ files, Coefficients.csv and Fit.csv) into pandas
DataFrames."""

import collections
import os
import warnings
from typing import Any

from . import _reduvav
from ._calendar import calendar_dates
from ._names import renamed, snake_name
from ._runfile import check_intake
from ._warnings import StaleTablesWarning

# Names and prefixes are bytes to the program; on POSIX this decoding maps
# every byte sequence to a str that names the same file again.
_ENCODING = "utf-8"
_ERRORS = "surrogateescape"

# The model columns of a result file by its resolution.
_MODEL_COLUMNS = {
    "daily": ["main", "seasonal", "trend"],
    "monthly": ["main", "seasonal", "trend"],
    "annual": ["trend"],
}


class ResultFile(collections.namedtuple("ResultFile", "rows coefficients")):
    """One Res_ file: rows, a DataFrame with a DatetimeIndex "date" (annual: 1 January of
    each year, standing for the year; NaT for 29 February of 1900 or 2100, which the
    program's calendar has) and the columns value, main, seasonal, trend, residue
    ("annual": value, trend, residue), NaN where a row has no value; coefficients, its
    coefficient lines as a DataFrame of one row per component (index "component", from 1),
    columns named as in Fit.coefficients where the model's shape is known, else numbered
    from 1. Numbers are the exact decimals of the file, as float64."""

    __slots__ = ()


def read_run(directory: "os.PathLike | str" = ".") -> dict:
    """The results of a batch run in `directory`, as the program wrote them.

    Returns a dict with
    "statistics": the rows of Statistics.csv as a DataFrame indexed by
    "file", columns by snake_case name (reduvav.STATISTICS_COLUMNS maps them
    to the file's header);
    "results": every name of the statistics table mapped to the rows of its
    Res_ file (see ResultFile.rows);
    "result_coefficients": every name mapped to the coefficient lines of its
    Res_ file (see ResultFile.coefficients);
    "coefficients" and "fit": after a run with --refine, the rows of
    Coefficients.csv and Fit.csv as DataFrames (columns by snake_case name:
    reduvav.COEFFICIENTS_COLUMNS, reduvav.FIT_COLUMNS), None when the run
    wrote no such tables;
    "uncertainty": after a run with --refine, the rows of Uncertainty.csv
    (reduvav.UNCERTAINTY_COLUMNS; the statistic by snake_case name), the
    standard error and 95 % interval of every statistic of every series;
    None without it, and None with a StaleTablesWarning when the table is
    not of this run (its statistics are not those of Statistics.csv).
    Numbers are the exact decimals of the files, as float64; empty fields are
    NaN. The files are looked up under the output prefix of config.dat, read
    by the program's reader of it.

    A later run without --refine leaves the tables of the earlier one in
    place: they are taken as this run's only when they describe its results,
    that is when Fit.csv has a row for every series of Statistics.csv, in its
    order, Coefficients.csv the rows of the same series, and every
    coefficient there, written as the result file writes it, is the one in
    the series' Res_ file. Otherwise they are None and a StaleTablesWarning (a
    ReduvavWarning) says
    that they were left out.
    """
    import pandas as pd  # only the readers need it

    directory = os.fspath(directory)
    prefix, shape = _run_config(directory)
    statistics = _read_statistics(pd, os.path.join(directory, prefix + _reduvav.STATISTICS_FILE))
    names = list(statistics.index)
    results, coefficients, coefficient_fields = {}, {}, {}
    for name in names:
        if name not in results:
            (results[name], coefficients[name]), coefficient_fields[name] = _read_result(
                pd, os.path.join(directory, prefix + _reduvav.RESULT_PREFIX + name), shape)
    run = {"statistics": statistics, "results": results, "result_coefficients": coefficients}
    run["coefficients"], run["fit"] = _refined_tables(pd, os.path.join(directory, prefix), names,
                                                      coefficient_fields)
    run["uncertainty"] = _uncertainty_table(pd, os.path.join(directory, prefix + _reduvav.UNCERTAINTY_FILE),
                                            statistics)
    return run


def _uncertainty_table(pd, path, statistics):
    """Uncertainty.csv as a DataFrame when it is of this run: its rows are those of the series
    of Statistics.csv, in its order, and each value is the statistic there as Statistics.csv
    writes it. None when there is no such file, or with a StaleTablesWarning when it is of
    another run."""
    if not os.path.exists(path):
        return None
    intake, header_ok, rows, shape, form, broken = _reduvav.read_uncertainty_table(os.fsencode(path))
    check_intake(path, intake)
    for fault in (broken, form):
        if fault is not None:
            raise ValueError(f"{path}: line {fault[0]}: {fault[1]}")
    rows = [[field.decode(_ENCODING, _ERRORS) for field in row] for row in rows]
    why = None
    if not header_ok:
        why = "its header line differs"
    elif shape is not None:
        why = "a line has the wrong number of fields"
    else:
        expected = [(name, column, _reduvav.e14_text(float(value)))
                    for name, row in zip(statistics.index, statistics.itertuples(index=False))
                    for column, value in zip(statistics.columns, row)]
        found = [(r[0], snake_name(r[1]), _reduvav.e14_text(float(r[2]))) for r in rows]
        if found != expected:
            why = "its statistics differ from Statistics.csv"
    if why is not None:
        warnings.warn(f"{path} is not of the run that wrote Statistics.csv ({why}): it is left out",
                      StaleTablesWarning, stacklevel=3)
        return None
    names = renamed(_reduvav.UNCERTAINTY_HEADER.split(","))
    table = pd.DataFrame(rows, columns=names, dtype="object")
    table[names[1]] = [snake_name(s) for s in table[names[1]]]
    for c in names[2:6]:  # shortest round-trip numbers, exact as read; the reader has checked them
        table[c] = [float(v) for v in table[c]]
    return table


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
                      "they are left out", StaleTablesWarning, stacklevel=3)
        return None, None
    names = renamed(_COEFFICIENTS_HEADER)
    coefficients = pd.DataFrame(_typed(tables[0][1], {1}, 3), columns=names)
    coefficients[names[1]] = coefficients[names[1]].astype("int64")
    for c in names[3:]:
        coefficients[c] = coefficients[c].astype("float64")
    names = renamed(_FIT_HEADER)
    fit = pd.DataFrame(_typed(tables[1][1], {1, 2}, 3), columns=names)
    for c in names[1:3]:
        fit[c] = fit[c].astype("int64")
    for c in names[3:]:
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


def _run_config(directory):
    """The output prefix and the model's shape (or None) of config.dat, by the program's reader."""
    path = os.path.join(directory, _reduvav.CONFIG_FILE)
    intake, prefix, too_long, shape = _reduvav.read_run_config(os.fsencode(path))
    check_intake(path, intake, whole=False)  # the program reads its input without a last line end
    if prefix is None:
        raise ValueError(f"{path}: line 2 (the output prefix) is missing")
    if too_long:
        raise ValueError(f"{path}: line 2: the output prefix is longer than {_reduvav.PREFIX_LENGTH} characters, "
                         "which stops a run before it writes anything")
    return prefix.decode(_ENCODING, _ERRORS), shape


def _read_statistics(pd, path):
    """Statistics.csv by the program's reader of it; a damaged table is refused with its line."""
    intake, header, names, values, fault = _reduvav.read_statistics(os.fsencode(path))
    check_intake(path, intake)
    if fault is not None:
        line, reason = fault
        raise ValueError(f"{path}: line {line}: {reason}" if line else f"{path}: {reason}")
    header = renamed(column.decode(_ENCODING, _ERRORS) for column in header)
    index = pd.Index([n.decode(_ENCODING, _ERRORS) for n in names], dtype="object", name=header[0])
    return pd.DataFrame(values, columns=header[1:], index=index, dtype="float64")


def read_result_file(path: "os.PathLike | str", model: Any = None) -> ResultFile:
    """One Res_ file as a ResultFile (rows, coefficients). model: the reduvav.Model of the
    run, which names the coefficient columns (a0 .., amplitude, cos_J_K, sin_J_K); without
    it they are numbered from 1."""
    import pandas as pd

    shape = None
    if model is not None:
        shape = (model.components, model.power, len(model.periods), model.harmonics)
    return _read_result(pd, os.fspath(path), shape)[0]


def _coefficient_columns(shape, resolution, count):
    """The names of a coefficient line's fields for the model's shape, or 1.. when unknown."""
    if shape is not None:
        _, power, harmonic_components, harmonics = shape
        if resolution == "annual":
            harmonic_components = 0
        names = _reduvav.COEFFICIENT_NAMES
        columns = [f"{names['exponent']}{p}" for p in range(power + 1)] + [names["amplitude"]]
        for j in range(1, harmonic_components + 1):
            for k in range(1, harmonics + 1):
                columns += [f"{names['cosine']}{j}_{k}", f"{names['sine']}{j}_{k}"]
        if len(columns) == count:
            return columns
    return list(range(1, count + 1))


def _e14_value(text):
    """The number of an E14.6 field, also of the form 0.123457+100 that a three-digit exponent takes."""
    if len(text) > 4 and text[-4] in "+-" and text[-5].isdigit():
        text = text[:-4] + "E" + text[-4:]
    return float(text)


def _read_result(pd, path, shape):
    """A Res_ file by the program's reader of it (the dates checked against the calendar
    walk over whole years) as a ResultFile, and the fields of its coefficient lines,
    stripped, in order."""
    intake, resolution, coefficient_lines, dates, numbers, fault = _reduvav.read_result_file(os.fsencode(path))
    check_intake(path, intake)
    if fault is not None:
        line, reason = fault
        raise ValueError(f"{path}: line {line}: {reason}" if line else f"{path}: {reason}")
    lines = [[field.strip() for field in line.decode(_ENCODING, _ERRORS).split(",")] for line in coefficient_lines]
    fields = [field for line in lines for field in line]
    try:
        values = [[_e14_value(field) for field in line] for line in lines]
    except ValueError as e:
        raise ValueError(f"{path}: a coefficient line holds what is no number ({e})") from None
    count = max((len(line) for line in values), default=0)
    coefficients = pd.DataFrame(values, columns=_coefficient_columns(shape, resolution, count) if values else None,
                                index=pd.RangeIndex(1, len(values) + 1, name="component"), dtype="float64")
    value, main, seasonal, trend, residue = numbers
    by_name = {"value": value, "main": main, "seasonal": seasonal, "trend": trend, "residue": residue}
    model = _MODEL_COLUMNS[resolution]
    year, month, day = dates
    if resolution == "annual":
        stamps = calendar_dates(year, [1] * len(year))
    else:
        stamps = calendar_dates(year, month, day if resolution == "daily" else None)
    index = pd.DatetimeIndex(stamps, name="date")
    rows = pd.DataFrame({c: pd.Series(by_name[c], dtype="float64", index=index) for c in ["value"] + model + ["residue"]},
                        index=index)
    return ResultFile(rows, coefficients), fields

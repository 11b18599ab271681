"""reduvav.fit on input it cannot fit: clear ValueErrors, the program's reasons for series it skips;
reduvav.read_result_file on what is no result file."""

import math
import os

import numpy as np
import pandas as pd
import pytest

import reduvav
from conftest import within_seconds

MODEL = dict(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=1)


def monthly(n, start="2001-01-01", values=None):
    index = pd.date_range(start, periods=n, freq="MS")
    return pd.Series(np.linspace(10, 5, n) if values is None else values, index=index)


def with_value(series, position, value):
    series = series.copy()
    series.iloc[position] = value
    return series


def with_dates(series, dates):
    return pd.Series(series.to_numpy(), index=pd.DatetimeIndex(dates))


MONTHS = list(pd.date_range("2001-01-01", periods=12, freq="MS"))
DAYS = pd.date_range("2001-01-01", periods=11, freq="D")


@pytest.mark.parametrize("series,kwargs,message", [
    (pd.Series([], dtype="float64", index=pd.DatetimeIndex([])), {}, "the series is empty"),
    (pd.Series(np.nan, index=MONTHS), {}, "the series has no values: all 12 are NaN"),
    (with_value(monthly(24), 0, np.inf), {}, "the series has an infinite value at 2001-01-01"),
    (with_value(monthly(24), 5, -np.inf), {}, "the series has an infinite value at 2001-06-01"),
    (with_value(monthly(24), 3, 1e39), {}, "the value 1e+39 at 2001-04-01 does not fit single precision"),
    (with_dates(monthly(12), MONTHS[:4] + [MONTHS[5], MONTHS[4]] + MONTHS[6:]), {},
     "the dates are not in ascending order: 2001-05-01 follows 2001-06-01"),
    (with_dates(monthly(12), MONTHS[:6] + [MONTHS[6] + pd.Timedelta(days=3)] + MONTHS[7:11] + [MONTHS[10]]),
     {"resolution": "monthly"}, "two values for the same month: 2001-11-01 and 2001-11-01"),
    (with_dates(monthly(12), MONTHS[:11] + [MONTHS[10] + pd.Timedelta(days=9)]), {"resolution": "monthly"},
     "two values for the same month: 2001-11-01 and 2001-11-10"),
    (pd.Series(np.ones(12), index=DAYS.insert(3, DAYS[2])), {}, "two values for the same day: 2001-01-03 and 2001-01-03"),
    (monthly(24), {"resolution": "weekly"}, "resolution must be one of daily, monthly, annual, not 'weekly'"),
    (monthly(24), {"period": 2001}, "period must be (first year, last year), not 2001"),
    (monthly(24), {"period": (2002, 2001)}, "the period 2002-2001 ends before it begins"),
    (monthly(24), {"period": (2001, 2**40)}, "the year 1099511627776 of period is beyond the calendar"),
    ((pd.date_range("2001-01-01", periods=3, freq="MS"), [1.0, 2.0]), {}, "3 dates but 2 values"),
    ((["2001-01-01", "not a date"], [1.0, 2.0]), {}, "the dates cannot be read as dates"),
], ids=["empty", "all-nan", "infinite", "minus-infinite", "beyond-single-precision", "unsorted", "duplicate-month",
        "two-days-of-a-month", "duplicate-day", "bad-resolution", "period-not-a-pair", "period-reversed",
        "period-beyond-32-bits", "dates-and-values-differ", "not-dates"])
def test_bad_input_is_refused_clearly(series, kwargs, message):
    with pytest.raises(ValueError) as raised:
        reduvav.fit(series, reduvav.Model(**MODEL), **kwargs)
    assert message in str(raised.value)


@pytest.mark.parametrize("series,kwargs,message", [
    (pd.Series(np.ones(12)), {}, "the series needs a DatetimeIndex"),
    (monthly(24).to_frame(), {}, "give one column of the DataFrame (a Series), not the whole frame"),
    (np.ones(24), {}, "not ndarray: a bare array has no dates"),
    (3.0, {}, "series must be a pandas Series with a DatetimeIndex or a pair (dates, values), not float"),
    (monthly(24, values=np.ones(24) + 1j), {}, "the values must be real numbers, not complex numbers"),
    (monthly(24, values=np.ones(24, dtype=bool)), {}, "the values must be real numbers, not booleans"),
    (monthly(24, values=["1.5"] * 24), {}, "the values must be real numbers, not str ('1.5')"),
    (monthly(24, values=[True] + [1.0] * 23), {}, "the values must be real numbers, not bool (True)"),
    (monthly(24, values=pd.array([True] * 24, dtype="boolean")), {}, "the values must be real numbers"),
    ((MONTHS, np.array(["1"] * 12)), {}, "the values must be real numbers, not strings"),
    (monthly(24), {"resolution": 12}, "resolution must be a str (daily, monthly or annual), not int"),
    (monthly(24), {"refine": "yes"}, "refine must be True or False, not 'yes'"),
    (monthly(24), {"period": (2001.0, 2002)}, "the years of period must be whole numbers (int), not 2001.0"),
    (monthly(24), {"threads": 2.5}, "threads must be a whole number (int), not 2.5"),
], ids=["no-datetime-index", "data-frame", "bare-array", "a-number", "complex", "booleans", "numeric-strings",
        "a-boolean-among-numbers", "nullable-booleans", "string-array", "resolution-int", "refine-str",
        "period-float", "threads-float"])
def test_a_wrong_type_raises_type_error_with_what_is_expected(series, kwargs, message):
    with pytest.raises(TypeError) as raised:
        reduvav.fit(series, reduvav.Model(**MODEL), **kwargs)
    assert message in str(raised.value)


def test_nan_values_are_missing_points_left_out_and_counted():
    full = monthly(36)
    gappy = with_value(with_value(full, 5, np.nan), 20, np.nan)
    left_out = full.drop(full.index[[5, 20]])
    model = reduvav.Model(**MODEL)
    result = reduvav.fit(gappy, model)
    assert result.missing == 2 and result.points == 34
    assert result.result_text == reduvav.fit(left_out, model).result_text
    assert math.isnan(result.rows["value"].iloc[5]) and math.isnan(result.rows["residue"].iloc[20])
    # pandas' own missing value of a nullable column is the same.
    nullable = pd.Series(pd.array(list(gappy), dtype="Float64"), index=gappy.index)
    nullable[5] = pd.NA
    assert reduvav.fit(nullable, model).result_text == result.result_text
    assert reduvav.fit(gappy, model).missing == 2 and reduvav.fit(full, model).missing == 0


@pytest.mark.parametrize("series,kwargs,model,message", [
    (monthly(6), {}, MODEL, "Too few valid points in the series"),
    (monthly(30), {"period": (2003, 2004)}, MODEL, "Too few valid points in the series"),
    (pd.Series(np.ones(3001), index=pd.date_range("2001-01-01", periods=3001, freq="D")), {}, MODEL,
     "Too many valid points in the series"),
    (pd.Series(np.ones(20), index=pd.date_range("2001-01-01", periods=10, freq="D").append(
        pd.date_range("2009-01-01", periods=10, freq="D"))), {}, MODEL, "Too long period in the series"),
    (monthly(24), {}, dict(ranges=[(0.1, 0.1)]), "No valid fit for the series"),
], ids=["too-few", "too-few-in-period", "too-many", "too-long", "no-valid-fit"])
def test_a_series_the_program_skips_gives_its_reason(series, kwargs, model, message):
    with pytest.raises(ValueError) as raised:
        reduvav.fit(series, reduvav.Model(**model), **kwargs)
    assert str(raised.value) == message


def test_the_reason_names_a_named_series():
    with pytest.raises(ValueError, match="^Too few valid points in north$"):
        reduvav.fit(monthly(6).rename("north"), reduvav.Model(**MODEL))


@pytest.mark.parametrize("resolution,date", [
    ("monthly", (1991, 13, 1)), ("monthly", (1991, 0, 1)), ("monthly", (1991, -3, 1)),
    ("daily", (2001, 2, 30)), ("daily", (2001, 1, 32)), ("daily", (2001, 2, 29)), ("daily", (2001, 4, 0)),
])
def test_dates_as_numbers_outside_the_calendar_are_refused(resolution, date):
    year, month, day = date
    n = 10
    years = np.array([year] * n)
    months = np.array([month] + [1] * (n - 1))
    days = np.array([day] + list(range(1, n)))
    model = reduvav.Model(**MODEL)._settings
    with pytest.raises(ValueError, match="point 1: .* is no date of the program's calendar"):
        reduvav._reduvav.fit(model, resolution, year, year, years, months, days, np.ones(n), "x", 1, False)
    # 29 February of every fourth year is a day of that calendar, 1900 too.
    ok = reduvav._reduvav.fit(model, "daily", 1900, 1900, np.array([1900] * n), np.array([2] * n),
                              np.array([29] + list(range(1, n))), np.ones(n), "x", 1, False)
    assert ok["day"][59] == 29


@pytest.mark.parametrize("threads,message", [
    (0, "threads must be from 1 to 1024, not 0"),
    (-2, "threads must be from 1 to 1024, not -2"),
    (1025, "threads must be from 1 to 1024, not 1025"),
    (10**6, "threads must be from 1 to 1024, not 1000000"),
], ids=["zero", "negative", "above-the-limit", "a-million"])
def test_a_thread_count_outside_the_command_lines_bounds_is_refused(threads, message, tmp_path):
    with pytest.raises(ValueError) as raised:
        reduvav.fit(monthly(24), reduvav.Model(**MODEL), threads=threads)
    assert str(raised.value) == message
    # Refused before the directory is looked at, which it names.
    with pytest.raises(ValueError) as raised:
        reduvav.run(tmp_path / "missing", threads=threads)
    assert str(raised.value) == message


def test_the_bounds_themselves_are_taken():
    series, model = monthly(24), reduvav.Model(**MODEL)
    assert reduvav.fit(series, model, threads=1024).result_text == reduvav.fit(series, model, threads=1).result_text


@pytest.mark.parametrize("make,message", [
    (os.mkfifo, "not a regular file"),
    (lambda path: os.symlink("/dev/zero", path), "not a regular file"),
    (os.mkdir, "not a regular file"),
    (lambda path: None, "cannot be read: No such file or directory"),
    (lambda path: open(path, "wb").close(), "not a result file"),
], ids=["fifo", "dev-zero", "folder", "missing", "empty"])
def test_what_is_no_result_file_is_refused_by_name(tmp_path, make, message):
    path = tmp_path / "Res_x.dat"
    make(path)
    with pytest.raises((ValueError, OSError)) as raised, within_seconds(20):
        reduvav.read_result_file(path)
    assert str(raised.value).startswith(f"{path}: ") and message in str(raised.value)

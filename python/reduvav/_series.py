"""Turns a pandas Series, or dates and values, into the checked items of a series file."""

import numbers

import numpy as np

RESOLUTIONS = ("daily", "monthly", "annual")


class SeriesItems:
    """The lines of a series file as arrays: year, month, day and value of every point."""

    def __init__(self, years, months, days, values, resolution, period, missing=0):
        self.years, self.months, self.days, self.values = years, months, days, values
        self.resolution = resolution
        self.period = period
        self.missing = missing  # NaN values left out


def series_items(series, resolution=None, period=None, single_precision=True):
    """The checked items of a series (see reduvav.fit); NaN values are left out and counted."""
    dates, values = _dates_and_values(series)
    if len(values) != len(dates):
        raise ValueError(f"{len(dates)} dates but {len(values)} values")
    if len(dates) == 0:
        raise ValueError("the series is empty")
    dates = dates.tz_localize(None) if dates.tz is not None else dates
    if dates.hasnans:
        raise ValueError(f"the series has a missing date (NaT) at position {int(np.flatnonzero(dates.isna())[0])}")

    values = _real_values(values)
    if values.ndim != 1:
        raise ValueError("the values must be one-dimensional")
    infinite = np.isinf(values)
    if infinite.any():
        raise ValueError(f"the series has an infinite value at {_day(dates[infinite.argmax()])}")
    # NaN is pandas' missing value: such a point is left out, as a gap in a series file.
    present = ~np.isnan(values)
    missing = int(len(values) - present.sum())
    if missing:
        dates, values = dates[present], values[present]
        if len(values) == 0:
            raise ValueError(f"the series has no values: all {missing} are NaN")
    # A series value is single precision (but for the refined fit); beyond its range it would not be finite.
    with np.errstate(over="ignore"):
        big = ~np.isfinite(values.astype("float32")) if single_precision else np.zeros(len(values), dtype=bool)
    if big.any():
        raise ValueError(f"the value {values[big.argmax()]!r} at {_day(dates[big.argmax()])} "
                         "does not fit single precision")

    years = dates.year.to_numpy(dtype="int64")
    months = dates.month.to_numpy(dtype="int64")
    days = dates.day.to_numpy(dtype="int64")
    if resolution is None:
        resolution = _inferred_resolution(years, months)
    elif resolution not in RESOLUTIONS:
        raise ValueError(f"resolution must be one of {', '.join(RESOLUTIONS)}, not {resolution!r}")

    # The date of a point at the resolution, as one number that orders like the calendar.
    keys = {"daily": years * 10000 + months * 100 + days,
            "monthly": years * 100 + months,
            "annual": years}[resolution]
    steps = np.diff(keys)
    if (steps < 0).any():
        n = int(np.flatnonzero(steps < 0)[0])
        raise ValueError(f"the dates are not in ascending order: {_day(dates[n + 1])} follows {_day(dates[n])}")
    if (steps == 0).any():
        n = int(np.flatnonzero(steps == 0)[0])
        raise ValueError(f"two values for the same {_unit(resolution)}: {_day(dates[n])} and {_day(dates[n + 1])}")

    if period is None:
        period = (int(years[0]), int(years[-1]))
    else:
        if isinstance(period, (str, bytes)) or not hasattr(period, "__len__") or len(period) != 2:
            raise ValueError(f"period must be (first year, last year), not {period!r}")
        period = (_year(period[0]), _year(period[1]))
        if period[0] > period[1]:
            raise ValueError(f"the period {period[0]}-{period[1]} ends before it begins")
    return SeriesItems(years, months, days, values, resolution, period, missing)


def to_datetime_index(dates, what):
    """Dates as a DatetimeIndex without a time zone; TypeError or ValueError for what is none."""
    import pandas as pd

    if isinstance(dates, (str, bytes)) or not hasattr(dates, "__len__"):
        raise TypeError(f"{what} must be a list of dates (a DatetimeIndex, say), not {dates!r}")
    try:
        index = dates if isinstance(dates, pd.DatetimeIndex) else pd.DatetimeIndex(
            dates if isinstance(dates, pd.Index) else np.asarray(dates))
    except (TypeError, ValueError) as e:
        raise ValueError(f"{what} cannot be read as dates: {e}") from None
    return index.tz_localize(None) if index.tz is not None else index


def _real_values(values):
    """The values as float64; TypeError for booleans, complex numbers, strings and other objects."""
    import pandas as pd

    if isinstance(values, (pd.Series, pd.Index)) and pd.api.types.is_extension_array_dtype(values.dtype):
        if pd.api.types.is_bool_dtype(values.dtype) or not pd.api.types.is_numeric_dtype(values.dtype):
            raise TypeError(f"the values must be real numbers, not of type {values.dtype}")
        return values.to_numpy(dtype="float64", na_value=np.nan)  # pandas' NA is missing, as NaN
    array = np.asarray(values)
    kind = array.dtype.kind
    if kind == "O":
        for v in array.ravel():
            if v is None or v is pd.NA:
                continue
            if isinstance(v, (bool, np.bool_)) or not isinstance(v, (int, float, np.integer, np.floating)):
                raise TypeError(f"the values must be real numbers, not {type(v).__name__} ({v!r})")
        return np.array([np.nan if v is None or v is pd.NA else float(v) for v in array.ravel()],
                        dtype="float64").reshape(array.shape)
    if kind not in "iuf":
        what = {"b": "booleans", "c": "complex numbers", "U": "strings", "S": "bytes", "M": "dates",
                "m": "durations"}.get(kind, f"of type {array.dtype}")
        raise TypeError(f"the values must be real numbers, not {what}")
    return array.astype("float64")


def _dates_and_values(series):
    import pandas as pd

    if isinstance(series, pd.Series):
        if not isinstance(series.index, pd.DatetimeIndex):
            raise TypeError("the series needs a DatetimeIndex (or give dates and values as a pair of arrays)")
        return series.index, series
    if isinstance(series, pd.DataFrame):
        raise TypeError("give one column of the DataFrame (a Series), not the whole frame")
    if isinstance(series, np.ndarray):
        raise TypeError("series must be a pandas Series with a DatetimeIndex or a pair (dates, values), "
                        "not ndarray: a bare array has no dates")
    if isinstance(series, (str, bytes)):
        raise TypeError("series must be a pandas Series with a DatetimeIndex or a pair (dates, values), "
                        f"not {type(series).__name__}")
    try:
        dates, values = series
    except (TypeError, ValueError):
        raise TypeError("series must be a pandas Series with a DatetimeIndex or a pair (dates, values), "
                        f"not {type(series).__name__}") from None
    return to_datetime_index(dates, "the dates"), values


def _inferred_resolution(years, months):
    # A month with two points is daily data, a year with two months monthly data.
    month_keys = years * 100 + months
    if len(np.unique(month_keys)) < len(month_keys):
        return "daily"
    if len(np.unique(years)) < len(years):
        return "monthly"
    return "annual"


def _year(y):
    if isinstance(y, (bool, np.bool_)) or not isinstance(y, numbers.Integral):
        raise TypeError(f"the years of period must be whole numbers (int), not {y!r}")
    if not -2**31 <= int(y) < 2**31:
        raise ValueError(f"the year {int(y)} of period is beyond the calendar")
    return int(y)


def _unit(resolution):
    return {"daily": "day", "monthly": "month", "annual": "year"}[resolution]


def _day(stamp):
    return stamp.strftime("%Y-%m-%d")

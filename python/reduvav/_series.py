"""Turns a pandas Series, or dates and values, into the checked items of a series file."""

import numpy as np

RESOLUTIONS = ("daily", "monthly", "annual")


class SeriesItems:
    """The lines of a series file as arrays: year, month, day and value of every point."""

    def __init__(self, years, months, days, values, resolution, period):
        self.years, self.months, self.days, self.values = years, months, days, values
        self.resolution = resolution
        self.period = period


def series_items(series, resolution=None, period=None, single_precision=True):
    dates, values = _dates_and_values(series)
    if len(dates) == 0:
        raise ValueError("the series is empty")
    if len(values) != len(dates):
        raise ValueError(f"{len(dates)} dates but {len(values)} values")
    dates = dates.tz_localize(None) if dates.tz is not None else dates
    if dates.hasnans:
        raise ValueError(f"the series has a missing date (NaT) at position {int(np.flatnonzero(dates.isna())[0])}")

    try:
        values = np.asarray(values, dtype="float64")
    except (TypeError, ValueError):
        raise ValueError("the values are not numbers") from None
    if values.ndim != 1:
        raise ValueError("the values must be one-dimensional")
    bad = ~np.isfinite(values)
    if bad.any():
        raise ValueError(f"the series has a value that is not a number at {_day(dates[bad.argmax()])} "
                         "(NaN or infinite); leave a missing value out, a gap needs no marker")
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
        try:
            first, last = period
            period = (_year(first), _year(last))
        except (TypeError, ValueError):
            raise ValueError(f"period must be (first year, last year), not {period!r}") from None
        if period[0] > period[1]:
            raise ValueError(f"the period {period[0]}-{period[1]} ends before it begins")
    return SeriesItems(years, months, days, values, resolution, period)


def _dates_and_values(series):
    import pandas as pd

    if isinstance(series, pd.Series):
        if not isinstance(series.index, pd.DatetimeIndex):
            raise ValueError("the series needs a DatetimeIndex (or give dates and values as a pair of arrays)")
        return series.index, series.to_numpy()
    if isinstance(series, pd.DataFrame):
        raise ValueError("give one column of the DataFrame (a Series), not the whole frame")
    try:
        dates, values = series
    except (TypeError, ValueError):
        raise ValueError("series must be a pandas Series with a DatetimeIndex or a pair (dates, values)") from None
    try:
        dates = pd.DatetimeIndex(np.asarray(dates) if not isinstance(dates, pd.Index) else dates)
    except (TypeError, ValueError) as e:
        raise ValueError(f"the dates cannot be read as dates: {e}") from None
    return dates, values


def _inferred_resolution(years, months):
    # A month with two points is daily data, a year with two months monthly data.
    month_keys = years * 100 + months
    if len(np.unique(month_keys)) < len(month_keys):
        return "daily"
    if len(np.unique(years)) < len(years):
        return "monthly"
    return "annual"


def _year(y):
    if isinstance(y, (bool, np.bool_)) or int(y) != y:
        raise ValueError(y)
    return int(y)


def _unit(resolution):
    return {"daily": "day", "monthly": "month", "annual": "year"}[resolution]


def _day(stamp):
    return stamp.strftime("%Y-%m-%d")

"""Many stations of one table fitted at once, as a batch run fits the series of files.dat."""

from __future__ import annotations

import collections.abc
import warnings
from typing import TYPE_CHECKING, Any, Hashable, Iterator, Mapping, Optional, Sequence, Tuple

import numpy as np

from . import _reduvav
from ._fit import Fit, Model, _flag, _threads
from ._names import renamed
from ._series import RESOLUTIONS, _day, _inferred_resolution, _unit, _year
from ._warnings import category_of

if TYPE_CHECKING:
    import matplotlib.figure
    import pandas as pd

LONG_COLUMNS = ("station", "date", "value")


class BatchFit:
    """The fit of every station of a table, as a batch run over one series file per station.

    statistics: a DataFrame of the Statistics.csv rows, indexed by station (the column
    labels of a wide frame, the station values of a long one), in the table's order; only
    the stations fitted. results: station -> Fit, the same object reduvav.fit returns
    (built when first looked up). skipped: station -> the program's reason for leaving
    it out ("Too few valid points", "No valid fit found"). warnings: the texts of the
    warnings of all stations (each also issued as a ReduvavWarning). fit: with the refined
    fit the Fit.csv rows as a DataFrame indexed by station, otherwise None. resolution and
    period: those of the whole table, as config.dat has them for a run.
    """

    def __init__(self, statistics: "pd.DataFrame", results: Mapping[Hashable, Fit], skipped: dict,
                 warnings: list, resolution: str, period: Tuple[int, int],
                 fit: "Optional[pd.DataFrame]" = None) -> None:
        self.statistics = statistics
        self.results = results
        self.skipped = skipped
        self.warnings = warnings
        self.resolution = resolution
        self.period = period
        self.fit = fit

    def __repr__(self) -> str:
        return (f"<BatchFit: {len(self.results)} stations fitted, {len(self.skipped)} skipped, "
                f"{self.resolution} {self.period[0]}-{self.period[1]}, {len(self.warnings)} warnings>")

    def plot(self, kind: str = "statistics", **options: Any) -> "matplotlib.figure.Figure":
        """An overview of the stations with matplotlib (python3-matplotlib), returning the
        Figure. kind "statistics": a panel per statistics column with a bar per station
        (columns=[...] chooses them); kind "trends": a grid of small panels of the values
        and the main component of the first stations (limit=16). figsize: the size in
        inches. Raises ImportError naming the package where matplotlib is missing."""
        from ._plot import plot_batch

        return plot_batch(self, kind, **options)


class _Results(collections.abc.Mapping):
    """station -> Fit, each Fit made on first look-up (a table of a thousand stations is
    fitted in less time than making all their DataFrames would take)."""

    def __init__(self, raws: dict, missing: dict, resolution: str, model: Model, period: Tuple[int, int]) -> None:
        self._raws = raws
        self._missing = missing
        self._shared = (resolution, model, period)
        self._made: dict = {}

    def __getitem__(self, station: Hashable) -> Fit:
        made = self._made.get(station)
        if made is None:
            resolution, model, period = self._shared
            made = Fit(self._raws[station], resolution, station, model, period, self._missing[station])
            self._made[station] = made
        return made

    def __iter__(self) -> Iterator:
        return iter(self._raws)

    def __len__(self) -> int:
        return len(self._raws)

    def __repr__(self) -> str:
        return f"<{len(self)} fits: {', '.join(map(str, list(self)[:5]))}{', ...' if len(self) > 5 else ''}>"


def fit_frame(frame: "pd.DataFrame", model: Model, resolution: Optional[str] = None,
              period: Optional[Tuple[int, int]] = None, refine: bool = False,
              threads: Optional[int] = None) -> BatchFit:
    """Fits every station of a DataFrame as one batch run fits one series file per station.

    frame: wide, a DatetimeIndex and one column per station; or long, the columns
    "station", "date" and "value" (a row per point, in any order). A frame with a
    DatetimeIndex is taken as wide, any other as long. NaN values are missing points
    (the NaN that pad a wide frame's columns are not points); infinite ones raise
    ValueError. The points of a station are taken in the order of their dates.
    model: a reduvav.Model, the same for every station. resolution: "daily", "monthly" or "annual", by default from the dates of the whole
    table (as reduvav.fit decides it); period: (first year, last year), by default the
    years of the table's first and last point: one resolution and one period for all
    stations, as a run's config.dat gives them. refine and threads: as for reduvav.fit;
    threads are the threads in all (default: OMP_NUM_THREADS, else all), split between
    stations side by side and the passes of each as a batch run splits them. The
    interpreter's lock is let go while the stations are fitted; Ctrl-C stops the fit.

    Every number is the batch program's on the same series, to the bit; each result is
    the Fit that reduvav.fit gives for the station's column with the same resolution and
    period.
    Returns a BatchFit. Raises TypeError for a frame or values of the wrong kind and
    ValueError for input that cannot be fitted (naming the station); a station the
    program would skip is in BatchFit.skipped instead.
    """
    import pandas as pd

    if not isinstance(model, Model):
        raise TypeError("model must be a reduvav.Model")
    if isinstance(frame, pd.Series):
        raise TypeError("frame must be a pandas DataFrame; fit one Series with reduvav.fit")
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"frame must be a pandas DataFrame, not {type(frame).__name__}")
    refine = _flag(refine, "refine")
    threads = _threads(threads)
    if resolution is not None and not isinstance(resolution, str):
        raise TypeError(f"resolution must be a str (daily, monthly or annual), not {type(resolution).__name__}")

    stations, dates, values, codes, missing = (_wide if isinstance(frame.index, pd.DatetimeIndex) else _long)(frame)
    if resolution is None:
        resolution = _inferred_resolution(*_year_month(dates.unique()))
    elif resolution not in RESOLUTIONS:
        raise ValueError(f"resolution must be one of {', '.join(RESOLUTIONS)}, not {resolution!r}")

    # Points ordered by station, then by date; NaN are no points.
    kept = ~np.isnan(values)
    dates, values, codes = dates[kept], values[kept], codes[kept]
    order = np.lexsort((dates.asi8, codes))
    dates, values, codes = dates[order], values[order], codes[order]
    years, months = _year_month(dates)
    days = dates.day.to_numpy(dtype="int64")
    _check_values(stations, dates, values, codes, refine)
    _check_distinct(stations, dates, codes, resolution, years, months, days)
    period = _period(period, years)
    offsets = np.searchsorted(codes, np.arange(len(stations) + 1)).astype("int64")

    names = [str(s) for s in stations]
    raws = _reduvav.fit_stations(model._settings, resolution, period[0], period[1], names, offsets,
                                 years, months, days, values, threads, refine)
    return _batch(stations, raws, missing, model, resolution, period, refine)


def _wide(frame):
    """The stations, the date of every point, its value and its station's number, column by
    column, and the NaN of each station between its first and its last value (the NaN
    before and after them only pad the column)."""
    import pandas as pd

    stations = list(frame.columns)
    _check_labels(stations, "column")
    for label, dtype in frame.dtypes.items():
        if not _is_real(dtype):
            hint = ("; a long table has its dates in a column date, not in the index (reset_index())"
                    if {"station", "value"} <= set(frame.columns) else "")
            raise TypeError(f"column {label!r} holds {dtype}, not real numbers{hint}")
    index = frame.index.tz_localize(None) if frame.index.tz is not None else frame.index
    if index.hasnans:
        raise ValueError(f"the index has a missing date (NaT) at position {int(np.flatnonzero(index.isna())[0])}")
    table = frame.to_numpy(dtype="float64", na_value=np.nan)
    order = np.argsort(index.asi8, kind="stable")
    present = ~np.isnan(table[order])
    first = present.argmax(axis=0)
    last = len(index) - 1 - present[::-1].argmax(axis=0)
    inside = np.where(present.any(axis=0), last - first + 1 - present.sum(axis=0), 0)
    count = len(index)
    dates = pd.DatetimeIndex(np.tile(index.to_numpy(), len(stations)))
    codes = np.repeat(np.arange(len(stations)), count)
    return stations, dates, table.T.reshape(-1), codes, dict(zip(stations, inside.tolist()))


def _long(frame):
    """As _wide, from the rows of a long frame."""
    import pandas as pd

    missing = [c for c in LONG_COLUMNS if c not in frame.columns]
    if missing:
        raise ValueError("frame must be wide (a DatetimeIndex and a column per station) or long "
                         f"(the columns station, date and value); it has no DatetimeIndex and no "
                         f"column {', '.join(missing)}")
    if not _is_real(frame["value"].dtype):
        raise TypeError(f"the column value holds {frame['value'].dtype}, not real numbers")
    if frame["station"].isna().any():
        raise ValueError(f"row {int(np.flatnonzero(frame['station'].isna())[0])}: the station is missing")
    try:
        dates = pd.DatetimeIndex(pd.to_datetime(frame["date"]))
    except (TypeError, ValueError) as e:
        raise ValueError(f"the column date cannot be read as dates: {e}") from None
    dates = dates.tz_localize(None) if dates.tz is not None else dates
    if dates.hasnans:
        raise ValueError(f"row {int(np.flatnonzero(dates.isna())[0])}: the date is missing (NaT)")
    codes, uniques = pd.factorize(frame["station"], sort=False)
    stations = list(uniques)
    values = frame["value"].to_numpy(dtype="float64", na_value=np.nan)
    missing = np.bincount(codes[np.isnan(values)], minlength=len(stations))
    return stations, dates, values, codes.astype("int64"), dict(zip(stations, missing.tolist()))


def _is_real(dtype) -> bool:
    return dtype.kind in "iuf"  # also pandas' Int64 and Float64, whose NA is missing


def _check_labels(stations: Sequence, what: str) -> None:
    import pandas as pd

    dup = pd.Index(stations).duplicated()
    if dup.any():
        raise ValueError(f"two stations named {stations[int(np.flatnonzero(dup)[0])]!r} (the {what}s must differ)")


def _year_month(dates):
    return dates.year.to_numpy(dtype="int64"), dates.month.to_numpy(dtype="int64")


def _check_values(stations, dates, values, codes, refine: bool) -> None:
    bad = ~np.isfinite(values)
    if bad.any():
        k = int(bad.argmax())
        raise ValueError(f"station {stations[codes[k]]!r}: the value at {_day(dates[k])} is infinite")
    if not refine:
        with np.errstate(over="ignore"):
            big = ~np.isfinite(values.astype("float32"))
        if big.any():
            k = int(big.argmax())
            raise ValueError(f"station {stations[codes[k]]!r}: the value {values[k]!r} at {_day(dates[k])} "
                             "does not fit single precision")


def _check_distinct(stations, dates, codes, resolution: str, years, months, days) -> None:
    keys = {"daily": years * 10000 + months * 100 + days,
            "monthly": years * 100 + months,
            "annual": years}[resolution]
    same = (np.diff(keys) == 0) & (np.diff(codes) == 0)
    if same.any():
        k = int(np.flatnonzero(same)[0])
        raise ValueError(f"station {stations[codes[k]]!r}: two values for the same {_unit(resolution)}: "
                         f"{_day(dates[k])} and {_day(dates[k + 1])}")


def _period(period, years) -> Tuple[int, int]:
    if period is None:
        if len(years) == 0:
            raise ValueError("the frame holds no value")
        return int(years.min()), int(years.max())
    if isinstance(period, (str, bytes)) or not hasattr(period, "__len__") or len(period) != 2:
        raise ValueError(f"period must be (first year, last year), not {period!r}")
    first, last = _year(period[0]), _year(period[1])
    if first > last:
        raise ValueError(f"the period {first}-{last} ends before it begins")
    return first, last


def _batch(stations, raws, missing: dict, model: Model, resolution: str, period, refine: bool) -> BatchFit:
    import pandas as pd

    treated = {s: raw for s, raw in zip(stations, raws) if not isinstance(raw, str)}
    skipped = {s: raw for s, raw in zip(stations, raws) if isinstance(raw, str)}
    header = renamed(_reduvav.STATISTICS_HEADERS[resolution].split(",")[1:])
    index = pd.Index(list(treated), name="station", tupleize_cols=False)
    table = np.array([raw["statistics"] for raw in treated.values()]).reshape(len(treated), len(header))
    statistics = pd.DataFrame(table, index=index, columns=header)
    texts = [w.decode("utf-8", "surrogateescape") for raw in treated.values() for w in raw["warnings"]]
    for text in texts:
        warnings.warn(text, category_of(text), stacklevel=3)
    fit_table = None
    if refine:
        fit_header = renamed(_reduvav.FIT_HEADER.split(",")[1:])
        rows = [raw["fit_row"].decode("ascii").split(",")[1:] for raw in treated.values()]
        fit_table = pd.DataFrame(rows, index=index.copy(), columns=fit_header)
        # points and parameters are counts; the rest shortest round-trip numbers, exact as read.
        fit_table = fit_table.astype({c: ("int64" if k < 2 else "float64") for k, c in enumerate(fit_header)})
    results = _Results(treated, missing, resolution, model, period)
    return BatchFit(statistics, results, skipped, texts, resolution, period, fit_table)

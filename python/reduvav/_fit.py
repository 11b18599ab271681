"""The model settings, the fit of one series and a batch run, in terms of pandas and numpy."""

from __future__ import annotations

import collections
import math
import numbers
import os
import warnings
from typing import TYPE_CHECKING, Any, Optional, Sequence, Tuple

from . import _reduvav
from ._calendar import calendar_dates
from ._names import renamed, snake_name
from ._series import series_items, to_datetime_index
from ._warnings import category_of

if TYPE_CHECKING:
    import pandas as pd


class Model:
    """The model settings of config.dat from line 5 on: what is fitted to every series.

    ranges: the search range (low, high) of every exponent coefficient,
    component by component, a0 first (a0, a1 of component 1, then of
    component 2, ...); a single pair for a model of one coefficient.
    components: exponential components (1 to 5); power: power of the
    exponent polynomial (0 to 2); periods: the periods of the harmonic
    components in years (none for a model without seasons); harmonics:
    harmonics of each harmonic component. The program's checks apply: what
    would stop a run raises ValueError with its text, a range whose low end
    lies above its high end is refused with the coefficient named, and a
    value of the wrong type raises TypeError. Series at "annual"
    resolution take no harmonics, as in the program.

    >>> reduvav.Model((0.0, 0.2), periods=[1.0], harmonics=2)
    Model(components=1, power=0, ranges=[(0.0, 0.2)], periods=[1.0], harmonics=2)
    """

    def __init__(self, ranges: Sequence[Tuple[float, float]] | Tuple[float, float], components: int = 1,
                 power: int = 0, periods: Sequence[float] = (1.0,), harmonics: int = 2) -> None:
        components = _integer(components, "components")
        power = _integer(power, "power")
        harmonics = _integer(harmonics, "harmonics")
        ranges = _listed(ranges, "ranges", "pairs (low, high)")
        if len(ranges) == 2 and all(_is_number(v) for v in ranges):
            ranges = [tuple(ranges)]  # the one pair of a model with one coefficient
        ranges = [_pair(r, n, power) for n, r in enumerate(ranges)]
        periods = [_number(p, f"period {n}") for n, p in enumerate(_listed(periods, "periods", "numbers (years)"),
                                                                     start=1)]
        self._settings = _reduvav.ModelSettings(components, power, ranges, periods, harmonics)

    components = property(lambda self: self._settings.components, doc="Exponential components.")
    power = property(lambda self: self._settings.power, doc="Power of the exponent polynomial.")
    ranges = property(lambda self: list(self._settings.ranges), doc="Search range of each exponent coefficient.")
    periods = property(lambda self: list(self._settings.periods), doc="Periods of the harmonic components, years.")
    harmonics = property(lambda self: self._settings.harmonics, doc="Harmonics of each harmonic component.")

    def __repr__(self) -> str:
        return (f"Model(components={self.components}, power={self.power}, ranges={self.ranges}, "
                f"periods={self.periods}, harmonics={self.harmonics})")


class Fit:
    """A fitted series: its coefficients, rows and statistics as a batch run writes them.

    name: the series' name (None for none); resolution: "daily", "monthly"
    or "annual"; period: (first year, last year); model: the Model;
    refined: whether the refined fit (refine=True) made it.
    coefficients: one row per component (index "component", from 1),
    columns as on a coefficient line of the result file (a0 .. a<power>,
    amplitude, cos_J_K and sin_J_K of harmonic K of harmonic component J);
    params gives them as one Series. rows: a DataFrame with a DatetimeIndex
    "date" over every day, month or year of the period's calendar years
    (annual: 1 January of each year, standing for the year; NaT for 29
    February of 1900 or 2100, which the program's calendar has), columns
    value, main, seasonal, trend (main + seasonal), residue ("annual": value,
    trend, residue); value and residue are NaN where the series has no
    point. value is the series' value as the fit read it: the shortest
    decimal of its single-precision value (59.586, as in the input, not the
    binary 59.585999...), unless refined, which reads double precision; the
    residue is taken from the single-precision value, as in the result file. statistics: the Statistics.csv figures as a Series by
    snake_case name (see reduvav.STATISTICS_COLUMNS). ssq: the sum of
    squares of the residuals at the points. points: the points fitted;
    missing: the NaN values left out. result_text: the result file the batch
    writes for the series.
    With the refined fit also errors (the standard errors, a frame like
    coefficients: NaN where undefined, or for a coefficient held fixed),
    notes (its protocol lines) and fit (the Fit.csv figures as a dict by
    snake_case name, see reduvav.FIT_COLUMNS); None without it. Refined fits
    also have statistics_intervals, the standard errors and 95 % intervals
    of the statistics.
    warnings: the texts of the warnings of the fit (each also issued with
    warnings.warn as a ReduvavWarning), for instance an exponent
    coefficient kept at the edge of what the search reaches.
    """

    def __init__(self, raw: dict, resolution: str, name: Optional[str], model: Model,
                 period: Tuple[int, int], missing: int = 0) -> None:
        import pandas as pd

        self.name = name
        self.resolution = resolution
        self.model = model
        self.period = tuple(period)
        self.refined = "errors" in raw
        self.missing = missing
        self.result_text = raw["result_text"].decode("utf-8", "surrogateescape")
        self._row = raw["statistics_row"].decode("utf-8", "surrogateescape")
        self.warnings = [w.decode("utf-8", "surrogateescape") for w in raw["warnings"]]
        self.ssq = float(raw["ssq"])
        self._first_year = int(raw["first_year"])
        self._raw_coefficients = raw["coefficients"]
        self._dates = (raw["year"], raw["month"], raw["day"])

        names = _reduvav.COEFFICIENT_NAMES
        columns = [f"{names['exponent']}{p}" for p in range(raw["power"] + 1)] + [names["amplitude"]]
        for j in range(1, raw["harmonic_components"] + 1):
            for k in range(1, raw["harmonics"] + 1):
                columns += [f"{names['cosine']}{j}_{k}", f"{names['sine']}{j}_{k}"]
        coefficients = raw["coefficients"]
        self.coefficients = pd.DataFrame(coefficients, columns=pd.Index(columns, name="coefficient"),
                                         index=pd.RangeIndex(1, len(coefficients) + 1, name="component"))

        model_columns = ["trend"] if resolution == "annual" else ["main", "seasonal", "trend"]
        index = self._step_index(pd)
        value = raw["value"] if self.refined else _shortest_single(raw["value"])
        rows = {"value": value}
        for c in model_columns + ["residue"]:
            rows[c] = raw[c]
        self.rows = pd.DataFrame(rows, index=index)
        self.points = int(self.rows["value"].notna().sum())

        header = raw["statistics_header"].split(",")[1:]
        self.statistics = pd.Series([float(v) for v in raw["statistics"]], index=renamed(header), name=name,
                                    dtype="float64")
        self.errors = self.notes = self.fit = None
        if self.refined:
            self.errors = pd.DataFrame(raw["errors"], columns=self.coefficients.columns.copy(),
                                       index=self.coefficients.index.copy())
            self.notes = [n.decode("utf-8", "surrogateescape") for n in raw["notes"]]
            fit_header = renamed(raw["fit_header"].split(",")[1:])
            fields = raw["fit_row"].decode("ascii").split(",")[1:]
            # points and parameters are counts; the rest shortest round-trip numbers, exact as read.
            self.fit = dict(zip(fit_header, [int(v) for v in fields[:2]] + [float(v) for v in fields[2:]]))
            self._intervals = raw["statistics_intervals"]

    def _step_index(self, pd):
        years, months, days = self._dates
        if self.resolution == "annual":
            stamps = calendar_dates(years, [1] * len(years))
        else:
            stamps = calendar_dates(years, months, days if self.resolution == "daily" else None)
        return pd.DatetimeIndex(stamps, name="date")

    def __repr__(self) -> str:
        name = "unnamed series" if self.name is None else repr(self.name)
        kind = "refined" if self.refined else "grid search"
        return (f"<reduvav.Fit of {name}: {self.points} points, {self.period[0]}-{self.period[1]}, "
                f"{self.resolution}, ssq={self.ssq:.6g}, {kind}>")

    @property
    def params(self) -> "pd.Series":
        """The coefficients as a Series indexed by (component, coefficient)."""
        return self.coefficients.stack().rename("coefficient" if self.name is None else self.name)

    def _refined(self, what):
        if not self.refined:
            raise ValueError(f"{what} need the refined fit: fit with refine=True")

    @property
    def bse(self) -> "pd.Series":
        """The standard errors of the refined fit, indexed like params (NaN where undefined)."""
        self._refined("standard errors")
        return self.errors.stack(dropna=False).rename("standard_error")

    @property
    def tvalues(self) -> "pd.Series":
        """params / bse of the refined fit."""
        self._refined("t values")
        return (self.params / self.bse).rename("t")

    @property
    def df_resid(self) -> int:
        """Degrees of freedom of the refined fit: points less parameters."""
        self._refined("degrees of freedom")
        return self.fit["points"] - self.fit["parameters"]

    @property
    def statistics_intervals(self) -> "pd.DataFrame":
        """How sure the statistics of the refined fit are, as Uncertainty.csv of a refined run
        has it: a DataFrame indexed by the snake_case statistic with value, se (its standard
        error), lower and upper (its 95 % interval) and method ("delta", "bootstrap", or
        "none" where there is no interval: then se, lower and upper are NaN)."""
        import pandas as pd

        self._refined("intervals of the statistics")
        rows = self._intervals
        return pd.DataFrame([list(r[1:]) for r in rows], columns=["value", "se", "lower", "upper", "method"],
                            index=pd.Index([snake_name(r[0]) for r in rows], name="statistic"))

    def conf_int(self, alpha: float = 0.05) -> "pd.DataFrame":
        """Two-sided confidence intervals at level 1 - alpha of the refined fit's coefficients:
        a DataFrame indexed like params with columns lower and upper, from Student's t with
        df_resid degrees of freedom. At alpha 0.05 they are the 95 % bounds of Coefficients.csv."""
        import pandas as pd

        self._refined("confidence intervals")
        if isinstance(alpha, bool) or not isinstance(alpha, numbers.Real):
            raise TypeError(f"alpha must be a number between 0 and 1, not {alpha!r}")
        t = _reduvav.t_quantile(float(alpha), self.df_resid)
        params, bse = self.params, self.bse
        return pd.DataFrame({"lower": params - t * bse, "upper": params + t * bse}, index=params.index)

    def predict(self, dates: Any = None) -> "pd.DataFrame":
        """The fitted model at dates, inside the data's period or beyond it: a DataFrame indexed
        by the dates with columns main, seasonal and trend (their sum). The model is the one of
        the result file, timed as its rows: at a date of rows the numbers are those of the row.
        dates: anything pandas reads as dates (a DatetimeIndex, a list of strings, ...); by
        default the dates of rows. Of a date only what the resolution sees counts (the month
        of a monthly fit, the year of an annual one)."""
        import pandas as pd

        if dates is None:
            years, months, days = self._dates
            index = self.rows.index
        else:
            index = to_datetime_index(dates, "dates")
            if index.hasnans:
                raise ValueError(f"dates: a missing date (NaT) at position {int(index.isna().argmax())}")
            years = index.year.to_numpy(dtype="int64")
            months, days = index.month.to_numpy(dtype="int64"), index.day.to_numpy(dtype="int64")
            if self.resolution == "annual":
                months = days = [1] * len(index)
            elif self.resolution == "monthly":
                days = [1] * len(index)
        main, seasonal = _reduvav.predict(self.model._settings, self.resolution, self.refined, self._first_year,
                                          self._raw_coefficients, years, months, days)
        return pd.DataFrame({"main": main, "seasonal": seasonal, "trend": main + seasonal}, index=index)

    def summary(self) -> str:
        """A text table of the fit: the model, its coefficients (with standard errors, t values
        and 95 % intervals where refined), the statistics, the fit measures, notes and warnings."""
        from ._summary import summary_text

        return summary_text(self)

    def plot(self, *args: Any, **kwargs: Any) -> Any:
        """Draws the fit with matplotlib (an optional dependency) and returns the figure."""
        from ._plot import plot_fit

        return plot_fit(self, *args, **kwargs)

    def statistics_row(self, name: str) -> str:
        """The line of Statistics.csv for the series under this name, as a run writes it
        (a name holding a comma, a double quote or a line break as one quoted CSV field)."""
        if any(c in name for c in ',"\r\n'):
            name = '"' + name.replace('"', '""') + '"'
        return name + self._row


def _shortest_single(values):
    """Single-precision values as the shortest decimals that read back as them, in double: the
    decimal of the input (up to six significant digits always, seven almost always), not
    the binary value widened (59.586, not 59.585999)."""
    import numpy as np

    return np.array([float(str(v)) for v in values.astype("float32")], dtype="float64")


def fit(series: Any, model: Model, resolution: Optional[str] = None, period: Optional[Tuple[int, int]] = None,
        refine: bool = False, threads: Optional[int] = None) -> Fit:
    """Fits the model to one series as a batch run fits a series file, and returns a Fit.

    series: a pandas Series of numbers with a DatetimeIndex, or a pair
    (dates, values). A NaN value is a missing point: it is left out (and
    counted in Fit.missing); an infinite value is refused.
    model: a reduvav.Model. resolution: "daily", "monthly" or "annual"; by
    default from the dates (two points in a month: daily; two months in a
    year: monthly; else annual). period: (first year, last year), by default
    the data's years; points of other years are left out. Values are taken
    in single precision, as the program reads them, so the result is the
    batch's to the last bit. refine: the refined fit of `reduvav --refine`
    after the search, values taken in double precision as that run reads
    them; the result then has standard errors (bse, conf_int, errors), notes
    and fit. threads: threads of the search, 1 to 1024 (default:
    OMP_NUM_THREADS, else all). The interpreter's lock is let go while the
    fit runs, and Ctrl-C stops it.

    Raises TypeError for an argument of the wrong type, ValueError for input
    that cannot be fitted, with the program's reason for a series it would
    skip. Where a batch run would warn (a coefficient kept at the edge of
    what the search reaches, a fit the data do not determine) a warning of a
    ReduvavWarning subclass is issued and its text kept in Fit.warnings.

    >>> result = reduvav.fit(series, reduvav.Model((0.0, 0.2)))
    >>> result.params, result.statistics, result.predict(["2030-01-01"])
    """
    if not isinstance(model, Model):
        raise TypeError(f"model must be a reduvav.Model, not {type(model).__name__}")
    refine = _flag(refine, "refine")
    if resolution is not None and not isinstance(resolution, str):
        raise TypeError(f"resolution must be a str (daily, monthly or annual), not {type(resolution).__name__}")
    items = series_items(series, resolution, period, single_precision=not refine)
    name = getattr(series, "name", None)
    raw = _reduvav.fit(model._settings, items.resolution, items.period[0], items.period[1],
                       items.years, items.months, items.days, items.values,
                       "the series" if name is None else str(name), _threads(threads), refine)
    result = Fit(raw, items.resolution, name, model, items.period, items.missing)
    for text in result.warnings:
        warnings.warn(text, category_of(text), stacklevel=2)
    return result


_WARNING_PREFIX = "reduvav: warning: "


class RunResult(collections.namedtuple("RunResult", "status console errors")):
    """A batch run: exit status (0 done, 1 stopped, 2 file error), console and error text;
    warnings: the texts of the run's warning lines (without "reduvav: warning: ")."""

    __slots__ = ()

    @property
    def warnings(self) -> list:
        """The texts of the run's warning lines."""
        return [line[len(_WARNING_PREFIX):] for line in self.errors.splitlines()
                if line.startswith(_WARNING_PREFIX)]


def run(directory: "os.PathLike | str" = ".", threads: Optional[int] = None, refine: bool = False) -> RunResult:
    """Runs the batch program in a working directory (config.dat, files.dat) and returns a
    RunResult. The program's files are written as by the program; the current directory of
    the process stays as it is. refine: the run of `reduvav --refine`, which also writes
    Coefficients.csv and Fit.csv. Each warning line of the run is also issued as a
    ReduvavWarning (see RunResult.warnings). read_run reads what it wrote."""
    directory = os.fspath(directory)
    threads = _threads(threads)
    refine = _flag(refine, "refine")
    if not os.path.isdir(directory):
        raise FileNotFoundError(f"{directory}: no such directory")
    status, console, errors = _reduvav.run(os.fsencode(directory), threads, refine)
    result = RunResult(status, console.decode("utf-8", "surrogateescape"),
                       errors.decode("utf-8", "surrogateescape"))
    for text in result.warnings:
        warnings.warn(text, category_of(text), stacklevel=2)
    return result


# As the command line: a mistyped count would have the thread library try to
# start that many (some 34 KB each).
MAX_THREADS = 1024

# The binding takes 32-bit counts; a larger one is held at the bound, where the
# program's own check refuses it with its text.
_INT32 = (-2**31, 2**31 - 1)


def _threads(threads):
    if threads is None:
        return 0
    threads = _integer(threads, "threads")
    if not 1 <= threads <= MAX_THREADS:
        raise ValueError(f"threads must be from 1 to {MAX_THREADS}, not {threads}")
    return threads


def _flag(v, what):
    if not isinstance(v, (bool, _numpy_bool())):
        raise TypeError(f"{what} must be True or False, not {v!r}")
    return bool(v)


def _numpy_bool():
    import numpy as np

    return np.bool_


def _listed(values, what, of):
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise TypeError(f"{what} must be a list of {of}, not {values!r}")
    return list(values)


def _integer(v, what):
    if isinstance(v, (bool, _numpy_bool())) or not isinstance(v, numbers.Integral):
        raise TypeError(f"{what} must be a whole number (int), not {v!r}")
    return min(max(int(v), _INT32[0]), _INT32[1])


def _is_number(v):
    return isinstance(v, numbers.Real) and not isinstance(v, (bool, _numpy_bool()))


def _number(v, what):
    if not _is_number(v):
        raise TypeError(f"{what} must be a number, not {v!r}")
    try:
        x = float(v)
    except OverflowError:  # an int beyond double's range
        x = math.inf
    if not math.isfinite(x):
        raise ValueError(f"{what} must be finite, not {v!r}")
    return x


def _coefficient_name(n, power):
    """Range n (from 0) names coefficient a<p> of component i: the ranges go component by component."""
    return f"{_reduvav.COEFFICIENT_NAMES['exponent']}{n % (power + 1)} of component {n // (power + 1) + 1}"


def _pair(r, n, power):
    what = f"the range of {_coefficient_name(n, max(power, 0))}"
    if isinstance(r, (str, bytes)):
        raise TypeError(f"{what} must be a pair (low, high), not {r!r}")
    try:
        low, high = r
    except (TypeError, ValueError):
        raise ValueError(f"range {n + 1} must be a pair (low, high)") from None
    low, high = _number(low, what), _number(high, what)
    if low > high:
        raise ValueError(f"{what} runs from {low!r} down to {high!r}: give (low, high) with low <= high")
    return (low, high)

"""The model settings, the fit of one series and a batch run, in terms of pandas and numpy."""

import collections
import math
import os
import warnings


from . import _reduvav
from ._calendar import calendar_dates
from ._series import series_items
from ._warnings import ReduvavWarning


class Model:
    """The model settings of config.dat from line 5 on.

    components: exponential components (1 to 5); power: power of the exponent
    polynomial (0 to 2); ranges: the search range (low, high) of every
    exponent coefficient, component by component, a0 first; periods: the
    periods of the harmonic components in years (none for a model without
    seasons); harmonics: harmonics of each harmonic component. The program's
    checks apply: what would stop a run raises ValueError with its text.
    Series at "annual" resolution take no harmonics, as in the program.
    """

    def __init__(self, components=1, power=0, ranges=None, periods=(1.0,), harmonics=2):
        if ranges is None:
            raise ValueError("ranges: give the search range (low, high) of every exponent coefficient")
        ranges = [_pair(r, n) for n, r in enumerate(_listed(ranges, "ranges"), start=1)]
        periods = [_number(p, f"period {n}") for n, p in enumerate(_listed(periods, "periods"), start=1)]
        self._settings = _reduvav.ModelSettings(_integer(components, "components"), _integer(power, "power"),
                                                ranges, periods, _integer(harmonics, "harmonics"))

    components = property(lambda self: self._settings.components)
    power = property(lambda self: self._settings.power)
    ranges = property(lambda self: list(self._settings.ranges))
    periods = property(lambda self: list(self._settings.periods))
    harmonics = property(lambda self: self._settings.harmonics)

    def __repr__(self):
        return (f"Model(components={self.components}, power={self.power}, ranges={self.ranges}, "
                f"periods={self.periods}, harmonics={self.harmonics})")


class Fit:
    """A fitted series: coefficients, rows and statistics as a batch run writes them.

    coefficients: one row per component, columns as on a coefficient line of
    the result file (a0 .. a<power>, amplitude, cos_J_K and sin_J_K of
    harmonic K of harmonic component J); rows: date (year for "annual"),
    value, main, seasonal, trend, residue for every day, month or year of
    the period's calendar years ("annual": year, value, trend, residue);
    statistics: the Statistics.csv row as a dict keyed by its header;
    result_text: the result file the batch writes for the series.
    With the refined fit also errors: the standard errors, a frame like
    coefficients (NaN where undefined, or for a parameter held fixed);
    notes: its protocol lines; fit: the Fit.csv row as a dict keyed by its
    header. Without it these are None.
    warnings: the texts of the warnings of the fit (each also issued with
    warnings.warn as a ReduvavWarning), for instance an exponent
    coefficient kept at the edge of what the search reaches.
    """

    def __init__(self, raw, resolution, name):
        import pandas as pd

        self.resolution = resolution
        self.result_text = raw["result_text"].decode("utf-8", "surrogateescape")
        self._row = raw["statistics_row"].decode("utf-8", "surrogateescape")
        self.warnings = [w.decode("utf-8", "surrogateescape") for w in raw["warnings"]]

        names = _reduvav.COEFFICIENT_NAMES
        columns = [f"{names['exponent']}{p}" for p in range(raw["power"] + 1)] + [names["amplitude"]]
        for j in range(1, raw["harmonic_components"] + 1):
            for k in range(1, raw["harmonics"] + 1):
                columns += [f"{names['cosine']}{j}_{k}", f"{names['sine']}{j}_{k}"]
        coefficients = raw["coefficients"]
        self.coefficients = pd.DataFrame(coefficients, columns=columns,
                                         index=pd.RangeIndex(1, len(coefficients) + 1, name="component"))

        if resolution == "annual":
            rows = {"year": raw["year"].astype("int64")}
            model = ["trend"]
        else:
            days = raw["day"] if resolution == "daily" else None
            rows = {"date": calendar_dates(raw["year"], raw["month"], days)}
            model = ["main", "seasonal", "trend"]
        for c in ["value"] + model + ["residue"]:
            rows[c] = raw[c]
        self.rows = pd.DataFrame(rows)

        header = raw["statistics_header"].split(",")
        self.statistics = dict(zip(header, [name] + [float(v) for v in raw["statistics"]]))
        self.errors = self.notes = self.fit = None
        if "errors" in raw:
            self.errors = pd.DataFrame(raw["errors"], columns=columns, index=self.coefficients.index.copy())
            self.notes = [n.decode("utf-8", "surrogateescape") for n in raw["notes"]]
            fit_header = raw["fit_header"].split(",")
            fields = raw["fit_row"].decode("ascii").split(",")[1:]
            # points and parameters are counts; the rest shortest round-trip numbers, exact as read.
            self.fit = dict(zip(fit_header, [name] + [int(v) for v in fields[:2]] + [float(v) for v in fields[2:]]))

    def statistics_row(self, name):
        """The line of Statistics.csv for the series under this name, as a run writes it
        (a name holding a comma, a double quote or a line break as one quoted CSV field)."""
        if any(c in name for c in ',"\r\n'):
            name = '"' + name.replace('"', '""') + '"'
        return name + self._row


def fit(series, model, resolution=None, period=None, refine=False, threads=None):
    """Fits the model to a series as a batch run fits a series file.

    series: a pandas Series with a DatetimeIndex, or a pair (dates, values).
    resolution: "daily", "monthly" or "annual"; by default from the dates
    (two points in a month: daily; two months in a year: monthly; else
    annual). period: (first year, last year), by default the data's years;
    points of other years are left out. Values are taken in single
    precision, as the program reads them, so the result is the batch's to
    the last bit. refine: the refined fit of `reduvav --refine` after the
    search, values taken in double precision as that run reads them; the
    result then has errors, notes and fit. threads: threads of the search,
    1 to 1024 (default: OMP_NUM_THREADS, else all). The interpreter's lock is let go
    while the fit runs.
    Returns a Fit; raises ValueError for input that cannot be fitted, with
    the program's reason for a series it would skip. A coefficient kept at
    the edge of what the search reaches gives a ReduvavWarning (see
    Fit.warnings).
    """
    if not isinstance(model, Model):
        raise TypeError("model must be a reduvav.Model")
    refine = bool(refine)
    items = series_items(series, resolution, period, single_precision=not refine)
    name = getattr(series, "name", None)
    raw = _reduvav.fit(model._settings, items.resolution, items.period[0], items.period[1],
                       items.years, items.months, items.days, items.values,
                       "the series" if name is None else str(name), _threads(threads), refine)
    result = Fit(raw, items.resolution, name)
    for text in result.warnings:
        warnings.warn(text, ReduvavWarning, stacklevel=2)
    return result


_WARNING_PREFIX = "reduvav: warning: "


class RunResult(collections.namedtuple("RunResult", "status console errors")):
    """A batch run: exit status (0 done, 1 stopped, 2 file error), console and error text;
    warnings: the texts of the run's warning lines (without "reduvav: warning: ")."""

    __slots__ = ()

    @property
    def warnings(self):
        return [line[len(_WARNING_PREFIX):] for line in self.errors.splitlines()
                if line.startswith(_WARNING_PREFIX)]


def run(directory=".", threads=None, refine=False):
    """Runs the batch program in a working directory (config.dat, files.dat) and returns a
    RunResult. The program's files are written as by the program; the current directory of
    the process stays as it is. refine: the run of `reduvav --refine`, which also writes
    Coefficients.csv and Fit.csv. Each warning line of the run is also issued as a
    ReduvavWarning (see RunResult.warnings)."""
    directory = os.fspath(directory)
    threads = _threads(threads)
    if not os.path.isdir(directory):
        raise FileNotFoundError(f"{directory}: no such directory")
    status, console, errors = _reduvav.run(os.fsencode(directory), threads, bool(refine))
    result = RunResult(status, console.decode("utf-8", "surrogateescape"),
                       errors.decode("utf-8", "surrogateescape"))
    for text in result.warnings:
        warnings.warn(text, ReduvavWarning, stacklevel=2)
    return result


# As the command line: a mistyped count would have the thread library try to
# start that many (some 34 KB each).
MAX_THREADS = 1024


def _threads(threads):
    if threads is None:
        return 0
    threads = _integer(threads, "threads")
    if not 1 <= threads <= MAX_THREADS:
        raise ValueError(f"threads must be from 1 to {MAX_THREADS}, not {threads}")
    return threads


def _listed(values, what):
    try:
        return list(values)
    except TypeError:
        raise ValueError(f"{what} must be a list") from None


def _integer(v, what):
    if isinstance(v, bool) or not isinstance(v, (int, float)) and not hasattr(v, "__index__"):
        raise ValueError(f"{what} must be a whole number, not {v!r}")
    if isinstance(v, float) and not v.is_integer():
        raise ValueError(f"{what} must be a whole number, not {v!r}")
    return int(v)


def _number(v, what):
    try:
        x = float(v)
    except (TypeError, ValueError):
        raise ValueError(f"{what} must be a number, not {v!r}") from None
    if not math.isfinite(x):
        raise ValueError(f"{what} must be finite, not {v!r}")
    return x


def _pair(r, n):
    try:
        low, high = r
    except (TypeError, ValueError):
        raise ValueError(f"range {n} must be a pair (low, high)") from None
    return (_number(low, f"range {n}"), _number(high, f"range {n}"))

"""Pictures of fits with matplotlib: the decomposition of one series, and an overview of a table."""

from __future__ import annotations

from typing import TYPE_CHECKING, Optional, Sequence

import numpy as np

if TYPE_CHECKING:
    import matplotlib.figure

    from ._fit import Fit
    from ._frame import BatchFit

# Where each month starts in a leap year, so that 29 February has a place of its own in the
# seasonal profile and the other days keep theirs in every year.
_LEAP_START = np.array([0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335])
_MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")

TITLES = {
    "values": "Values, main component and trend",
    "annual values": "Values and main component",
    "seasonal": "Seasonal component",
    "residues": "Residues (value minus trend)",
    "profile": "Seasonal profile: seasonal / main in %",
}


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("plot() needs matplotlib: install the Debian package python3-matplotlib "
                          "(or matplotlib for this interpreter)") from None
    return plt


def plot_fit(fit: "Fit", figsize: Optional[Sequence[float]] = None,
             title: Optional[str] = None) -> "matplotlib.figure.Figure":
    """The decomposition of a fitted series, as the report draws it: the measured values with
    the main component and the trend (main plus seasonal component); the seasonal component;
    the residues (value minus trend); and the seasonal profile, the seasonal component as a
    share of the main component over the time of year, the mean over the years as a line and
    the range from the lowest to the highest year as a band. An annual fit has the first and
    the residues only. The years of the period without measured values are shaded.

    fit: a reduvav.Fit. figsize: the figure's size in inches; title: above the panels
    (default: the series' name, where it has one). Returns the matplotlib Figure, whose
    axes are in the order above; each line and collection carries its label ("values",
    "main", "trend", "seasonal", "residues", "profile", "range"). Needs matplotlib.
    """
    plt = _pyplot()
    x, rows = _steps(fit)
    annual = fit.resolution == "annual"
    count = 2 if annual else 4
    heights = [2.3, 1.0] if annual else [2.3, 1.0, 1.0, 1.4]
    fig, axes = plt.subplots(count, 1, figsize=figsize or (9, 1.9 * count + 0.6), squeeze=True,
                             gridspec_kw={"height_ratios": heights}, constrained_layout=True)
    top, *rest = axes
    measured = rows["value"].notna().to_numpy()
    value = rows["value"].to_numpy()

    top.plot(x, value, ".", markersize=3, color="#444444", label="values")
    if annual:
        top.plot(x, rows["trend"].to_numpy(), color="#0072b2", label="main")
        top.set_title(TITLES["annual values"], loc="left", fontsize="medium")
    else:
        top.plot(x, rows["main"].to_numpy(), color="#0072b2", label="main")
        top.plot(x, rows["trend"].to_numpy(), color="#d55e00", linewidth=0.8, label="trend")
        top.set_title(TITLES["values"], loc="left", fontsize="medium")
        seasonal = rest.pop(0)
        seasonal.plot(x, rows["seasonal"].to_numpy(), color="#009e73", label="seasonal")
        seasonal.axhline(0, color="#999999", linewidth=0.5)
        seasonal.set_title(TITLES["seasonal"], loc="left", fontsize="medium")
    residues = rest.pop(0)
    residue = rows["residue"].to_numpy()
    residues.vlines(x[measured], 0, residue[measured], color="#56b4e9", linewidth=1, label="residues")
    residues.axhline(0, color="#999999", linewidth=0.5)
    residues.set_title(TITLES["residues"], loc="left", fontsize="medium")
    time_axes = [top, residues] if annual else [top, seasonal, residues]
    for ax in time_axes[1:]:
        ax.sharex(top)
    if measured.any() and len(x):
        first, last = np.flatnonzero(measured)[[0, -1]]
        for ax in time_axes:
            if first > 0:
                ax.axvspan(x[0], x[first], color="#eeeeee", zorder=0, label="no values")
            if last < len(x) - 1:
                ax.axvspan(x[last], x[-1], color="#eeeeee", zorder=0, label="no values")
    for ax in time_axes:
        ax.margins(x=0)
    if not annual:
        _profile(rest.pop(0), x, rows, fit.resolution == "daily")

    name = title if title is not None else getattr(fit, "name", None)
    if name is not None:
        fig.suptitle(str(name))
    return fig


def _steps(fit):
    """The dates of the walk (years for an annual fit), NaT rows left out, and the rows."""
    import pandas as pd

    rows = fit.rows
    if "date" in rows.columns:
        x = pd.DatetimeIndex(rows["date"])
    elif "year" in rows.columns:
        x = pd.Index(rows["year"])
    else:
        x = rows.index
    if isinstance(x, pd.DatetimeIndex):
        known = ~x.isna()
        x, rows = x[known], rows[known]
    return x.to_numpy(), rows


def _profile(ax, x, rows, daily: bool) -> None:
    """Seasonal / main in % by time of year: the mean over the years and the band of the
    lowest and the highest year."""
    import pandas as pd

    dates = pd.DatetimeIndex(x)
    months = dates.month.to_numpy()
    place = _LEAP_START[months - 1] + dates.day.to_numpy() if daily else months
    with np.errstate(divide="ignore", invalid="ignore"):
        ratio = rows["seasonal"].to_numpy() / rows["main"].to_numpy() * 100
    finite = np.isfinite(ratio)
    by_place = pd.Series(ratio[finite]).groupby(place[finite])
    places = np.arange(1, (366 if daily else 12) + 1)
    mean = by_place.mean().reindex(places).to_numpy()
    low = by_place.min().reindex(places).to_numpy()
    high = by_place.max().reindex(places).to_numpy()
    ax.fill_between(places, low, high, color="#cc79a7", alpha=0.25, linewidth=0, label="range")
    ax.plot(places, mean, color="#cc79a7", linewidth=2, label="profile")
    ax.axhline(0, color="#999999", linewidth=0.5)
    ticks = (_LEAP_START + 1 + np.diff(np.append(_LEAP_START, 366)) / 2) if daily else np.arange(1, 13)
    ax.set_xticks(ticks, _MONTHS)
    ax.set_xlim(0.5, places[-1] + 0.5)
    ax.set_title(TITLES["profile"], loc="left", fontsize="medium")


def plot_batch(batch: "BatchFit", kind: str = "statistics", columns: Optional[Sequence[str]] = None,
               limit: int = 16, figsize: Optional[Sequence[float]] = None) -> "matplotlib.figure.Figure":
    """An overview of a reduvav.BatchFit (matplotlib).

    kind "statistics": one panel per column of batch.statistics (or of `columns`), a bar
    per fitted station in the table's order, the stations named under the last panel when
    there are at most 40. kind "trends": a grid of small panels, the values with the main
    component of the first `limit` fitted stations, each titled with its station. Skipped
    stations are named in the figure's title. Returns the matplotlib Figure. Needs
    matplotlib.
    """
    plt = _pyplot()
    if kind not in ("statistics", "trends"):
        raise ValueError(f"kind must be 'statistics' or 'trends', not {kind!r}")
    stations = list(batch.statistics.index)
    if kind == "statistics":
        columns = list(batch.statistics.columns) if columns is None else list(columns)
        unknown = [c for c in columns if c not in batch.statistics.columns]
        if unknown:
            raise ValueError(f"no statistics column {unknown[0]!r}; there are {list(batch.statistics.columns)}")
        if not columns:
            raise ValueError("columns: name at least one statistics column")
        fig, axes = plt.subplots(len(columns), 1, sharex=True, squeeze=False, constrained_layout=True,
                                 figsize=figsize or (max(6.0, min(16.0, 0.25 * len(stations) + 3)),
                                                     1.5 * len(columns) + 0.8))
        position = np.arange(len(stations))
        for ax, column in zip(axes[:, 0], columns):
            ax.bar(position, batch.statistics[column].to_numpy(), color="#0072b2", label=str(column))
            ax.axhline(0, color="#999999", linewidth=0.5)
            ax.set_title(str(column), loc="left", fontsize="medium")
        last = axes[-1, 0]
        if len(stations) <= 40:
            last.set_xticks(position, [str(s) for s in stations], rotation=90)
        else:
            last.set_xlabel(f"{len(stations)} stations in the table's order")
    else:
        shown = stations[:max(0, int(limit))]
        if not shown:
            raise ValueError("no fitted station to draw")
        ncols = int(np.ceil(np.sqrt(len(shown))))
        nrows = int(np.ceil(len(shown) / ncols))
        fig, axes = plt.subplots(nrows, ncols, squeeze=False, constrained_layout=True,
                                 figsize=figsize or (2.6 * ncols, 1.9 * nrows))
        for ax, station in zip(axes.flat, shown):
            fit = batch.results[station]
            x, rows = _steps(fit)
            main = rows["trend"] if fit.resolution == "annual" else rows["main"]
            ax.plot(x, rows["value"].to_numpy(), ".", markersize=1.5, color="#444444", label="values")
            ax.plot(x, main.to_numpy(), color="#0072b2", label="main")
            ax.set_title(str(station), fontsize="small")
            ax.tick_params(labelsize="x-small")
            if np.issubdtype(np.asarray(x).dtype, np.datetime64):
                from matplotlib.dates import AutoDateLocator

                ax.xaxis.set_major_locator(AutoDateLocator(minticks=2, maxticks=4))
        for ax in list(axes.flat)[len(shown):]:
            ax.set_visible(False)
    if batch.skipped:
        names = ", ".join(map(str, list(batch.skipped)[:5])) + (", ..." if len(batch.skipped) > 5 else "")
        fig.suptitle(f"{len(batch.skipped)} skipped: {names}", fontsize="small")
    return fig

"""Pictures: the decomposition of a fit and the overview of a table, drawn with matplotlib's
Agg backend; their panels and the data of their lines; and plot() without matplotlib."""

import io
import sys
import warnings

import numpy as np
import pandas as pd
import pytest

import reduvav
from reduvav import _plot
from test_frame import MODEL, wide_table

matplotlib = pytest.importorskip("matplotlib", reason="matplotlib (Debian python3-matplotlib) is not installed")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


@pytest.fixture(scope="module")
def batch():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", reduvav.ReduvavWarning)
        return reduvav.fit_frame(wide_table(), reduvav.Model(**MODEL), threads=2)


def png(fig):
    out = io.BytesIO()
    fig.savefig(out, format="png")
    return out.getvalue()


def labelled(ax, label):
    found = [a for a in ax.lines + ax.collections if a.get_label() == label]
    assert len(found) == 1, (label, [a.get_label() for a in ax.lines + ax.collections])
    return found[0]


def same_values(a, b):
    np.testing.assert_array_equal(np.asarray(a, dtype=float), np.asarray(b, dtype=float))


def profile_of(rows, places):
    """Seasonal / main in % at each place of the year: mean, lowest and highest."""
    ratio = (rows["seasonal"] / rows["main"] * 100).to_numpy()
    groups = pd.Series(ratio).groupby(places)
    return groups.mean().to_numpy(), groups.min().to_numpy(), groups.max().to_numpy()


def test_a_monthly_fit_has_the_four_panels_with_its_numbers(batch):
    fit = batch.results["gaps"]
    fig = fit.plot(title="gaps")
    assert png(fig).startswith(b"\x89PNG")
    top, seasonal, residues, profile = fig.axes
    assert [ax.get_title(loc="left") for ax in fig.axes] == [
        "Values, main component and trend", "Seasonal component", "Residues (value minus trend)",
        "Seasonal profile: seasonal / main in %"]
    assert fig._suptitle.get_text() == "gaps"
    rows = fit.rows
    same_values(labelled(top, "values").get_ydata(), rows["value"])
    same_values(labelled(top, "main").get_ydata(), rows["main"])
    same_values(labelled(top, "trend").get_ydata(), rows["trend"])
    same_values(labelled(seasonal, "seasonal").get_ydata(), rows["seasonal"])
    measured = rows["value"].notna().to_numpy()
    bars = labelled(residues, "residues").get_segments()
    same_values([b[1][1] for b in bars], rows["residue"][measured])
    assert all(b[0][1] == 0 for b in bars)
    # The stretches without values at both ends are shaded on the time panels.
    assert sum(1 for p in top.patches if p.get_label() == "no values") == 2

    mean, low, high = profile_of(rows, rows.index.month)
    line = labelled(profile, "profile")
    same_values(line.get_xdata(), range(1, 13))
    np.testing.assert_allclose(line.get_ydata(), mean, rtol=1e-12)
    band = labelled(profile, "range").get_paths()[0].vertices[:, 1]
    assert band.min() == pytest.approx(low.min()) and band.max() == pytest.approx(high.max())
    assert [t.get_text() for t in profile.get_xticklabels()][:2] == ["Jan", "Feb"]


def test_a_daily_profile_has_a_place_for_every_day_of_a_leap_year():
    dates = pd.date_range("2001-01-01", "2008-12-31", freq="D")
    t = np.arange(len(dates)) / 365.25
    series = pd.Series(50 * np.exp(-0.05 * t) * (1 + 0.1 * np.cos(2 * np.pi * t)), index=dates)
    fit = reduvav.fit(series, reduvav.Model(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=1), threads=2)
    profile = _plot.plot_fit(fit).axes[3]
    line = labelled(profile, "profile")
    same_values(line.get_xdata(), range(1, 367))
    rows = fit.rows
    date = rows.index
    at = (rows["seasonal"] / rows["main"] * 100)[(date.month == 2) & (date.day == 29)]
    assert len(at) == 2  # 2004 and 2008
    assert line.get_ydata()[59] == pytest.approx(at.mean(), rel=1e-12)


def test_an_annual_fit_has_values_and_residues_only():
    years = pd.date_range("1961-01-01", periods=50, freq="YS")
    series = pd.Series(50 * np.exp(-0.03 * np.arange(50)) + np.sin(np.arange(50)), index=years, name="yearly")
    fit = reduvav.fit(series, reduvav.Model(ranges=[(0.0, 0.1)], periods=[]))
    fig = _plot.plot_fit(fit)
    assert [ax.get_title(loc="left") for ax in fig.axes] == ["Values and main component",
                                                             "Residues (value minus trend)"]
    same_values(labelled(fig.axes[0], "main").get_ydata(), fit.rows["trend"])
    assert len(labelled(fig.axes[1], "residues").get_segments()) == 50
    assert png(fig).startswith(b"\x89PNG")


def test_the_overview_of_a_table(batch):
    fig = batch.plot()
    columns = list(batch.statistics.columns)
    assert [ax.get_title(loc="left") for ax in fig.axes] == columns
    for ax, column in zip(fig.axes, columns):
        same_values([bar.get_height() for bar in ax.patches], batch.statistics[column])
    assert [t.get_text() for t in fig.axes[-1].get_xticklabels()] == list(batch.statistics.index)
    assert fig._suptitle.get_text() == "2 skipped: few, empty"
    assert png(fig).startswith(b"\x89PNG")

    picked = batch.plot(columns=columns[:2])
    assert len(picked.axes) == 2

    grid = batch.plot("trends", limit=3)
    shown = [ax for ax in grid.axes if ax.get_visible()]
    assert [ax.get_title() for ax in shown] == ["north", "south", "steep"]
    same_values(labelled(shown[1], "main").get_ydata(), batch.results["south"].rows["main"])
    assert png(grid).startswith(b"\x89PNG")


@pytest.mark.parametrize("options,message", [
    (dict(kind="map"), "kind must be"),
    (dict(columns=["nothing"]), "no statistics column 'nothing'"),
    (dict(columns=[]), "at least one"),
    (dict(kind="trends", limit=0), "no fitted station"),
])
def test_an_overview_it_cannot_draw_is_refused(batch, options, message):
    with pytest.raises(ValueError, match=message):
        batch.plot(**options)


def test_without_matplotlib_plot_names_the_package(batch, monkeypatch):
    for name in [m for m in sys.modules if m == "matplotlib" or m.startswith("matplotlib.")]:
        monkeypatch.setitem(sys.modules, name, None)
    monkeypatch.setitem(sys.modules, "matplotlib", None)
    for draw in (lambda: _plot.plot_fit(batch.results["north"]), batch.plot):
        with pytest.raises(ImportError, match="python3-matplotlib"):
            draw()

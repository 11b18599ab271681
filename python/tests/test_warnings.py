"""Warnings: a coefficient kept at the edge of what the search reaches and a fit the data do
not determine, in reduvav.fit and reduvav.run; refined tables of another run, left out by reduvav.read_run."""

import os
import shutil
import warnings

import numpy as np
import pandas as pd
import pytest

import reduvav
from conftest import SOURCE_DIR, batch_run

MODEL = dict(ranges=[(0.0, 0.15)], periods=[1.0], harmonics=2)
AT_TOP = ("a0 of component 1 is 0.0825, at the top of what the search reached (0 to 0.0825 of the range "
          "0 to 0.15); move the range or use --refine")


def station(rate, name="st"):
    dates = pd.date_range("1991-01-01", periods=240, freq="MS")
    t = np.arange(1, 241) / 12
    return pd.Series(50 * np.exp(-rate * t) * (1 + 0.1 * np.cos(2 * np.pi * t)), index=dates, name=name)


def test_the_category_is_a_user_warning_of_the_package():
    assert issubclass(reduvav.ReduvavWarning, UserWarning)
    assert "ReduvavWarning" in reduvav.__all__


@pytest.mark.parametrize("rate,expected", [(0.1, [AT_TOP]), (0.3, [AT_TOP]), (0.08, []), (0.0815, [])],
                         ids=["above", "far-above", "inside", "just-inside"])
def test_a_fit_at_the_top_of_the_reach_warns(rate, expected):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = reduvav.fit(station(rate), reduvav.Model(**MODEL))
    assert result.warnings == ["st: " + w for w in expected]
    assert [str(w.message) for w in caught] == result.warnings
    assert all(w.category is reduvav.SearchEdgeWarning for w in caught)
    # The refinement is not held to the grid: it reaches the true rate.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        refined = reduvav.fit(station(rate), reduvav.Model(**MODEL), refine=True)
    assert refined.warnings == []
    if rate < 0.15:
        assert refined.coefficients.loc[1, "a0"] == pytest.approx(rate, rel=1e-3)


def test_a_fit_the_data_do_not_determine_warns():
    # One value a year: the yearly harmonic has the same phase at every point.
    dates = pd.date_range("1991-01-01", periods=20, freq="YS")
    jan = pd.Series(50 * np.exp(-0.05 * np.arange(20)), index=dates, name="jan")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = reduvav.fit(jan, reduvav.Model(ranges=[(0.0, 0.15)], periods=[1.0], harmonics=1),
                              resolution="monthly")
    assert len(result.warnings) == 1
    assert result.warnings[0].startswith("jan: the fit's linear system is ill-conditioned (condition number ")
    assert result.warnings[0].endswith("its coefficients are not determined by the data")
    assert [str(w.message) for w in caught] == result.warnings
    assert [w.category for w in caught] == [reduvav.UndeterminedFitWarning]


@pytest.mark.parametrize("text,category", [
    ("s: a0 of component 1 is 0.1, at the top of what the search reached (0 to 0.1 of the range 0 to 0.2); "
     "move the range or use --refine", reduvav.SearchEdgeWarning),
    ("s: the fit's residual sum of squares 5 exceeds the sum of the squared values 4: worse than no model",
     reduvav.PoorFitWarning),
    ("s: the fit's linear system is singular (rank 2 of 3 unknowns): its coefficients are not determined by the data",
     reduvav.UndeterminedFitWarning),
    ("s: something new", reduvav.ReduvavWarning),
], ids=["search-edge", "poor-fit", "undetermined", "other"])
def test_each_kind_of_warning_has_its_category(text, category):
    assert reduvav._warnings.category_of(text) is category
    assert issubclass(category, reduvav.ReduvavWarning)


def make_stations(work, rates):
    (work / "data").mkdir(parents=True)
    (work / "out").mkdir()
    (work / "config.dat").write_text("data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.15\n1\n1.0\n2\n")
    (work / "files.dat").write_text("".join(f"{name}\n" for name in rates))
    for name, rate in rates.items():
        s = station(rate)
        (work / "data" / name).write_text("".join(f"{d.year} {d.month} {v:.4f}\n" for d, v in s.items()))
    return work


def test_a_run_warns_and_keeps_its_tuple(tmp_path):
    work = make_stations(tmp_path / "w", {"above.dat": 0.1, "inside.dat": 0.08})
    with pytest.warns(reduvav.SearchEdgeWarning) as caught:
        result = reduvav.run(work, threads=2)
    assert result.warnings == ["above.dat: " + AT_TOP]
    assert [str(w.message) for w in caught] == result.warnings
    assert result.errors == "reduvav: warning: above.dat: " + AT_TOP + "\n"
    status, console, errors = result
    assert (status, console) == (0, " Processing above.dat\n Processing inside.dat\n")


def test_the_example_gives_no_warning(tmp_path):
    work = tmp_path / "run"
    shutil.copytree(os.path.join(SOURCE_DIR, "examples/monthly"), work)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert reduvav.run(work, threads=2).warnings == []
        assert reduvav.read_run(work)["coefficients"] is None


def test_read_run_takes_the_refined_tables_of_this_run_only(tmp_path):
    work = batch_run(tmp_path, "examples/monthly", "--refine")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run = reduvav.read_run(work)
    lines = (work / "out" / "Coefficients.csv").read_text().splitlines()
    assert list(run["coefficients"].columns) == list(reduvav.COEFFICIENTS_COLUMNS)
    assert list(reduvav.COEFFICIENTS_COLUMNS.values()) == lines[0].split(",")
    assert len(run["coefficients"]) == len(lines) - 1
    assert run["coefficients"]["component"].dtype == "int64"
    assert list(run["fit"]["file"]) == ["north.dat", "south.dat"]
    assert list(run["fit"].columns) == list(reduvav.FIT_COLUMNS)
    assert run["fit"]["points"].dtype == "int64"
    value = float(lines[1].split(",")[3])
    assert run["coefficients"]["value"].iloc[0] == value
    uncertainty = run["uncertainty"]
    lines = (work / "out" / "Uncertainty.csv").read_text().splitlines()
    assert list(uncertainty.columns) == list(reduvav.UNCERTAINTY_COLUMNS)
    assert list(reduvav.UNCERTAINTY_COLUMNS.values()) == lines[0].split(",")
    assert len(uncertainty) == len(lines) - 1
    assert set(uncertainty["statistic"]) == set(run["statistics"].columns)
    assert uncertainty["value"].iloc[0] == float(lines[1].split(",")[2])

    # A plain run in the same directory leaves the refined tables behind.
    reduvav.run(work, threads=2)
    assert (work / "out" / "Coefficients.csv").exists()
    with pytest.warns(reduvav.StaleTablesWarning) as caught:
        run = reduvav.read_run(work)
    assert [str(w.message).split(" (")[0] for w in caught] == [
        f"{work / 'out' / 'Coefficients.csv'} and {work / 'out' / 'Fit.csv'} are not of the run that wrote "
        "Statistics.csv",
        f"{work / 'out' / 'Uncertainty.csv'} is not of the run that wrote Statistics.csv"]
    assert run["coefficients"] is None and run["fit"] is None and run["uncertainty"] is None
    assert sorted(run["results"]) == ["north.dat", "south.dat"]

    # Tables of other series, or one of the two alone, are not this run's either.
    (work / "files.dat").write_text("south.dat\n")
    reduvav.run(work, threads=2, refine=True)
    (work / "files.dat").write_text("north.dat\nsouth.dat\n")
    reduvav.run(work, threads=2)
    for change in (lambda: None, lambda: (work / "out" / "Coefficients.csv").unlink()):
        change()
        with pytest.warns(reduvav.ReduvavWarning, match="left out"):
            assert reduvav.read_run(work)["fit"] is None

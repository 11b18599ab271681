"""reduvav.fit and reduvav.run with the refined fit, against the program's `--refine` run."""

import csv
import math
import os

import numpy as np
import pandas as pd
import pytest

import reduvav
from conftest import batch_run, model_settings, read_series
from test_fit import annual_example, assert_predicted_as_written
from test_run import copy_example


def same(a, b):
    """Equal to the bit, NaN equal to NaN."""
    return (math.isnan(a) and math.isnan(b)) or (a == b and math.copysign(1, a) == math.copysign(1, b))


def read_csv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


@pytest.mark.parametrize("example", ["examples/monthly", "bench/data/daily", "annual"])
def test_a_refined_fit_matches_the_refined_batch_run(tmp_path, example):
    if example == "annual":
        example = annual_example(tmp_path)
    work = batch_run(tmp_path, example, "--refine")
    settings, resolution, period = model_settings(work / "config.dat")
    model = reduvav.Model(**settings)
    with open(work / "out" / "Statistics.csv") as f:
        stat_rows = f.read().splitlines()[1:]
    coefficient_rows = read_csv(work / "out" / "Coefficients.csv")
    fit_rows = {row["File"]: row for row in read_csv(work / "out" / "Fit.csv")}
    uncertainty_rows = read_csv(work / "out" / "Uncertainty.csv")
    protocol = (work / "Protocol.txt").read_text().splitlines()
    names = (work / "files.dat").read_text().split()
    assert sorted(fit_rows) == sorted(names)
    for name, stat_row in zip(names, stat_rows):
        series = read_series(work / "data" / name, resolution)
        result = reduvav.fit(series, model, period=period, refine=True)

        assert result.result_text == (work / "out" / ("Res_" + name)).read_text()
        assert result.statistics_row(name) == stat_row

        rows = [r for r in coefficient_rows if r["File"] == name and r["coefficient"] != "half_life"]
        assert len(rows) == result.coefficients.size == len(result.params)
        interval = result.conf_int()
        for r in rows:
            i, column = int(r["component"]), r["coefficient"]
            assert same(result.coefficients.loc[i, column], float(r["value"])), (name, i, column)
            assert same(result.params[i, column], float(r["value"])), (name, i, column)
            assert same(result.errors.loc[i, column], float(r["standard error"])), (name, i, column)
            assert same(result.bse[i, column], float(r["standard error"])), (name, i, column)
            assert same(interval.loc[(i, column), "lower"], float(r["lower 95%"])), (name, i, column)
            assert same(interval.loc[(i, column), "upper"], float(r["upper 95%"])), (name, i, column)

        expected_fit = fit_rows[name]
        assert list(result.fit) == [reduvav._names.snake_name(h) for h in list(expected_fit)[1:]]
        assert [result.fit["points"], result.fit["parameters"]] == \
            [int(expected_fit["points"]), int(expected_fit["parameters"])]
        for key in list(expected_fit)[3:]:
            assert same(result.fit[reduvav._names.snake_name(key)], float(expected_fit[key])), (name, key)
        assert result.df_resid == result.fit["points"] - result.fit["parameters"]

        # The model at the rows' dates is the result file's, to the bit.
        assert_predicted_as_written(result, work / "out" / ("Res_" + name))

        assert result.notes == [line for line in protocol if line.startswith(f"Refined fit of {name}: ")]

        # The statistics' intervals are the rows of Uncertainty.csv, to the bit.
        intervals = result.statistics_intervals
        assert list(intervals.index) == list(result.statistics.index)
        assert list(intervals.columns) == ["value", "se", "lower", "upper", "method"]
        rows = [r for r in uncertainty_rows if r["File"] == name]
        assert [reduvav._names.snake_name(r["statistic"]) for r in rows] == list(intervals.index)
        for r, (statistic, got) in zip(rows, intervals.iterrows()):
            for column, key in [("value", "value"), ("se", "standard error"), ("lower", "lower 95%"),
                                ("upper", "upper 95%")]:
                assert same(got[column], float(r[key])), (name, statistic, column)
            assert got["method"] == r["method"]
        assert intervals["value"].tolist() == result.statistics.tolist()


def test_a_refined_run_writes_what_the_program_writes_with_refine(tmp_path):
    expected = batch_run(tmp_path, "examples/monthly", "--refine")
    work = copy_example(tmp_path)
    result = reduvav.run(work, threads=2, refine=True)
    assert result.status == 0, result.errors
    for name in ("Protocol.txt", "out/Statistics.csv", "out/Coefficients.csv", "out/Fit.csv",
                 "out/Res_north.dat", "out/Res_south.dat"):
        assert (work / name).read_bytes() == (expected / name).read_bytes(), name

    plain = copy_example(tmp_path / "plain")
    assert reduvav.run(plain, threads=2).status == 0
    assert not (plain / "out" / "Coefficients.csv").exists() and not (plain / "out" / "Fit.csv").exists()


def monthly(values, start="2001-01-01"):
    return pd.Series(values, index=pd.date_range(start, periods=len(values), freq="MS"), name="station")


T = np.arange(1, 121) / 12
NOISE = np.random.default_rng(7).normal(0, 0.05, len(T))
DECAY = 10 * np.exp(-0.05 * T) + np.cos(2 * np.pi * T) + NOISE


@pytest.mark.parametrize("values,ranges,undefined,note", [
    # Free everywhere: every error defined.
    (DECAY, [(0.0, 0.2)], [], None),
    # The optimum lies beyond the range: a0 is held at the bound, without an error.
    (DECAY, [(0.1, 0.2)], ["a0"], "a0 of component 1 fixed at its range bound"),
    # Nothing to refine: the grid result with no errors at all.
    (np.full(len(T), 3.0), [(0.0, 0.2)], "all", "flat data: grid result kept"),
], ids=["free", "at-bound", "flat"])
def test_errors_are_shaped_like_the_coefficients_and_nan_where_undefined(values, ranges, undefined, note):
    model = reduvav.Model(ranges=ranges, periods=[1.0], harmonics=2)
    result = reduvav.fit(monthly(values), model, refine=True)
    errors = result.errors
    assert errors.shape == result.coefficients.shape
    assert list(errors.columns) == list(result.coefficients.columns)
    assert list(errors.index) == list(result.coefficients.index)
    undefined = list(errors.columns) if undefined == "all" else undefined
    assert [c for c in errors.columns if math.isnan(errors.loc[1, c])] == undefined
    assert (errors.drop(columns=undefined).to_numpy() > 0).all()
    if note is None:
        assert result.notes == []
    else:
        assert any(n.startswith(f"Refined fit of station: {note}") for n in result.notes), result.notes
    assert result.fit["points"] == len(T)


def test_without_refine_the_fit_is_the_plain_one():
    model = reduvav.Model(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=2)
    plain = reduvav.fit(monthly(DECAY), model)
    assert plain.errors is None and plain.notes is None and plain.fit is None
    for what in (lambda: plain.conf_int(), lambda: plain.bse, lambda: plain.tvalues,
                 lambda: plain.statistics_intervals):
        with pytest.raises(ValueError, match="need the refined fit: fit with refine=True"):
            what()
    refined = reduvav.fit(monthly(DECAY), model, refine=True)
    # The refinement moves the model off the grid; the plain fit is not touched by it.
    assert refined.statistics["total_reduction"] != plain.statistics["total_reduction"]
    assert reduvav.fit(monthly(DECAY), model).result_text == plain.result_text


def test_refined_values_are_read_in_double_precision():
    model = reduvav.Model(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=2)
    with pytest.raises(ValueError, match="does not fit single precision"):
        reduvav.fit(monthly(DECAY * 1e38), model)
    # Beyond single precision, yet a number the refined run reads.
    assert reduvav.fit(monthly(DECAY * 1e38), model, refine=True).fit["points"] == len(T)
    # A difference below single precision reaches the refined fit only.
    exact = DECAY.astype("float32").astype("float64")
    nudged = exact + np.spacing(exact.astype("float32")).astype("float64") / 4
    assert reduvav.fit(monthly(nudged), model).result_text == reduvav.fit(monthly(exact), model).result_text
    assert reduvav.fit(monthly(nudged), model, refine=True).fit["ssq"] != \
        reduvav.fit(monthly(exact), model, refine=True).fit["ssq"]


@pytest.mark.parametrize("alpha,quantile", [
    # Quantiles of Student's t with 114 degrees of freedom (120 points, 6 parameters).
    (0.05, 1.98099230), (0.10, 1.65832997), (0.01, 2.61964499), (0.5, 0.67664792),
])
def test_conf_int_follows_students_t_of_the_fits_degrees_of_freedom(alpha, quantile):
    model = reduvav.Model(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=2)
    result = reduvav.fit(monthly(DECAY), model, refine=True)
    assert result.df_resid == 114
    interval = result.conf_int(alpha)
    assert list(interval.columns) == ["lower", "upper"]
    assert list(interval.index) == list(result.params.index)
    half = (interval["upper"] - interval["lower"]) / 2
    assert np.allclose(half / result.bse, quantile, rtol=1e-6)
    assert (result.tvalues == result.params / result.bse).all()


@pytest.mark.parametrize("alpha,error", [(0, ValueError), (1.5, ValueError), ("0.05", TypeError),
                                         (True, TypeError)])
def test_conf_int_refuses_a_level_outside_zero_to_one(alpha, error):
    model = reduvav.Model(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=2)
    with pytest.raises(error, match="alpha"):
        reduvav.fit(monthly(DECAY), model, refine=True).conf_int(alpha)


def test_repr_and_summary_say_what_was_fitted_and_how_well():
    model = reduvav.Model(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=2)
    plain = reduvav.fit(monthly(DECAY), model)
    refined = reduvav.fit(monthly(DECAY), model, refine=True)
    assert repr(plain) == f"<reduvav.Fit of 'station': 120 points, 2001-2010, monthly, ssq={plain.ssq:.6g}, grid search>"
    assert repr(refined).endswith(", refined>")
    assert refined.ssq == refined.fit["ssq"]

    text = refined.summary()
    lines = text.splitlines()
    assert "refined least squares" in lines[0]
    for label in ("Series:", "Points:", "Parameters:", "Df residuals:", "Sum of squares:"):
        assert any(label in line for line in lines), label
    header = next(line for line in lines if "std err" in line).split()
    assert header == ["coef", "std", "err", "t", "[0.025", "0.975]"]
    a0 = next(line for line in lines if line.startswith("a0 [1]")).split()[2:]
    interval = refined.conf_int().loc[(1, "a0")]
    assert [float(v) for v in a0] == pytest.approx(
        [refined.params[1, "a0"], refined.bse[1, "a0"], refined.tvalues[1, "a0"], interval["lower"], interval["upper"]],
        rel=1e-5)
    for name in list(refined.statistics.index) + ["r2", "aic", "bic"]:
        assert f"{name}:" in text, name

    text = plain.summary()
    assert "grid search" in text.splitlines()[0] and "std err" not in text
    assert "refine=True" in text.splitlines()[-1]


def test_summary_lists_the_warnings():
    with pytest.warns(reduvav.SearchEdgeWarning):
        result = reduvav.fit(monthly(DECAY), reduvav.Model(ranges=[(0.0, 0.03)], periods=[1.0], harmonics=2))
    assert result.warnings and all(f"Warning: {w}" in result.summary() for w in result.warnings)

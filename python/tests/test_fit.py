"""reduvav.fit against the batch program on the same data, and reduvav.Model's checks."""

import math

import numpy as np
import pandas as pd
import pytest

import reduvav
from conftest import batch_run, e14, model_settings, read_series, result_lines

ANNUAL_CONFIG = b"data/\nout/\n1961 2010\nannual\n1\n0\n0.0 0.1\n"


def annual_example(tmp_path):
    data = tmp_path / "source" / "annual" / "data"
    data.mkdir(parents=True)
    (data.parent / "config.dat").write_bytes(ANNUAL_CONFIG)
    (data.parent / "files.dat").write_bytes(b"station.dat\n")
    lines = [f"{1961 + y} {50 * math.exp(-0.03 * (y + 1)) + 0.7 * math.sin(1.7 * y):.4f}\n" for y in range(50)]
    (data / "station.dat").write_text("".join(lines))
    return data.parent


@pytest.mark.parametrize("example", ["examples/monthly", "bench/data/daily", "annual"])
def test_a_fit_matches_the_batch_run_on_the_same_data(tmp_path, example):
    if example == "annual":
        example = annual_example(tmp_path)
    work = batch_run(tmp_path, example)
    settings, resolution, period = model_settings(work / "config.dat")
    model = reduvav.Model(**settings)
    with open(work / "out" / "Statistics.csv") as f:
        header, *stat_rows = f.read().splitlines()
    for name, stat_row in zip((work / "files.dat").read_text().split(), stat_rows):
        series = read_series(work / "data" / name, resolution)
        result = reduvav.fit(series, model, period=period)
        expected = (work / "out" / ("Res_" + name)).read_text()

        # The program's own writer on the fit gives the batch's bytes.
        assert result.result_text == expected
        assert result.statistics_row(name) == stat_row
        assert result.statistics_row('a,"b".dat') == '"a,""b"".dat"' + stat_row[len(name):]

        # The tables hold the same numbers.
        lines = expected.splitlines()
        ncomp = settings["components"]
        assert [",".join(e14(v) for v in row) for row in result.coefficients.itertuples(index=False)] == \
            lines[1:1 + ncomp]
        assert result_lines(result.rows, resolution == "daily") == lines[2 + ncomp:]
        assert list(result.statistics) == header.split(",")
        assert ",".join([name] + [e14(v) for v in list(result.statistics.values())[1:]]) == stat_row


def test_coefficient_columns_follow_the_result_file():
    model = reduvav.Model(components=2, power=1, ranges=[(0, 0.1), (-0.01, 0.01), (0.1, 0.5), (-0.01, 0.01)],
                          periods=[1.0, 0.5], harmonics=2)
    t = np.arange(1, 121) / 12
    values = 10 * np.exp(-0.05 * t) + 3 * np.exp(-0.3 * t) + np.cos(2 * np.pi * t)
    result = reduvav.fit(pd.Series(values, index=pd.date_range("2001-01-01", periods=120, freq="MS")), model)
    assert list(result.coefficients.columns) == [
        "a0", "a1", "amplitude",
        "cos_1_1", "sin_1_1", "cos_1_2", "sin_1_2", "cos_2_1", "sin_2_1", "cos_2_2", "sin_2_2"]
    assert list(result.coefficients.index) == [1, 2]
    assert list(result.rows.columns) == ["date", "value", "main", "seasonal", "trend", "residue"]
    assert len(result.rows) == 120


def test_dates_and_values_as_arrays_give_the_same_fit():
    model = reduvav.Model(ranges=[(0.0, 0.2)], periods=[1.0], harmonics=1)
    dates = pd.date_range("1991-01-31", periods=48, freq="M")  # month ends are months as well
    values = 20 * np.exp(-0.04 * np.arange(1, 49) / 12) + np.sin(np.arange(48))
    from_series = reduvav.fit(pd.Series(values, index=dates), model)
    from_arrays = reduvav.fit((dates.to_numpy(), values.tolist()), model, resolution="monthly")
    assert from_arrays.result_text == from_series.result_text


@pytest.mark.parametrize("settings,message", [
    (dict(components=6, ranges=[(0, 1)] * 6), "Number of exponential components should be less or equal 5"),
    (dict(components=0, ranges=[]), "Number of exponential components should be at least 1"),
    (dict(power=3, ranges=[(0, 1)] * 4), "Power of approximation of exponential coefficient should be less or equal 2"),
    (dict(power=-1, ranges=[]), "Power of approximation of exponential coefficient should be at least 0"),
    (dict(components=3, power=1, ranges=[(0, 1)] * 6), "Number of exponent coefficients should be less or equal 5"),
    (dict(ranges=[(0, 1)], periods=[1.0] * 6), "Number of harmonic components should be less or equal 5"),
    (dict(ranges=[(0, 1)], periods=[1.0, 0.0]), "Period of a harmonic component should not be 0"),
    (dict(ranges=[(0, 1)], harmonics=6), "Number of harmonics should be less or equal 5"),
    (dict(ranges=[(0, 1)], harmonics=-1), "Number of harmonics should be at least 0"),
    (dict(components=5, ranges=[(0, 1)] * 5, periods=[1.0] * 5, harmonics=5),
     "Number of linear unknowns should be less or equal 250"),
    (dict(components=2, ranges=[(0, 1)]), "2 exponent coefficients need 2 ranges, 1 given"),
    (dict(ranges=[(0, 1, 2)]), "range 1 must be a pair (low, high)"),
], ids=["components-6", "components-0", "power-3", "power-minus-1", "coefficients-6", "harmonic-components-6",
        "period-0", "harmonics-6", "harmonics-minus-1", "unknowns-255", "ranges-missing", "range-not-a-pair"])
def test_model_refuses_what_the_program_stops_on(settings, message):
    with pytest.raises(ValueError) as raised:
        reduvav.Model(**settings)
    assert str(raised.value) == message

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
        assert result_lines(result.rows, resolution == "daily", result._dates[0]) == lines[2 + ncomp:]
        # As written (six digits), and as the series file has it.
        assert [v for v in result.rows["value"].dropna()] == list(series.loc[str(period[0]):str(period[1])])
        assert list(result.statistics.index) == [reduvav._names.snake_name(h) for h in header.split(",")[1:]]
        assert ",".join([name] + [e14(v) for v in result.statistics]) == stat_row
        assert_predicted_as_written(result, work / "out" / ("Res_" + name))


def assert_predicted_as_written(result, path):
    """predict() at the rows' dates, and at the same dates given, is the Res_ file's model to the bit."""
    written = reduvav.read_result_file(path).rows
    columns = ["trend"] if result.resolution == "annual" else ["main", "seasonal", "trend"]
    for predicted in (result.predict(), result.predict(result.rows.index.dropna())):
        rows = written.loc[predicted.index] if len(predicted) < len(written) else written
        for c in columns:
            # The file's E14.6 text of the prediction is the file's text; the fit's rows hold the very doubles.
            assert [e14(v) for v in predicted[c]] == [e14(v) for v in rows[c]], c
            assert (predicted[c].to_numpy() == result.rows[c].loc[predicted.index].to_numpy()).all(), c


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
    assert list(result.rows.columns) == ["value", "main", "seasonal", "trend", "residue"]
    assert isinstance(result.rows.index, pd.DatetimeIndex) and result.rows.index.name == "date"
    assert len(result.rows) == 120
    # The values as the fit read them, single precision, shown as their shortest decimals.
    assert (result.rows["value"].to_numpy().astype("float32") == values.astype("float32")).all()
    assert [str(v) for v in result.rows["value"]] == [str(v) for v in values.astype("float32")]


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
    (dict(ranges=[(0.5, -0.3)]), "the range of a0 of component 1 runs from 0.5 down to -0.3"),
    (dict(components=2, power=1, ranges=[(0, 1)] * 3 + [(2, 1)]),
     "the range of a1 of component 2 runs from 2.0 down to 1.0"),
    (dict(ranges=[(0, 10**400)]), "the range of a0 of component 1 must be finite"),
    (dict(ranges=[(float("nan"), 1)]), "the range of a0 of component 1 must be finite"),
    (dict(components=2**40, ranges=[]), "Number of exponential components should be less or equal 5"),
    (dict(harmonics=-2**40, ranges=[(0, 1)]), "Number of harmonics should be at least 0"),
], ids=["components-6", "components-0", "power-3", "power-minus-1", "coefficients-6", "harmonic-components-6",
        "period-0", "harmonics-6", "harmonics-minus-1", "unknowns-255", "ranges-missing", "range-not-a-pair",
        "range-reversed", "range-reversed-of-the-last", "range-beyond-double", "range-nan", "components-beyond-32-bits", "harmonics-beyond-32-bits"])
def test_model_refuses_what_the_program_stops_on(settings, message):
    with pytest.raises(ValueError) as raised:
        reduvav.Model(**settings)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("settings,message", [
    (dict(components="2", ranges=[(0, 1)]), "components must be a whole number (int), not '2'"),
    (dict(components=1.0, ranges=[(0, 1)]), "components must be a whole number (int), not 1.0"),
    (dict(power=True, ranges=[(0, 1)]), "power must be a whole number (int), not True"),
    (dict(ranges=[(0, 1)], periods="12"), "periods must be a list of numbers (years), not '12'"),
    (dict(ranges=[(0, 1)], periods=1.0), "periods must be a list of numbers (years), not 1.0"),
    (dict(ranges=[(0, 1)], periods=["1"]), "period 1 must be a number, not '1'"),
    (dict(ranges=[(0, 1)], periods=[1j]), "period 1 must be a number, not 1j"),
    (dict(ranges="0 1"), "ranges must be a list of pairs (low, high), not '0 1'"),
    (dict(ranges=[("0", 1)]), "the range of a0 of component 1 must be a number, not '0'"),
], ids=["components-str", "components-float", "power-bool", "periods-str", "periods-number", "period-str",
        "period-complex", "ranges-str", "range-str"])
def test_model_refuses_a_wrong_type_with_what_it_expects(settings, message):
    with pytest.raises(TypeError) as raised:
        reduvav.Model(**settings)
    assert str(raised.value) == message


def test_model_needs_ranges_and_takes_one_pair_for_one_coefficient():
    with pytest.raises(TypeError, match="ranges"):
        reduvav.Model()
    assert reduvav.Model((0, 0.2)).ranges == reduvav.Model([(0, 0.2)]).ranges == [(0.0, 0.2)]
    assert reduvav.Model((0.1, 0.1)).ranges == [(0.1, 0.1)]  # a range of one point is a fixed coefficient


def test_predict_extrapolates_the_trend_and_takes_the_resolutions_part_of_a_date():
    model = reduvav.Model((0.0, 0.2), periods=[1.0], harmonics=1)
    t = np.arange(1, 121) / 12
    series = pd.Series(10 * np.exp(-0.05 * t) + np.cos(2 * np.pi * t), index=pd.date_range("2001-01-01", periods=120,
                                                                                            freq="MS"))
    result = reduvav.fit(series, model)
    far = result.predict(["2030-01-01", "1990-01-01", "2030-01-20"])
    assert list(far.columns) == ["main", "seasonal", "trend"]
    assert list(far.index) == [pd.Timestamp(2030, 1, 1), pd.Timestamp(1990, 1, 1), pd.Timestamp(2030, 1, 20)]
    assert (far["trend"] == far["main"] + far["seasonal"]).all()
    # Monthly: a day within the month is the month; the main component decays on past the data.
    assert far.iloc[0].tolist() == far.iloc[2].tolist()
    assert far["main"].iloc[1] > result.rows["main"].iloc[0] > result.rows["main"].iloc[-1] > far["main"].iloc[0]
    a0, amplitude = result.coefficients.loc[1, "a0"], result.coefficients.loc[1, "amplitude"]
    assert far["main"].iloc[0] == pytest.approx(amplitude * math.exp(-a0 * (29 + 1 / 12)), rel=1e-6)
    for dates, error in [(["2030-01-01", None], ValueError), ("2030-01-01", TypeError), (5, TypeError)]:
        with pytest.raises(error, match="dates"):
            result.predict(dates)

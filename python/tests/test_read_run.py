"""reduvav.read_run: the statistics table and every Res_ file of a run, read back as DataFrames."""

import math
import os

import pandas as pd
import pytest

import reduvav
from conftest import batch_run, e14, result_lines, within_seconds


@pytest.mark.parametrize("example,daily", [("examples/monthly", False), ("bench/data/daily", True)],
                         ids=["monthly", "daily"])
def test_a_batch_run_reads_back_field_for_field(tmp_path, example, daily):
    work = batch_run(tmp_path, example)
    run = reduvav.read_run(work)

    with open(work / "out" / "Statistics.csv") as f:
        stat_lines = f.read().splitlines()
    stats = run["statistics"]
    header = stat_lines[0].split(",")
    assert stats.index.name == "file" and list(stats.columns) == list(reduvav.STATISTICS_COLUMNS)[1:]
    assert list(reduvav.STATISTICS_COLUMNS.values()) == header
    rebuilt = [",".join([name] + [e14(v) for v in row]) for name, row in zip(stats.index, stats.itertuples(index=False))]
    assert rebuilt == stat_lines[1:]

    assert sorted(run["results"]) == sorted(stats.index)
    for name, frame in run["results"].items():
        assert list(frame.columns) == ["value", "main", "seasonal", "trend", "residue"]
        assert isinstance(frame.index, pd.DatetimeIndex) and frame.index.name == "date"
        with open(work / "out" / ("Res_" + name)) as f:
            lines = f.read().splitlines()
        header = next(n for n, line in enumerate(lines) if line.startswith("Year,"))
        assert result_lines(frame, daily) == lines[header + 1:]
        # The coefficient lines, named by the model of config.dat.
        coefficients = run["result_coefficients"][name]
        assert coefficients.columns[0] == "a0" and "amplitude" in coefficients.columns
        assert [",".join(e14(v) for v in row) for row in coefficients.itertuples(index=False)] == lines[1:header]


def test_the_example_has_a_gap_as_nan_and_whole_calendar_years(tmp_path):
    frame = reduvav.read_run(batch_run(tmp_path, "examples/monthly"))["results"]["north.dat"]
    assert len(frame) == 12 * 20
    assert frame.index[0] == pd.Timestamp(1991, 1, 1)
    assert frame.index[-1] == pd.Timestamp(2010, 12, 1)
    may96 = frame.loc[pd.Timestamp(1996, 5, 1)]
    assert math.isnan(may96["value"]) and math.isnan(may96["residue"])
    assert may96["trend"] == pytest.approx(35.3315)


FIFO, ZERO_DEVICE = object(), object()  # what write makes instead of a file


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    if text is FIFO:
        os.mkfifo(path)
    elif text is ZERO_DEVICE:
        os.symlink("/dev/zero", path)
    else:
        path.write_bytes(text.encode())


SEASONAL_HEADER = ("File,total reduction,average reduction,maximum reduction,minimum reduction,"
                   "seasonal variations,phase shift,resudual component")
ANNUAL_HEADER = "File,total reduction,average reduction,maximum reduction,minimum reduction,resudual component"
STAT_VALUES = ",  0.100000E+00,  0.200000E+00,  0.300000E+00,  0.400000E+00,           NaN,      Infinity,  0.123457+100"


@pytest.fixture
def daily_run(tmp_path):
    """A run written by hand: a prefix without separator (and a carriage return after it),
    a quoted name with a comma, a name in a folder, numbers the E14.6 field writes specially."""
    write(tmp_path / "config.dat", "data/\nres\r\n1900 1900\ndaily\n")
    write(tmp_path / "resStatistics.csv",
          SEASONAL_HEADER + "\n" + '"a,b.dat"' + STAT_VALUES + "\n" + "sub/c.dat" + STAT_VALUES + "\n")
    head = "Lambda, Coeffs\n  0.1,  0.2\nYear, Month, Day, Value, Main comp, Seasonal comp, Trend, Residue\n"
    rows = [f" 1900,{m:5d},{d:5d},,  0.000000E+00,  0.000000E+00,  0.000000E+00\n"
            for m, n in zip(range(1, 13), [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]) for d in range(1, n + 1)]
    rows[58] = " 1900,    2,   28,  0.100000E+01,  0.200000E+01,      Infinity,     -Infinity, -0.123457-100\n"
    rows[59] = " 1900,    2,   29,,  0.500000E+00,           NaN,  0.250000E+00\n"
    write(tmp_path / "resRes_a,b.dat", head + "".join(rows))
    # "Res_" goes in front of the whole name, folder included.
    write(tmp_path / "resRes_sub" / "c.dat", head)
    return tmp_path


def test_hand_written_daily_run(daily_run):
    run = reduvav.read_run(daily_run)
    stats = run["statistics"]
    assert list(stats.index) == ["a,b.dat", "sub/c.dat"]
    row = stats.iloc[0]
    assert row["total_reduction"] == 0.1
    assert math.isnan(row["seasonal_variations"])
    assert row["phase_shift"] == math.inf
    assert row["residual_component"] == 0.123457e100

    frame = run["results"]["a,b.dat"]
    assert len(frame) == 366
    first, leap_day = frame.iloc[58], frame.iloc[59]
    assert frame.index[58] == pd.Timestamp(1900, 2, 28)
    assert (first["value"], first["main"], first["seasonal"], first["trend"], first["residue"]) == \
        (1.0, 2.0, math.inf, -math.inf, -0.123457e-100)
    # The program's calendar has 29 February 1900; the Gregorian one has not.
    assert pd.isna(frame.index[59])
    assert math.isnan(leap_day["value"]) and math.isnan(leap_day["seasonal"])
    assert math.isnan(leap_day["residue"]) and leap_day["trend"] == 0.25

    empty = run["results"]["sub/c.dat"]
    assert list(empty.columns) == ["value", "main", "seasonal", "trend", "residue"]
    assert len(empty) == 0


def test_annual_layout_and_an_unquoted_name_with_commas(tmp_path):
    write(tmp_path / "config.dat", "in/\nout/\n2000 2001\nannual\n")
    write(tmp_path / "out" / "Statistics.csv",
          ANNUAL_HEADER + "\nx,y.dat,  0.100000E+00,  0.200000E+00,  0.300000E+00,  0.400000E+00,  0.500000E+00\n")
    write(tmp_path / "out" / "Res_x,y.dat",
          "Lambda, Coeffs\n  0.1,  0.2\nYear, Value, Trend, Residue\n"
          " 2000,  0.300000E+01,  0.200000E+01,  0.100000E+01\n 2001,,  0.150000E+01\n")
    run = reduvav.read_run(tmp_path)
    assert list(run["statistics"].index) == ["x,y.dat"]
    assert run["statistics"].iloc[0]["residual_component"] == 0.5
    frame = run["results"]["x,y.dat"]
    assert list(frame.columns) == ["value", "trend", "residue"]
    assert list(frame.index) == [pd.Timestamp(2000, 1, 1), pd.Timestamp(2001, 1, 1)]
    # No model lines in config.dat: the coefficients are numbered.
    assert list(run["result_coefficients"]["x,y.dat"].columns) == [1, 2]
    assert run["result_coefficients"]["x,y.dat"].iloc[0].tolist() == [0.1, 0.2]
    assert frame["value"].iloc[0] == 3.0 and math.isnan(frame["value"].iloc[1])
    assert frame["trend"].tolist() == [2.0, 1.5]


def test_statistics_saved_with_crlf_line_ends_still_read(tmp_path):
    write(tmp_path / "config.dat", "in/\nout/\n2000 2001\nmonthly\n")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "Statistics.csv").write_bytes((SEASONAL_HEADER + "\r\nn.dat" + STAT_VALUES + "\r\n").encode())
    write(tmp_path / "out" / "Res_n.dat", MONTHLY_HEAD + "".join(monthly_rows(2000, 1)))
    statistics = reduvav.read_run(tmp_path)["statistics"]
    assert list(statistics.columns) == list(reduvav.STATISTICS_COLUMNS)[1:]
    assert statistics.index[0] == "n.dat" and statistics.iloc[0, 0] == 0.1 and statistics.iloc[0, 6] == 0.123457e100


def test_a_run_without_treated_series_has_empty_tables(tmp_path):
    write(tmp_path / "config.dat", "in/\nout/\n2000 2001\nmonthly\n")
    write(tmp_path / "out" / "Statistics.csv", SEASONAL_HEADER + "\n")
    run = reduvav.read_run(tmp_path)
    assert list(run["statistics"].columns) == list(reduvav.STATISTICS_COLUMNS)[1:]
    assert len(run["statistics"]) == 0 and run["results"] == {}


MONTHLY_HEAD = "Lambda, Coeffs\n  0.1,  0.2\nYear, Month, Value, Main comp, Seasonal comp, Trend, Residue\n"
ONE, ZERO = "  0.100000E+01", "  0.000000E+00"
GOOD_ROW = f" 2000,    1,{ONE},{ONE},{ZERO},{ONE},{ZERO}\n"


def monthly_rows(first, years):
    return [f"{first + m // 12:5d},{m % 12 + 1:5d},{ONE},{ONE},{ZERO},{ONE},{ZERO}\n" for m in range(12 * years)]


TWENTY_YEARS = monthly_rows(2000, 20)


@pytest.mark.parametrize("files,error,message", [
    ({"config.dat": None}, FileNotFoundError, "config.dat: cannot be read"),
    ({"config.dat": "in/\n"}, ValueError, "config.dat: line 2 (the output prefix) is missing"),
    ({"config.dat": "in/\n" + "o" * 300 + "/\n2000 2001\nmonthly\n"}, ValueError,
     "config.dat: line 2: the output prefix is longer than"),
    ({"out/Statistics.csv": None}, FileNotFoundError, "Statistics.csv: cannot be read"),
    ({"out/Statistics.csv": ""}, ValueError, "Statistics.csv: the header line is missing"),
    ({"out/Statistics.csv": SEASONAL_HEADER + "\nn.dat,  0.100000E+00\n"}, ValueError,
     "Statistics.csv: line 2: 2 fields, the header has 8"),
    ({"out/Statistics.csv": ANNUAL_HEADER + "\nn.dat" + f",{ONE}" * 4 + ",          five\n"}, ValueError,
     "Statistics.csv: line 2: 'five' is not a number"),
    ({}, FileNotFoundError, "Res_n.dat: cannot be read"),
    ({"out/Res_n.dat": "Year, Month, Value\n"}, ValueError, "Res_n.dat: not a result file"),
    ({"out/Res_n.dat": MONTHLY_HEAD + GOOD_ROW + f" 2000,    2,{ONE},{ONE}\n"}, ValueError,
     "Res_n.dat: line 5: 4 fields, a monthly row has 6 or 7"),
    ({"out/Res_n.dat": MONTHLY_HEAD + f" 2000,    x,{ONE},{ONE},{ZERO},{ONE},{ZERO}\n"},
     ValueError, "Res_n.dat: line 4: 'x' is not a year, month or day"),
    ({"out/Res_n.dat": MONTHLY_HEAD + f" 2000,    1,{ONE},{ONE},{ZERO},{ONE}\n"},
     ValueError, "Res_n.dat: line 4: a value needs a residue and a residue a value"),
    ({"out/Res_n.dat": MONTHLY_HEAD + f" 2000,    1,,{ONE},{ZERO},{ONE},{ZERO}\n"},
     ValueError, "Res_n.dat: line 4: a value needs a residue and a residue a value"),
    ({"out/Res_n.dat": MONTHLY_HEAD + f" 2000,    1,{ONE},{ONE},  0.000000E+0x,{ONE},{ZERO}\n"},
     ValueError, "Res_n.dat: line 4: '0.000000E+0x' is not a number"),
    ({"config.dat": FIFO}, ValueError, "config.dat: not a regular file"),
    ({"out/Statistics.csv": FIFO}, ValueError, "Statistics.csv: not a regular file"),
    ({"out/Res_n.dat": FIFO}, ValueError, "Res_n.dat: not a regular file"),
    ({"out/Res_n.dat": ZERO_DEVICE}, ValueError, "Res_n.dat: not a regular file"),
    ({"out/Res_n.dat": MONTHLY_HEAD + "".join(TWENTY_YEARS[:97])}, ValueError,
     "Res_n.dat: line 100: the file stops at 2008-01, before the end of that year: it is truncated"),
    ({"out/Res_n.dat": MONTHLY_HEAD + "".join(TWENTY_YEARS[1:])}, ValueError,
     "Res_n.dat: line 4: the date 2000-02 does not follow the dates before it"),
    ({"out/Res_n.dat": MONTHLY_HEAD + "".join(TWENTY_YEARS[:5] + TWENTY_YEARS[6:])}, ValueError,
     "Res_n.dat: line 9: the date 2000-07 does not follow the dates before it"),
    ({"out/Res_n.dat": MONTHLY_HEAD + f" 2000,    1,{ONE},{ONE},{ZERO},{ONE},  0.22662\n"}, ValueError,
     "Res_n.dat: line 4: '  0.22662' is not a field of 14 characters"),
    ({"out/Res_n.dat": MONTHLY_HEAD + "".join(TWENTY_YEARS[:2]) + TWENTY_YEARS[2][:-8]}, ValueError,
     "Res_n.dat: line 6 is cut short (no line end): the file is truncated"),
    ({"out/Res_n.dat": MONTHLY_HEAD + f"    2000,    1,{ONE},{ONE},{ZERO},{ONE},{ZERO}\n"}, ValueError,
     "Res_n.dat: line 4: '    2000' is not a field of 5 characters"),
    ({"out/Statistics.csv": SEASONAL_HEADER + "\nn.dat" + STAT_VALUES}, ValueError,
     "Statistics.csv: line 2 is cut short (no line end): the file is truncated"),
    ({"out/Statistics.csv": SEASONAL_HEADER + "\nn.dat" + STAT_VALUES[:-5] + "\n"}, ValueError,
     "Statistics.csv: line 2: '  0.12345' is not a field of 14 characters"),
    ({"out/Statistics.csv": SEASONAL_HEADER + "\n" + "n" * (4 << 20) + STAT_VALUES + "\n"}, ValueError,
     "Statistics.csv: line 2 is longer than 4 MiB"),
    ({"out/Statistics.csv": SEASONAL_HEADER + "\nn.dat" + STAT_VALUES.replace("0.100000E+00", "0.100000D+00") + "\n"},
     ValueError, "Statistics.csv: line 2: '0.100000D+00' is not a number"),
], ids=["no-config", "no-output-prefix", "output-prefix-too-long", "no-statistics", "empty-statistics", "short-statistics-row",
        "bad-statistic", "no-result-file", "no-column-header", "short-row", "bad-month",
        "value-without-residue", "residue-without-value", "bad-number", "fifo-config", "fifo-statistics",
        "fifo-result", "dev-zero-result", "truncated-result", "not-from-january", "month-left-out",
        "number-cut-mid-field", "cut-without-line-end", "wide-year", "statistics-without-line-end",
        "statistic-cut-mid-field", "over-long-line", "statistic-with-input-exponent"])
def test_damaged_runs_name_the_file_and_line(tmp_path, files, error, message):
    files = {"config.dat": "in/\nout/\n2000 2001\nmonthly\n",
             "out/Statistics.csv": SEASONAL_HEADER + "\nn.dat" + STAT_VALUES + "\n", **files}
    for name, text in files.items():
        if text is not None:
            write(tmp_path / name, text)
    with pytest.raises(error) as raised:
        with within_seconds(20):
            reduvav.read_run(tmp_path)
    assert message in str(raised.value)
    assert os.fspath(tmp_path) in str(raised.value)


@pytest.mark.parametrize("table,row,message", [
    ("Fit.csv", 1, "Fit.csv: line 2: 'abc' is not a whole number"),
    ("Fit.csv", 3, "Fit.csv: line 2: '0.5x' is not a number"),
    ("Coefficients.csv", 1, "Coefficients.csv: line 2: 'one' is not a whole number"),
    ("Coefficients.csv", 3, "Coefficients.csv: line 2: '0.5x' is not a number"),
    ("Uncertainty.csv", 2, "Uncertainty.csv: line 2: 'one' is not a number"),
], ids=["points", "ssq", "component", "coefficient", "statistic"])
def test_a_refined_table_with_a_garbage_field_is_refused_with_its_line(tmp_path, table, row, message):
    work = batch_run(tmp_path, "examples/monthly", "--refine")
    path = work / "out" / table
    lines = path.read_text().split("\n")
    fields = lines[1].split(",")
    fields[row] = "0.5x" if row == 3 else "abc" if table == "Fit.csv" else "one"
    lines[1] = ",".join(fields)
    path.write_text("\n".join(lines))
    with pytest.raises(ValueError) as raised:
        reduvav.read_run(work)
    assert message in str(raised.value) and os.fspath(path) in str(raised.value)


def test_a_refined_table_cut_short_is_refused(tmp_path):
    work = batch_run(tmp_path, "examples/monthly", "--refine")
    path = work / "out" / "Fit.csv"
    path.write_bytes(path.read_bytes()[:-3])
    with pytest.raises(ValueError, match="Fit.csv: line 3 is cut short"):
        reduvav.read_run(work)


def test_read_result_file_gives_rows_and_coefficients_named_by_a_model(tmp_path):
    work = batch_run(tmp_path, "examples/monthly")
    path = work / "out" / "Res_north.dat"
    lines = path.read_text().splitlines()
    plain = reduvav.read_result_file(path)
    assert isinstance(plain, reduvav.ResultFile)
    rows, coefficients = plain
    assert rows.equals(reduvav.read_run(work)["results"]["north.dat"])
    assert list(coefficients.columns) == list(range(1, len(lines[1].split(",")) + 1))
    assert [",".join(e14(v) for v in row) for row in coefficients.itertuples(index=False)] == \
        lines[1:1 + len(coefficients)]

    from conftest import model_settings
    settings, _, _ = model_settings(work / "config.dat")
    named = reduvav.read_result_file(path, reduvav.Model(**settings)).coefficients
    assert list(named.columns) == list(reduvav.read_run(work)["result_coefficients"]["north.dat"].columns)
    assert named.columns[0] == "a0" and named.to_numpy().tolist() == coefficients.to_numpy().tolist()

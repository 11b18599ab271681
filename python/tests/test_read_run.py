"""reduvav.read_run: the statistics table and every Res_ file of a run, read back as DataFrames."""

import math
import os

import pandas as pd
import pytest

import reduvav
from conftest import batch_run, e14, result_lines


@pytest.mark.parametrize("example,daily", [("examples/monthly", False), ("bench/data/daily", True)],
                         ids=["monthly", "daily"])
def test_a_batch_run_reads_back_field_for_field(tmp_path, example, daily):
    work = batch_run(tmp_path, example)
    run = reduvav.read_run(work)

    with open(work / "out" / "Statistics.csv") as f:
        stat_lines = f.read().splitlines()
    stats = run["statistics"]
    assert list(stats.columns) == stat_lines[0].split(",")
    rebuilt = [",".join([row[0]] + [e14(v) for v in row[1:]]) for row in stats.itertuples(index=False)]
    assert rebuilt == stat_lines[1:]

    assert sorted(run["results"]) == sorted(stats["File"])
    for name, frame in run["results"].items():
        assert list(frame.columns) == ["date", "value", "main", "seasonal", "trend", "residue"]
        assert frame["date"].dtype.kind == "M"
        with open(work / "out" / ("Res_" + name)) as f:
            lines = f.read().splitlines()
        header = next(n for n, line in enumerate(lines) if line.startswith("Year,"))
        assert result_lines(frame, daily) == lines[header + 1:]


def test_the_example_has_a_gap_as_nan_and_whole_calendar_years(tmp_path):
    frame = reduvav.read_run(batch_run(tmp_path, "examples/monthly"))["results"]["north.dat"]
    assert len(frame) == 12 * 20
    assert frame["date"].iloc[0] == pd.Timestamp(1991, 1, 1)
    assert frame["date"].iloc[-1] == pd.Timestamp(2010, 12, 1)
    may96 = frame[frame["date"] == pd.Timestamp(1996, 5, 1)].iloc[0]
    assert math.isnan(may96["value"]) and math.isnan(may96["residue"])
    assert may96["trend"] == pytest.approx(35.3315)


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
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
    write(tmp_path / "resRes_a,b.dat", head
          + " 1900,    2,   28,  0.100000E+01,  0.200000E+01,      Infinity,     -Infinity, -0.123457-100\n"
          + " 1900,    2,   29,,  0.500000E+00,           NaN,  0.250000E+00\n")
    # "Res_" goes in front of the whole name, folder included.
    write(tmp_path / "resRes_sub" / "c.dat", head)
    return tmp_path


def test_hand_written_daily_run(daily_run):
    run = reduvav.read_run(daily_run)
    stats = run["statistics"]
    assert list(stats["File"]) == ["a,b.dat", "sub/c.dat"]
    row = stats.iloc[0]
    assert row["total reduction"] == 0.1
    assert math.isnan(row["seasonal variations"])
    assert row["phase shift"] == math.inf
    assert row["resudual component"] == 0.123457e100

    frame = run["results"]["a,b.dat"]
    first, leap_day = frame.iloc[0], frame.iloc[1]
    assert first["date"] == pd.Timestamp(1900, 2, 28)
    assert (first["value"], first["main"], first["seasonal"], first["trend"], first["residue"]) == \
        (1.0, 2.0, math.inf, -math.inf, -0.123457e-100)
    # The program's calendar has 29 February 1900; the Gregorian one has not.
    assert pd.isna(leap_day["date"])
    assert math.isnan(leap_day["value"]) and math.isnan(leap_day["seasonal"])
    assert math.isnan(leap_day["residue"]) and leap_day["trend"] == 0.25

    empty = run["results"]["sub/c.dat"]
    assert list(empty.columns) == ["date", "value", "main", "seasonal", "trend", "residue"]
    assert len(empty) == 0


def test_annual_layout_and_an_unquoted_name_with_commas(tmp_path):
    write(tmp_path / "config.dat", "in/\nout/\n2000 2001\nannual\n")
    write(tmp_path / "out" / "Statistics.csv",
          ANNUAL_HEADER + "\nx,y.dat,  0.1E+00,  0.2E+00,  0.3E+00,  0.4E+00,  0.5E+00\n")
    write(tmp_path / "out" / "Res_x,y.dat",
          "Lambda, Coeffs\n  0.1,  0.2\nYear, Value, Trend, Residue\n"
          " 2000,  0.300000E+01,  0.200000E+01,  0.100000E+01\n 2001,,  0.150000E+01\n")
    run = reduvav.read_run(tmp_path)
    assert list(run["statistics"]["File"]) == ["x,y.dat"]
    assert run["statistics"].iloc[0]["resudual component"] == 0.5
    frame = run["results"]["x,y.dat"]
    assert list(frame.columns) == ["year", "value", "trend", "residue"]
    assert list(frame["year"]) == [2000, 2001]
    assert frame["value"].iloc[0] == 3.0 and math.isnan(frame["value"].iloc[1])
    assert frame["trend"].tolist() == [2.0, 1.5]


def test_a_run_without_treated_series_has_empty_tables(tmp_path):
    write(tmp_path / "config.dat", "in/\nout/\n2000 2001\nmonthly\n")
    write(tmp_path / "out" / "Statistics.csv", SEASONAL_HEADER + "\n")
    run = reduvav.read_run(tmp_path)
    assert list(run["statistics"].columns) == SEASONAL_HEADER.split(",")
    assert len(run["statistics"]) == 0 and run["results"] == {}


MONTHLY_HEAD = "Lambda, Coeffs\n  0.1,  0.2\nYear, Month, Value, Main comp, Seasonal comp, Trend, Residue\n"
GOOD_ROW = " 2000,    1,  0.1E+01,  0.1E+01,  0.0E+00,  0.1E+01,  0.0E+00\n"


@pytest.mark.parametrize("files,error,message", [
    ({"config.dat": None}, FileNotFoundError, "config.dat: cannot be read"),
    ({"config.dat": "in/\n"}, ValueError, "config.dat: line 2 (the output prefix) is missing"),
    ({"out/Statistics.csv": None}, FileNotFoundError, "Statistics.csv: cannot be read"),
    ({"out/Statistics.csv": ""}, ValueError, "Statistics.csv: the header line is missing"),
    ({"out/Statistics.csv": SEASONAL_HEADER + "\nn.dat,  0.1E+00\n"}, ValueError,
     "Statistics.csv: line 2: 2 fields, the header has 8"),
    ({"out/Statistics.csv": ANNUAL_HEADER + "\nn.dat,1,2,3,4,five\n"}, ValueError,
     "Statistics.csv: line 2: 'five' is not a number"),
    ({}, FileNotFoundError, "Res_n.dat: cannot be read"),
    ({"out/Res_n.dat": "Year, Month, Value\n"}, ValueError, "Res_n.dat: not a result file"),
    ({"out/Res_n.dat": MONTHLY_HEAD + GOOD_ROW + " 2000,    2,  0.1E+01,  0.1E+01\n"}, ValueError,
     "Res_n.dat: line 5: 4 fields, a monthly row has 6 or 7"),
    ({"out/Res_n.dat": MONTHLY_HEAD + " 2000,    x,  0.1E+01,  0.1E+01,  0.0E+00,  0.1E+01,  0.0E+00\n"},
     ValueError, "Res_n.dat: line 4: 'x' is not a year, month or day"),
    ({"out/Res_n.dat": MONTHLY_HEAD + " 2000,    1,  0.1E+01,  0.1E+01,  0.0E+00,  0.1E+01\n"},
     ValueError, "Res_n.dat: line 4: a value needs a residue and a residue a value"),
    ({"out/Res_n.dat": MONTHLY_HEAD + " 2000,    1,,  0.1E+01,  0.0E+00,  0.1E+01,  0.0E+00\n"},
     ValueError, "Res_n.dat: line 4: a value needs a residue and a residue a value"),
    ({"out/Res_n.dat": MONTHLY_HEAD + " 2000,    1,  0.1E+01,  0.1E+01,  0.0E+0x,  0.1E+01,  0.0E+00\n"},
     ValueError, "Res_n.dat: line 4: '0.0E+0x' is not a number"),
], ids=["no-config", "no-output-prefix", "no-statistics", "empty-statistics", "short-statistics-row",
        "bad-statistic", "no-result-file", "no-column-header", "short-row", "bad-month",
        "value-without-residue", "residue-without-value", "bad-number"])
def test_damaged_runs_name_the_file_and_line(tmp_path, files, error, message):
    files = {"config.dat": "in/\nout/\n2000 2001\nmonthly\n",
             "out/Statistics.csv": SEASONAL_HEADER + "\nn.dat" + STAT_VALUES + "\n", **files}
    for name, text in files.items():
        if text is not None:
            write(tmp_path / name, text)
    with pytest.raises(error) as raised:
        reduvav.read_run(tmp_path)
    assert message in str(raised.value)
    assert os.fspath(tmp_path) in str(raised.value)

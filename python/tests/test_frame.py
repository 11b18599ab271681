"""reduvav.fit_frame: every station of a table against a batch run over one series file per
station, wide and long tables, missing values, and the refusal of tables it cannot fit."""

import csv
import os
import subprocess
import warnings

import numpy as np
import pandas as pd
import pytest

import reduvav
from conftest import e14
from test_refine import same

CONFIG = "data/\nout/\n1991 2010\nmonthly\n1\n0\n0.0 0.15\n1\n1.0\n2\n"
MODEL = dict(ranges=[(0.0, 0.15)], periods=[1.0], harmonics=2)
DATES = pd.date_range("1991-01-01", periods=240, freq="MS")


def wide_table():
    """Monthly stations: plain ones, one with gaps and NaN padding at both ends, one at the
    top of what the search reaches (a warning), one of three points and one empty (skipped)."""
    rng = np.random.default_rng(7)
    t = np.arange(1, 241) / 12
    columns = {}
    for name, rate in [("north", 0.03), ("south", 0.05), ("steep", 0.1), ("gaps", 0.02)]:
        v = 50 * np.exp(-rate * t) * (1 + 0.1 * np.cos(2 * np.pi * t)) + rng.normal(0, 0.5, 240)
        columns[name] = np.round(v, 3)
    columns["gaps"][:30] = np.nan
    columns["gaps"][100:112] = np.nan
    columns["gaps"][-7:] = np.nan
    columns["few"] = np.full(240, np.nan)
    columns["few"][[5, 50, 90]] = [1.0, 2.0, 3.0]
    columns["empty"] = np.full(240, np.nan)
    return pd.DataFrame(columns, index=DATES)


def long_table(wide):
    """The same points as rows of station, date and value, shuffled."""
    rows = wide.rename_axis("date").reset_index().melt(id_vars="date", var_name="station", value_name="value")
    return rows.sample(frac=1, random_state=3).reset_index(drop=True)[["station", "date", "value"]]


def batch_of(tmp_path, wide, refine, threads):
    """The program's run over one series file per column (NaN left out): its working directory
    and standard error."""
    program = os.path.abspath(os.environ.get("REDUVAV", ""))
    if not os.path.isfile(program):
        pytest.skip("REDUVAV does not name the built program")
    work = tmp_path / "batch"
    (work / "data").mkdir(parents=True)
    (work / "out").mkdir()
    (work / "config.dat").write_text(CONFIG)
    (work / "files.dat").write_text("".join(f"{name}\n" for name in wide.columns))
    for name in wide.columns:
        column = wide[name].dropna()
        (work / "data" / name).write_text("".join(f"{d.year} {d.month} {v!r}\n" for d, v in column.items()))
    done = subprocess.run([program] + (["--refine"] if refine else []), cwd=work, capture_output=True,
                          env=dict(os.environ, OMP_NUM_THREADS=str(threads)))
    assert done.returncode == 0, done.stderr.decode()
    return work, done.stderr.decode()


def fit_quietly(*args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", reduvav.ReduvavWarning)
        return reduvav.fit_frame(*args, **kwargs)


@pytest.mark.parametrize("refine", [False, True], ids=["grid", "refined"])
@pytest.mark.parametrize("threads", [1, 3])
def test_every_number_is_the_batch_runs(tmp_path, refine, threads):
    wide = wide_table()
    work, errors = batch_of(tmp_path, wide, refine, threads)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        batch = reduvav.fit_frame(wide, reduvav.Model(**MODEL), refine=refine, threads=threads)
    assert batch.period == (1991, 2010) and batch.resolution == "monthly"

    with open(work / "out" / "Statistics.csv", newline="") as f:
        header, *rows = list(csv.reader(f))
    assert list(batch.statistics.index) == [row[0] for row in rows] == ["north", "south", "steep", "gaps"]
    assert [reduvav.STATISTICS_COLUMNS[c] for c in batch.statistics.columns] == header[1:]
    for row in rows:
        for column, text in zip(batch.statistics.columns, row[1:]):
            assert e14(batch.statistics.loc[row[0], column]).strip() == text.strip(), (row[0], column)
        result = batch.results[row[0]]
        assert result.result_text == (work / "out" / f"Res_{row[0]}").read_text(), row[0]
        assert result.statistics_row(row[0]) == ",".join(row)

    protocol = (work / "Protocol.txt").read_text()
    assert batch.skipped == {"few": "Too few valid points", "empty": "Too few valid points"}
    for name in batch.skipped:
        assert f"{name}. Skipping" in protocol
    expected = [line[len("reduvav: warning: "):] for line in errors.splitlines()]
    assert batch.warnings == expected
    assert [str(w.message) for w in caught] == expected
    assert all(issubclass(w.category, reduvav.ReduvavWarning) for w in caught)
    if refine:
        with open(work / "out" / "Fit.csv", newline="") as f:
            fit_header, *fit_rows = list(csv.reader(f))
        assert [reduvav.FIT_COLUMNS[c] for c in batch.fit.columns] == fit_header[1:]
        for row in fit_rows:
            for column, text in zip(batch.fit.columns, row[1:]):
                assert same(float(batch.fit.loc[row[0], column]), float(text)), (row[0], column)
    else:
        assert batch.fit is None
        assert batch.warnings and all(w.startswith("steep: ") for w in batch.warnings)
        assert all(w.category is reduvav.SearchEdgeWarning for w in caught)


def test_each_result_is_the_fit_of_its_column_and_long_is_wide():
    wide = wide_table()
    model = reduvav.Model(**MODEL)
    batch = fit_quietly(wide, model, threads=4)
    long = long_table(wide)
    rows = fit_quietly(long, model, threads=2)
    # In the order of first appearance.
    assert list(rows.results) == [s for s in long["station"].unique() if s in batch.results]
    for name in batch.results:
        alone = fit_quietly(wide[[name]].dropna(), model, period=batch.period).results[name]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", reduvav.ReduvavWarning)
            one = reduvav.fit(wide[name], model, period=batch.period, threads=1)
        for other in (rows.results[name], alone):
            assert other.result_text == batch.results[name].result_text
        assert type(batch.results[name]) is type(one)
        assert np.array_equal(batch.results[name].coefficients.to_numpy(), one.coefficients.to_numpy())
        pd.testing.assert_frame_equal(batch.results[name].rows, one.rows)
        assert np.array_equal(batch.statistics.loc[name].to_numpy(), one.statistics.to_numpy())
    pd.testing.assert_frame_equal(rows.statistics.loc[batch.statistics.index], batch.statistics)
    assert rows.skipped == batch.skipped
    # The NaN that pad a wide column are not missing points; a long table's NaN rows are.
    assert (batch.results["gaps"].points, batch.results["gaps"].missing) == (191, 12)
    assert (rows.results["gaps"].points, rows.results["gaps"].missing) == (191, 49)
    assert batch.results["north"].missing == 0


def test_resolution_and_period_are_the_tables():
    years = pd.date_range("1961-01-01", periods=50, freq="YS")
    frame = pd.DataFrame({"a": 50 * np.exp(-0.03 * np.arange(50)) + np.sin(np.arange(50)),
                          "b": 40 * np.exp(-0.02 * np.arange(50)) + np.cos(np.arange(50))}, index=years)
    frame.loc[:"1970", "b"] = np.nan
    batch = fit_quietly(frame, reduvav.Model(ranges=[(0.0, 0.1)], periods=[]))
    assert (batch.resolution, batch.period) == ("annual", (1961, 2010))
    assert batch.results["b"].rows["value"].notna().sum() == 40
    narrow = fit_quietly(frame, reduvav.Model(ranges=[(0.0, 0.1)], periods=[]), period=(1971, 2000))
    assert narrow.period == (1971, 2000)
    assert len(narrow.results["a"].rows) == 30


def test_the_lock_is_let_go_and_repr_says_what_was_fitted():
    import threading
    import time

    wide = pd.concat([wide_table()[["north", "south", "steep"]]] * 30, axis=1)
    wide.columns = [f"s{k}" for k in range(wide.shape[1])]
    ticks, span = [], []

    def work():
        begin = time.monotonic()
        span.append(fit_quietly(wide, reduvav.Model(**MODEL), threads=2))
        span.append(time.monotonic() - begin)

    worker = threading.Thread(target=work)
    worker.start()
    while worker.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    worker.join()
    assert max(b - a for a, b in zip(ticks, ticks[1:])) < 0.5 * span[1]
    assert repr(span[0]) == "<BatchFit: 90 stations fitted, 0 skipped, monthly 1991-2010, 30 warnings>"


BAD_TABLES = [
    ("a Series", lambda w: w["north"], TypeError, "fit one Series with reduvav.fit"),
    ("an array", lambda w: w.to_numpy(), TypeError, "not ndarray"),
    ("text values", lambda w: w.astype(str), TypeError, "column 'north' holds object"),
    ("booleans", lambda w: w > 30, TypeError, "holds bool"),
    ("complex values", lambda w: w.astype(complex), TypeError, "holds complex128"),
    ("neither wide nor long", lambda w: w.reset_index(drop=True), ValueError, "no column station, date, value"),
    ("long with its dates as the index", lambda w: long_table(w).set_index("date"), TypeError,
     r"column 'station' holds object, not real numbers; a long table has its dates in a column date"),
    ("long with text values", lambda w: long_table(w).astype({"value": str}), TypeError, "column value holds"),
    ("long with a bad date", lambda w: long_table(w).astype({"date": str}).replace("1991-05-01", "May"),
     ValueError, "cannot be read as dates"),
    ("long with a missing station", lambda w: long_table(w).replace("north", None), ValueError,
     "the station is missing"),
    ("two columns of one name", lambda w: w.rename(columns={"south": "north"}), ValueError,
     "two stations named 'north'"),
    ("an infinite value", lambda w: w.replace(w.iloc[3, 1], np.inf), ValueError,
     "station 'south': the value at 1991-04-01 is infinite"),
    ("a value beyond single precision", lambda w: w.replace(w.iloc[3, 1], 1e300), ValueError,
     "does not fit single precision"),
    ("a missing date", lambda w: w.set_axis(w.index.where(w.index != "1992-01-01"), axis=0), ValueError,
     "missing date (NaT) at position 12"),
    ("two values in a month", lambda w: pd.concat([w, w.iloc[[4]]]), ValueError,
     "station 'north': two values for the same month: 1991-05-01 and 1991-05-01"),
    ("all missing", lambda w: w * np.nan, ValueError, "the frame holds no value"),
]


@pytest.mark.parametrize("make,error,message", [case[1:] for case in BAD_TABLES], ids=[c[0] for c in BAD_TABLES])
def test_a_table_it_cannot_fit_is_refused_with_the_reason(make, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        fit_quietly(make(wide_table()), reduvav.Model(**MODEL))


@pytest.mark.parametrize("options,error,message", [
    (dict(model="a model"), TypeError, "model must be a reduvav.Model"),
    (dict(resolution="weekly"), ValueError, "resolution must be one of"),
    (dict(period=(2000, 1990)), ValueError, "ends before it begins"),
    (dict(period="1991"), ValueError, "period must be"),
    (dict(threads=0), ValueError, "threads must be from 1"),
])
def test_bad_options_are_refused(options, error, message):
    arguments = {"model": reduvav.Model(**MODEL), **options}
    with pytest.raises(error, match=message):
        fit_quietly(wide_table(), **arguments)


# Started as a child: says "ready", fits a table of seconds of work, then says how it ended.
LONG_TABLE = """
import numpy as np
import pandas as pd
import reduvav

t = np.arange(1, 901) / 12
values = 10 * np.exp(-0.05 * t) + 3 * np.exp(-0.3 * t) + np.cos(2 * np.pi * t)
frame = pd.DataFrame({f"s{k}": values for k in range(40)},
                     index=pd.date_range("1901-01-01", periods=900, freq="MS"))
model = reduvav.Model(components=2, power=1, ranges=[(0, 0.1), (-0.01, 0.01), (0.1, 0.5), (-0.01, 0.01)])
print("ready", flush=True)
try:
    reduvav.fit_frame(frame, model, threads=2)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_table_between_search_passes():
    from test_interrupt import FIT_ANSWER_SECONDS, interrupted

    word, took = interrupted(script=LONG_TABLE)
    assert word == "interrupted"
    assert took < FIT_ANSWER_SECONDS


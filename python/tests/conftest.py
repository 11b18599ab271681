"""Shared pieces of the package's tests: batch runs of the program in scratch folders, the
E14.6 field written independently of the program, and the skip where pandas is missing."""

import contextlib
import math
import os
import shutil
import signal
import subprocess

import pytest

SOURCE_DIR = os.environ.get("REDUVAV_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))


def pytest_configure(config):
    # ctest shows exit status 77 as a skipped test.
    for module in ("numpy", "pandas"):
        try:
            __import__(module)
        except ImportError:
            pytest.exit(f"skipped: the Python module {module} is not installed (Debian python3-{module})",
                        returncode=77)


def batch_run(tmp_path, example, *options):
    """Copies a shipped working directory (relative to the source tree) and runs the program
    in it with the options given; returns the copy's path."""
    program = os.path.abspath(os.environ.get("REDUVAV", ""))
    if not os.path.isfile(program) or not os.access(program, os.X_OK):
        pytest.skip("REDUVAV does not name the built program")
    work = tmp_path / os.path.basename(example)
    shutil.copytree(os.path.join(SOURCE_DIR, example), work,
                    ignore=shutil.ignore_patterns("Protocol.txt", "Res_*", "Statistics.csv", "Coefficients.csv", "Fit.csv",
                                                  "Uncertainty.csv"))
    (work / "out").mkdir(exist_ok=True)
    done = subprocess.run([program, *options], cwd=work, capture_output=True, env=dict(os.environ, OMP_NUM_THREADS="2"))
    assert done.returncode == 0, done.stderr.decode()
    return work


@contextlib.contextmanager
def within_seconds(seconds):
    """Ends what runs inside with a TimeoutError after `seconds`: a read that blocks on a
    FIFO or runs away on /dev/zero fails the test instead of hanging it."""
    def timed_out(signum, frame):
        raise TimeoutError(f"still running after {seconds} s")

    previous = signal.signal(signal.SIGALRM, timed_out)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, previous)


def e14(x):
    """The E14.6 field of a result file, from Python's own correctly rounded formatting."""
    if math.isnan(x):
        text = "NaN"
    elif math.isinf(x):
        text = "Infinity" if x > 0 else "-Infinity"
    elif x == 0:
        text = "0.000000E+00"
    else:
        mantissa, exponent = f"{abs(x):.5e}".split("e")
        e = int(exponent) + 1
        text = (("-" if x < 0 else "") + "0." + mantissa.replace(".", "")
                + (f"E{e:+03d}" if abs(e) <= 99 else f"{e:+04d}"))
    return text.rjust(14)


def result_lines(frame, daily, years=None):
    """The rows of a Res_ file rebuilt from its DataFrame (indexed by date; `years` the
    years of the rows, for dates the DatetimeIndex holds as NaT)."""
    lines = []
    annual = "main" not in frame.columns
    years = frame.index.year if years is None else years
    for year, date, row in zip(years, frame.index, frame.itertuples(index=False)):
        has_data = not math.isnan(row.value)
        if annual:
            fields = [f"{year:5d}"]
            model = [row.trend]
        else:
            fields = [f"{year:5d}", f"{date.month:5d}"]
            if daily:
                fields.append(f"{date.day:5d}")
            model = [row.main, row.seasonal, row.trend]
        fields.append(e14(row.value) if has_data else "")
        fields += [e14(v) for v in model]
        if has_data:
            fields.append(e14(row.residue))
        lines.append(",".join(fields))
    return lines


def model_settings(config_path):
    """The keyword arguments of reduvav.Model, the resolution and the period of a config.dat
    whose number lines carry nothing but their numbers and remarks."""
    with open(config_path) as f:
        lines = f.read().split("\n")
    first, last = (int(v) for v in lines[2].split()[:2])
    resolution = lines[3].strip()
    numbers = [line.split() for line in lines[4:]]
    components, power = int(numbers[0][0]), int(numbers[1][0])
    ncoef = components * (power + 1)
    ranges = [(float(r[0]), float(r[1])) for r in numbers[2:2 + ncoef]]
    periods, harmonics = [], 2
    if resolution != "annual":
        rest = numbers[2 + ncoef:]
        count = int(rest[0][0])
        periods = [float(v) for v in rest[1][:count]] if count else []
        harmonics = int(rest[2][0])  # after the periods line, also an empty one
    return (dict(components=components, power=power, ranges=ranges, periods=periods, harmonics=harmonics),
            resolution, (first, last))


def read_series(path, resolution):
    """A series file of well-formed lines (a heading line is passed over) as a pandas Series."""
    import pandas as pd

    ndate = {"daily": 3, "monthly": 2, "annual": 1}[resolution]
    dates, values = [], []
    with open(path) as f:
        for line in f:
            items = line.split()
            try:
                parts = [int(v) for v in items[:ndate]] + [1] * (3 - ndate)
                value = float(items[ndate])
            except (ValueError, IndexError):
                continue
            dates.append(pd.Timestamp(*parts))
            values.append(value)
    return pd.Series(values, index=pd.DatetimeIndex(dates), name=os.path.basename(path))

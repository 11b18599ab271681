"""Shared pieces of the package's tests: batch runs of the program in scratch folders, the
E14.6 field written independently of the program, and the skip where pandas is missing."""

import math
import os
import shutil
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


def batch_run(tmp_path, example):
    """Copies a shipped working directory (relative to the source tree) and runs the program
    in it; returns the copy's path."""
    program = os.path.abspath(os.environ.get("REDUVAV", ""))
    if not os.path.isfile(program) or not os.access(program, os.X_OK):
        pytest.skip("REDUVAV does not name the built program")
    work = tmp_path / os.path.basename(example)
    shutil.copytree(os.path.join(SOURCE_DIR, example), work,
                    ignore=shutil.ignore_patterns("Protocol.txt", "Res_*", "Statistics.csv"))
    (work / "out").mkdir(exist_ok=True)
    done = subprocess.run([program], cwd=work, capture_output=True, env=dict(os.environ, OMP_NUM_THREADS="2"))
    assert done.returncode == 0, done.stderr.decode()
    return work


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


def result_lines(frame, daily):
    """The rows of a Res_ file rebuilt from its DataFrame."""
    lines = []
    annual = "year" in frame.columns
    for row in frame.itertuples(index=False):
        has_data = not math.isnan(row.value)
        if annual:
            fields = [f"{row.year:5d}"]
            model = [row.trend]
        else:
            fields = [f"{row.date.year:5d}", f"{row.date.month:5d}"]
            if daily:
                fields.append(f"{row.date.day:5d}")
            model = [row.main, row.seasonal, row.trend]
        fields.append(e14(row.value) if has_data else "")
        fields += [e14(v) for v in model]
        if has_data:
            fields.append(e14(row.residue))
        lines.append(",".join(fields))
    return lines

"""Ctrl-C during reduvav.fit and reduvav.run: KeyboardInterrupt within half a second, and a run
stopped that way leaves whole files and nothing of the entries after it."""

import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import SOURCE_DIR, batch_run

# Started as a child: says "ready", does the call, then says how it ended.
CHILD = """
import sys
import numpy as np
import pandas as pd
import reduvav

def long_fit():
    model = reduvav.Model(components=2, power=1, ranges=[(0, 0.1), (-0.01, 0.01), (0.1, 0.5), (-0.01, 0.01)])
    # 75 years: passes of some 0.07 s each, about a second in all on one core.
    t = np.arange(1, 901) / 12
    values = 10 * np.exp(-0.05 * t) + 3 * np.exp(-0.3 * t) + np.cos(2 * np.pi * t)
    reduvav.fit(pd.Series(values, index=pd.date_range("1901-01-01", periods=900, freq="MS")), model, threads=1)

print("ready", flush=True)
try:
    if sys.argv[1] == "fit":
        long_fit()
    else:
        print(reduvav.run(sys.argv[1], threads=int(sys.argv[2])).status, file=sys.stderr)
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""

ENTRIES = 1000  # the most a list may hold


def long_batch(tmp_path):
    """The monthly example's north series under many names: seconds of work on a few threads."""
    work = tmp_path / "run"
    shutil.copytree(os.path.join(SOURCE_DIR, "examples/monthly"), work,
                    ignore=shutil.ignore_patterns("Protocol.txt", "Res_*", "Statistics.csv"))
    (work / "out").mkdir(exist_ok=True)
    north = (work / "data" / "north.dat").read_bytes()
    names = [f"s{k:04d}.dat" for k in range(ENTRIES)]
    for name in names:
        (work / "data" / name).write_bytes(north)
    (work / "files.dat").write_text("".join(name + "\n" for name in names))
    return work, names


def interrupted(*args, script=CHILD):
    """Starts the child (`script` with `args`), sends SIGINT once it is under way; its last
    word and the seconds from the signal to it."""
    child = subprocess.Popen([sys.executable, "-c", script, *args], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(0.4)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        word = child.stdout.readline()
        took = time.monotonic() - sent
        assert child.wait(timeout=30) == 0
    finally:
        if child.poll() is None:
            child.kill()
    return word.strip(), took


# A fit answers between two passes of its search. The sanitizers' build runs
# those passes several times slower; there the bound only shows that the fit
# did not run on to its end.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")
FIT_ANSWER_SECONDS = 5.0 if SANITIZED else 0.5


def test_ctrl_c_stops_a_fit_within_half_a_second():
    word, took = interrupted("fit")
    assert word == "interrupted"
    assert took < FIT_ANSWER_SECONDS


@pytest.mark.parametrize("threads", [1, 4])
def test_ctrl_c_stops_a_run_after_whole_files(tmp_path, threads):
    work, names = long_batch(tmp_path)
    word, took = interrupted(str(work), str(threads))
    assert word == "interrupted"
    assert took < 0.5

    protocol = (work / "Protocol.txt").read_text()
    assert protocol.endswith("\n")
    assert "Done" not in protocol.splitlines()
    done = [name for name in names if f"File {name} successfully processed\n" in protocol]
    assert 0 < len(done) < len(names)
    # The entries written are the first of the list, each with its whole result file and
    # its row; nothing of a later one.
    assert done == names[:len(done)]
    whole = (batch_run(tmp_path / "reference", "examples/monthly") / "out" / "Res_north.dat").read_bytes()
    results = sorted(p.name for p in (work / "out").glob("Res_*"))
    assert results == sorted("Res_" + name for name in done)
    assert all((work / "out" / r).read_bytes() == whole for r in results)
    rows = (work / "out" / "Statistics.csv").read_text().splitlines()[1:]
    assert [row.split(",")[0] for row in rows] == done
    assert f"Processing file {names[len(done) + 1]}" not in protocol

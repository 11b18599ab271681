#!/usr/bin/python3
"""Prints the cost of a fit through the Python module against the same fit in the batch
program, on the shipped benchmark configurations (bench/data/*), and whether both gave
the same bytes.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_fit_bench.py \\
        [--program build/release/reduvav] [--threads N] [--only NAME]

Three figures per configuration, each the median of repeated runs (at least one second
of runs): "program", the batch program run in a scratch copy of the working directory
(process start, reading, search, writing); "run()", the same batch run inside this
process through reduvav.run (no process start); "fit()", reduvav.fit on a pandas Series
already in memory. The overhead is that of fit() against the cheaper of the two batch
figures. All run the search on the same number of threads (OMP_NUM_THREADS, default
all).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CONFIGS = ("light", "medium", "heavy", "daily")


def median_time(call, min_total=1.0, min_runs=3):
    times = []
    while len(times) < min_runs or sum(times) < min_total:
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def read_config(path):
    with open(path) as f:
        lines = f.read().split("\n")
    first, last = (int(v) for v in lines[2].split()[:2])
    resolution = lines[3].strip()
    numbers = [line.split() for line in lines[4:]]
    components, power = int(numbers[0][0]), int(numbers[1][0])
    ncoef = components * (power + 1)
    ranges = [(float(r[0]), float(r[1])) for r in numbers[2:2 + ncoef]]
    rest = numbers[2 + ncoef:]
    periods, harmonics = [], 0
    if resolution != "annual":
        nhc = int(rest[0][0])
        periods = [float(v) for v in rest[1][:nhc]] if nhc else []
        harmonics = int(rest[2][0])
    return dict(components=components, power=power, ranges=ranges, periods=periods,
                harmonics=harmonics), resolution, (first, last)


def read_series(path, resolution):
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
    return pd.Series(values, index=pd.DatetimeIndex(dates))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "release", "reduvav"))
    ap.add_argument("--threads", type=int, help="OMP_NUM_THREADS for both (default: as set, else all)")
    ap.add_argument("--only", choices=CONFIGS, action="append")
    args = ap.parse_args()
    if args.threads:
        os.environ["OMP_NUM_THREADS"] = str(args.threads)  # before the module starts OpenMP
    import reduvav

    program = os.path.abspath(args.program)
    print(f"threads: {os.environ.get('OMP_NUM_THREADS', 'all')}")
    print(f"{'config':8} {'program':>9} {'run()':>9} {'fit()':>9} {'overhead':>9}  output")
    for name in args.only or CONFIGS:
        source = os.path.join(HERE, "data", name)
        model_args, resolution, period = read_config(os.path.join(source, "config.dat"))
        series = read_series(os.path.join(source, "data", "station.dat"), resolution)
        model = reduvav.Model(**model_args)
        with tempfile.TemporaryDirectory() as scratch:
            work = os.path.join(scratch, name)
            shutil.copytree(source, work)
            os.makedirs(os.path.join(work, "out"), exist_ok=True)

            def batch():
                subprocess.run([program], cwd=work, check=True, stdout=subprocess.DEVNULL)

            def in_process():
                assert reduvav.run(work).status == 0

            def fit():
                return reduvav.fit(series, model, resolution=resolution, period=period)

            t_program = median_time(batch)
            t_run = median_time(in_process)
            t_fit = median_time(fit)
            with open(os.path.join(work, "out", "Res_station.dat")) as f:
                same = fit().result_text == f.read()
        overhead = 100 * (t_fit / min(t_program, t_run) - 1)
        print(f"{name:8} {t_program:8.3f}s {t_run:8.3f}s {t_fit:8.3f}s {overhead:+8.1f}%  "
              f"{'identical' if same else 'DIFFERENT'}")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

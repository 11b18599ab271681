#!/usr/bin/python3
"""Prints what reduvav.fit_frame gains over fitting the columns of a table one at a time
with reduvav.fit, on a table of monthly stations, and whether both gave the same results.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_frame_bench.py \\
        [--stations 1000] [--years 20] [--threads N]

The table: synthetic monthly stations (a decaying trend, a seasonal swing, noise, a few
gaps) under the model of examples/monthly. Three times, each of one pass over all
stations: fit_frame on all threads (the median of three runs, which are short and so
easily disturbed by other work); the loop of fit(threads=1), one station on one core
after the other; the loop of fit() with its default threads, where the passes of one
station share all cores. The ratios are the loops' times over fit_frame's, beside
0.7 x the cores. The load average before and after shows what else the machine ran.
"""

import argparse
import math
import os
import statistics
import time


def table(stations, years, seed=1):
    import numpy as np
    import pandas as pd

    rng = np.random.default_rng(seed)
    months = 12 * years
    t = np.arange(months) / 12
    columns = {}
    for k in range(stations):
        level = rng.uniform(20, 80)
        values = (level * np.exp(-rng.uniform(0.005, 0.05) * t)
                  * (1 + rng.uniform(0.02, 0.1) * np.sin(2 * math.pi * (t + rng.uniform()))))
        values += rng.normal(0, 0.02 * level, months)
        values[rng.random(months) < 0.02] = np.nan  # a missing month here and there
        columns[f"station{k:04d}"] = values
    return pd.DataFrame(columns, index=pd.date_range(f"{2025 - years}-01-01", periods=months, freq="MS"))


def timed(call, runs=1):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--stations", type=int, default=1000)
    ap.add_argument("--years", type=int, default=20)
    ap.add_argument("--threads", type=int, help="threads of fit_frame and of the default loop (default: all)")
    args = ap.parse_args()
    import reduvav

    model = reduvav.Model(components=1, power=1, ranges=[(0.0, 0.2), (-0.01, 0.01)], periods=[1.0], harmonics=2)
    frame = table(args.stations, args.years)
    cores = args.threads or os.cpu_count()
    print(f"{args.stations} monthly stations of {args.years} years, {cores} cores, "
          f"load before {os.getloadavg()[0]:.1f}")

    t_frame, batch = timed(lambda: reduvav.fit_frame(frame, model, threads=args.threads), runs=3)
    t_serial, serial = timed(lambda: {c: reduvav.fit(frame[c].dropna(), model, period=batch.period, threads=1)
                                      for c in frame.columns})
    t_default, _ = timed(lambda: {c: reduvav.fit(frame[c].dropna(), model, period=batch.period,
                                                 threads=args.threads) for c in frame.columns})
    same = all(serial[c].result_text == batch.results[c].result_text for c in frame.columns)

    print(f"fit_frame                  {t_frame:8.3f} s")
    print(f"loop of fit(threads=1)     {t_serial:8.3f} s   ratio {t_serial / t_frame:5.1f}")
    print(f"loop of fit() (default)    {t_default:8.3f} s   ratio {t_default / t_frame:5.1f}")
    print(f"0.7 x cores                           {0.7 * cores:5.1f}")
    print(f"results {'identical' if same else 'DIFFERENT'}, load after {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()

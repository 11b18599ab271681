#!/usr/bin/python3
"""How often the 95 % intervals of Uncertainty.csv cover the true statistics.

Synthetic monthly stations with a known model (one exponential component with a
linear exponent coefficient and two seasonal harmonics, 20 years) get noise, white
or AR(1), and are fitted by `reduvav --refine` in one batch per noise and method.
The true statistics are those of the noiseless series fitted the same way: the
true model on the same calendar walk. For every statistic the script prints the
share of draws whose interval covers the truth, how many draws had an interval,
and the mean standard error over the spread of the estimates (1 when the errors
are right).

  bench/uncertainty_coverage.py [--program PATH] [--draws N] [--bootstrap R]
                                [--noise white,ar1] [--methods delta,bootstrap]
                                [--threads N] [--seed S] [--check]

--check repeats the white-noise delta experiment as a test: it fails (exit
status 1) when the coverage of the total or the average reduction lies outside
the binomial tolerance of 95 % for the number of draws, or a standard error is
off the spread of the estimates by more than their own sampling allows.
"""

import argparse
import csv
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

FIRST, YEARS = 1991, 20
A0, A1 = 0.035, -0.0005
LEVEL = 60.0
HARMONICS = [(6.0, 9.0), (1.5, -1.0)]  # cosine and sine of harmonics 1 and 2
SIGMA = 1.5
PHI = 0.5
CONFIG = """data/
out/
{first} {last}
monthly
1                 number of exponential components
1                 power of the exponent polynomial
0.0 0.2           range of the constant exponent coefficient
-0.01 0.01        range of the linear exponent coefficient
1                 number of harmonic components
1.0               period of the harmonic component, years
2                 number of harmonics
"""
RESIDUAL = "resudual component"
Z = 3.5  # the tolerance of --check in binomial standard deviations


def times():
    """The program's times of the monthly points: years from 1 January of the first year."""
    return np.array([y + m / 12.0 for y in range(YEARS) for m in range(1, 13)])


def true_values(t):
    omega = float(np.float32(2 * math.pi))  # the program's single-precision 2 pi
    inner = LEVEL + sum(c * np.cos(k * omega * t) + s * np.sin(k * omega * t)
                        for k, (c, s) in enumerate(HARMONICS, 1))
    return np.exp(-(A1 * t + A0) * t) * inner


def noise(rng, kind, n):
    z = rng.standard_normal(n)
    if kind == "white":
        return SIGMA * z
    e = np.empty(n)
    e[0] = z[0]
    for q in range(1, n):
        e[q] = PHI * e[q - 1] + math.sqrt(1 - PHI * PHI) * z[q]
    return SIGMA * e


def write_station(path, values):
    with open(path, "w") as f:
        for q, v in enumerate(values):
            f.write(f"{FIRST + q // 12} {q % 12 + 1:2d} {v:.10g}\n")


def run_batch(program, work, series, threads, bootstrap, seed):
    """Writes a working directory with the series and runs the refined fit in it;
    returns the rows of Uncertainty.csv by file and statistic."""
    os.makedirs(os.path.join(work, "data"))
    os.makedirs(os.path.join(work, "out"))
    with open(os.path.join(work, "config.dat"), "w") as f:
        f.write(CONFIG.format(first=FIRST, last=FIRST + YEARS - 1))
    names = []
    for k, values in enumerate(series):
        names.append(f"d{k:04d}.dat")
        write_station(os.path.join(work, "data", names[-1]), values)
    with open(os.path.join(work, "files.dat"), "w") as f:
        f.write("".join(n + "\n" for n in names))
    command = [program, "--refine", "-q", "-j", str(threads)]
    if bootstrap:
        command += ["--bootstrap", str(bootstrap), "--seed", str(seed)]
    done = subprocess.run(command, cwd=work, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{program} failed with status {done.returncode}: {done.stderr}")
    rows = {}
    with open(os.path.join(work, "out", "Uncertainty.csv"), newline="") as f:
        for r in csv.DictReader(f):
            rows[(r["File"], r["statistic"])] = r
    return names, rows


def coverage(program, noise_kind, method, draws, bootstrap, threads, seed, truth):
    rng = np.random.default_rng([seed, 0 if noise_kind == "white" else 1])
    t = times()
    clean = true_values(t)
    series = [clean + noise(rng, noise_kind, len(t)) for _ in range(draws)]
    with tempfile.TemporaryDirectory() as work:
        names, rows = run_batch(program, work, series, threads, bootstrap if method == "bootstrap" else 0, seed)
    table = []
    for statistic, true in truth.items():
        covered = counted = 0
        values, errors = [], []
        for name in names:
            r = rows[(name, statistic)]
            values.append(float(r["value"]))
            lo, hi, se = float(r["lower 95%"]), float(r["upper 95%"]), float(r["standard error"])
            if math.isnan(lo) or math.isnan(hi):
                continue
            counted += 1
            errors.append(se)
            covered += lo <= true <= hi
        spread = float(np.std(values, ddof=1))
        ratio = float(np.mean(errors)) / spread if errors and spread > 0 else math.nan
        table.append((statistic, covered, counted, ratio))
    return table


def truth_of(program, threads):
    with tempfile.TemporaryDirectory() as work:
        names, rows = run_batch(program, work, [true_values(times())], threads, 0, 0)
    return {statistic: float(r["value"]) for (name, statistic), r in rows.items() if statistic != RESIDUAL}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    p.add_argument("--program", default=os.environ.get("REDUVAV", os.path.join(here, "..", "build", "release",
                                                                                "reduvav")))
    p.add_argument("--draws", type=int, default=400)
    p.add_argument("--bootstrap", type=int, default=200, help="replicates of the bootstrap (default 200)")
    p.add_argument("--noise", default="white,ar1")
    p.add_argument("--methods", default="delta,bootstrap")
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--check", action="store_true")
    a = p.parse_args()
    if not 1 <= a.draws <= 1000:
        sys.exit("--draws: from 1 to 1000 (the series of one run)")
    truth = truth_of(a.program, a.threads)

    if a.check:
        table = coverage(a.program, "white", "delta", a.draws, 0, a.threads, a.seed, truth)
        n = a.draws
        # The spread of n estimates is known to some 1/sqrt(2 (n - 1)) of itself.
        ratio_tolerance = Z / math.sqrt(2 * (n - 1))
        failed = False
        for statistic, covered, counted, ratio in table:
            share = covered / counted if counted else math.nan
            tolerance = Z * math.sqrt(0.95 * 0.05 / counted) if counted else math.nan
            bad = []
            if statistic in ("total reduction", "average reduction"):
                if counted < 0.9 * n:
                    bad.append(f"only {counted} of {n} draws have an interval")
                elif abs(share - 0.95) > tolerance:
                    bad.append(f"coverage {share:.3f} outside 0.95 +- {tolerance:.3f}")
            if counted and abs(ratio - 1) > ratio_tolerance:
                bad.append(f"standard error / spread {ratio:.3f} outside 1 +- {ratio_tolerance:.3f}")
            print(f"{statistic}: {covered}/{counted} covered, se/spread {ratio:.3f}" +
                  (": " + "; ".join(bad) if bad else ""))
            failed = failed or bool(bad)
        return 1 if failed else 0

    print(f"{a.draws} draws of {YEARS} monthly years each, noise sd {SIGMA} on a level of {LEVEL:g}, "
          f"AR(1) phi {PHI}; bootstrap {a.bootstrap} replicates; seed {a.seed}")
    print()
    print("| noise | method | statistic | coverage | draws with an interval | se / spread |")
    print("|---|---|---|---|---|---|")
    for noise_kind in a.noise.split(","):
        for method in a.methods.split(","):
            for statistic, covered, counted, ratio in coverage(a.program, noise_kind, method, a.draws,
                                                               a.bootstrap, a.threads, a.seed, truth):
                share = f"{100 * covered / counted:.1f} %" if counted else "-"
                print(f"| {noise_kind} | {method} | {statistic} | {share} | {counted} | {ratio:.2f} |",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

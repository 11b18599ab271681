#!/usr/bin/python3
"""Times the refined fit against the same fit done with scipy, in one run on the
same generated batches, and prints the times, their ratios and the sums of
squares each method reached.

    /usr/bin/python3 bench/refine_peers.py [--program build/release/reduvav]
        [--floor-program FLOOR_BENCH] [--baseline OTHER_REDUVAV] [--repeat N]
        [--only BATCH] [--keep DIR]

The batches (written by make_data.py): 1000 monthly series of 11 years and 200
daily series of 4 years, one exponential component; 50 monthly series of 20
years, two components; every component with one harmonic component of two
harmonics. Per batch:

  reduvav 1 / N    `reduvav --refine` on one thread and on all threads (a whole
                   run: process start, reading, search, refinement, writing)
  curve_fit        a loop of scipy.optimize.curve_fit (Levenberg-Marquardt)
                   over the series already in memory, started at the middle of
                   each exponent's range, the linear unknowns fitted there
  curve_fit, files  the curve_fit loop with its reading of the series files,
                   as a loop over the batch's files does it: the same input as
                   the program's, though still nothing written
  least_squares    the same loop with least_squares (trf, analytic Jacobian,
                   the exponents bounded by their ranges)
  a third          of the curve_fit loop's time: what a run 3 x as fast as the
                   loop may take, and the share of it the floor alone takes
  floor            floor_bench (built beside the program, see bench/CMakeLists.txt)
                   on the batch: every series read, walked with a fixed model
                   and its result file and statistics row written as the
                   program does, with no search and no refinement: what
                   reading, the walk and writing cost (checked: every series
                   gets its result file)
  baseline         with --baseline, that program's `--refine` on one thread

Each time is the median of --repeat runs. The peers run with their numeric
libraries on one thread. The sums of squares are compared series by series:
"worst" is the largest relative excess of a method's sum over the program's
(negative: every series of the method is better by at least that much). With
--baseline the program's sums and standard errors are compared with the
baseline's as well. Exits 1 when the program's sum is above a peer's or the
baseline's by more than 1e-9 relative on any series.
"""

import os

# Before numpy is imported: the peers' numeric libraries on one thread.
for _var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ[_var] = "1"

import argparse
import csv
import math
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
from scipy.optimize import OptimizeWarning, curve_fit, least_squares

HERE = os.path.dirname(os.path.abspath(__file__))
BATCHES = (("monthly", "batch-monthly"), ("daily", "batch-daily"), ("two", "batch-two"))
TOLERANCE = 1e-9


def read_config(path):
    with open(path) as f:
        lines = f.read().split("\n")
    first = int(lines[2].split()[0])
    resolution = lines[3].split()[0]
    nexp, npow = int(lines[4].split()[0]), int(lines[5].split()[0])
    if npow != 0:
        sys.exit("the peers fit constant exponent coefficients only")
    ranges = [tuple(float(v) for v in lines[6 + i].split()[:2]) for i in range(nexp)]
    rest = lines[6 + nexp:]
    nhc = int(rest[0].split()[0])
    periods = [float(v) for v in rest[1].split()[:nhc]]
    nharm = int(rest[2].split()[0])
    return dict(first=first, resolution=resolution, nexp=nexp, ranges=ranges,
                omegas=[2 * math.pi / p for p in periods], nharm=nharm)


def read_series(path, cfg):
    """The points as the program times them."""
    daily = cfg["resolution"] == "daily"
    ts, ys = [], []
    day_of_year, last_year = 0, None
    with open(path) as f:
        for line in f:
            items = line.split()
            year = int(items[0])
            if daily:
                day_of_year = day_of_year + 1 if year == last_year else 1
                last_year = year
                ts.append(year - cfg["first"] + day_of_year / 365.25)
                ys.append(float(items[3]))
            else:
                ts.append(year - cfg["first"] + int(items[1]) / 12)
                ys.append(float(items[2]))
    return np.array(ts), np.array(ys)


class PeerModel:
    """The model of the batch: per component i, exp(-a_i t) times its amplitude
    plus its harmonics; parameters a_1..a_nexp, then per component the
    amplitude and its cosine and sine factors."""

    def __init__(self, cfg, t):
        self.nexp = cfg["nexp"]
        trig = []
        for w in cfg["omegas"]:
            for k in range(1, cfg["nharm"] + 1):
                trig += [np.cos(k * w * t), np.sin(k * w * t)]
        self.shape = np.vstack([np.ones_like(t)] + trig)  # per component: amplitude, cos, sin, ...
        self.t = t
        self.nb = self.shape.shape[0]

    def bases(self, a):
        env = np.exp(-np.outer(a, self.t))
        return env, np.concatenate([env[i] * self.shape for i in range(self.nexp)])

    def values(self, theta):
        a, c = theta[:self.nexp], theta[self.nexp:]
        return c @ self.bases(a)[1]

    def jacobian(self, theta):
        a, c = theta[:self.nexp], theta[self.nexp:]
        _, phi = self.bases(a)
        da = [-self.t * (c[i * self.nb:(i + 1) * self.nb] @ phi[i * self.nb:(i + 1) * self.nb])
              for i in range(self.nexp)]
        return np.vstack(da + [phi]).T

    def start(self, cfg, y):
        a = np.array([(lo + hi) / 2 for lo, hi in cfg["ranges"]])
        c = np.linalg.lstsq(self.bases(a)[1].T, y, rcond=None)[0]
        return np.concatenate([a, c])


def fit_curve_fit(cfg, t, y):
    m = PeerModel(cfg, t)
    p0 = m.start(cfg, y)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", OptimizeWarning)
        p, _ = curve_fit(lambda tt, *th: m.values(np.array(th)), t, y, p0=p0, method="lm")
    return float(np.sum((m.values(p) - y) ** 2))


def fit_least_squares(cfg, t, y):
    m = PeerModel(cfg, t)
    p0 = m.start(cfg, y)
    nl = len(p0) - m.nexp
    lo = [r[0] for r in cfg["ranges"]] + [-np.inf] * nl
    hi = [r[1] for r in cfg["ranges"]] + [np.inf] * nl
    res = least_squares(lambda th: m.values(th) - y, p0, jac=m.jacobian, bounds=(lo, hi), method="trf")
    return float(np.sum((m.values(res.x) - y) ** 2))


def median_time(call, repeat, prepare=None):
    """The median time of `repeat` calls, each after `prepare` (not timed)."""
    times, result = [], None
    for _ in range(repeat):
        if prepare:
            prepare()
        start = time.perf_counter()
        result = call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def fresh_copy(src, dst):
    if os.path.exists(dst):
        shutil.rmtree(dst)
    shutil.copytree(os.path.join(src, "data"), os.path.join(dst, "data"))
    shutil.copy(os.path.join(src, "config.dat"), dst)
    shutil.copy(os.path.join(src, "files.dat"), dst)
    os.mkdir(os.path.join(dst, "out"))


def time_program(program, src, work, args, repeat):
    """A run of the program in a fresh copy of the batch; the copying is not timed."""
    return median_time(lambda: subprocess.run([program, "-q", *args, work], check=True, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL),
                       repeat, prepare=lambda: fresh_copy(src, work))


def read_refined(work):
    """Per series: the sum of squares and the standard errors in file order."""
    ssq, errors = {}, {}
    with open(os.path.join(work, "out", "Fit.csv")) as f:
        for row in csv.DictReader(f):
            ssq[row["File"]] = float(row["ssq"])
    with open(os.path.join(work, "out", "Coefficients.csv")) as f:
        for row in csv.DictReader(f):
            errors.setdefault(row["File"], []).append(float(row["standard error"]))
    return ssq, errors


def time_floor(floor_program, src, work, repeat):
    """floor_bench in a fresh copy of the batch, checked to write every result file."""
    def once():
        if subprocess.run([floor_program, work], stdout=subprocess.DEVNULL).returncode != 0:
            sys.exit("floor_bench did not write every result file in " + work)
    return median_time(once, repeat, prepare=lambda: fresh_copy(src, work))


def worst_excess(ours, theirs):
    """The largest relative excess of their sums over ours, series by series."""
    return max((theirs[k] - ours[k]) / ours[k] for k in ours)


def relative_error_difference(ours, theirs):
    worst = 0.0
    for k, errs in ours.items():
        for a, b in zip(errs, theirs.get(k, [])):
            if math.isnan(a) and math.isnan(b):
                continue
            if math.isnan(a) or math.isnan(b):
                return math.inf
            worst = max(worst, abs(a - b) / abs(b) if b else abs(a))
    return worst


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "release", "reduvav"))
    ap.add_argument("--floor-program", default=os.path.join(HERE, "..", "build", "release", "bench", "floor_bench"))
    ap.add_argument("--baseline", help="another reduvav whose refined results and time to compare with")
    ap.add_argument("--repeat", type=int, default=3, help="runs per figure, the median is shown (default 3)")
    ap.add_argument("--only", choices=[b[0] for b in BATCHES], help="one batch only")
    ap.add_argument("--keep", help="write the batches and runs into this directory and keep them")
    args = ap.parse_args()
    program = os.path.abspath(args.program)
    floor_program = os.path.abspath(args.floor_program)
    threads = os.cpu_count() or 1
    root = args.keep or tempfile.mkdtemp(prefix="refine_peers_")
    os.makedirs(root, exist_ok=True)
    print("load average before: %.2f %.2f %.2f, %d threads" % (*os.getloadavg(), threads))
    failed = False
    try:
        for label, name in BATCHES:
            if args.only and args.only != label:
                continue
            src = os.path.join(root, name)
            if not os.path.exists(os.path.join(src, "files.dat")):
                subprocess.run([sys.executable, os.path.join(HERE, "make_data.py"), "--batch", name, src], check=True)
            cfg = read_config(os.path.join(src, "config.dat"))
            with open(os.path.join(src, "files.dat")) as f:
                names = f.read().split()
            series = {n: read_series(os.path.join(src, "data", n), cfg) for n in names}
            work = os.path.join(root, name + "-run")

            one, _ = time_program(program, src, work, ["--refine", "-j", "1"], args.repeat)
            ours, our_errors = read_refined(work)
            many, _ = time_program(program, src, work, ["--refine", "-j", str(threads)], args.repeat)
            floor, _ = time_floor(floor_program, src, work + "-floor", args.repeat)
            cf, cf_ssq = median_time(lambda: {n: fit_curve_fit(cfg, *series[n]) for n in names}, args.repeat)
            cff, _ = median_time(lambda: {n: fit_curve_fit(cfg, *read_series(os.path.join(src, "data", n), cfg))
                                          for n in names}, args.repeat)
            ls, ls_ssq = median_time(lambda: {n: fit_least_squares(cfg, *series[n]) for n in names}, args.repeat)

            print("\n%s: %d series of %d points" % (label, len(names), len(next(iter(series.values()))[0])))
            print("  %-26s %8.3f s" % ("reduvav --refine, 1 thread", one))
            print("  %-26s %8.3f s  (%d threads)" % ("reduvav --refine, all", many, threads))
            print("  %-26s %8.3f s  (1 thread, %.2f ms a series; the program on 1 thread is %.2f x it)" %
                  ("floor: read, walk, write", floor, 1e3 * floor / len(names), one / floor))
            print("  %-26s %8.3f s  %6.2f x the program on 1 thread, sums: worst %+.3g" %
                  ("curve_fit loop", cf, cf / one, worst_excess(ours, cf_ssq)))
            print("  %-26s %8.3f s  %6.2f x the program on 1 thread" % ("curve_fit loop, files", cff, cff / one))
            # What 3 x the loop's speed leaves, and how much of it reading and writing alone take.
            print("  %-26s %8.3f s  (the floor takes %.0f %% of it)" % ("a third of curve_fit's", cf / 3,
                                                                        100 * floor / (cf / 3)))
            print("  %-26s %8.3f s  %6.2f x the program on 1 thread, sums: worst %+.3g" %
                  ("least_squares loop", ls, ls / one, worst_excess(ours, ls_ssq)))
            for peer, sums in (("curve_fit", cf_ssq), ("least_squares", ls_ssq)):
                worse = [n for n in names if (ours[n] - sums[n]) / sums[n] > TOLERANCE]
                if worse:
                    failed = True
                    print("  the program's sum above %s's on %d series, e.g. %s" % (peer, len(worse), worse[0]))
            if args.baseline:
                bt, _ = time_program(os.path.abspath(args.baseline), src, work + "-baseline", ["--refine", "-j", "1"],
                                     args.repeat)
                theirs, their_errors = read_refined(work + "-baseline")
                print("  %-26s %8.3f s  %6.2f x the program on 1 thread, sums: worst %+.3g, "
                      "standard errors: worst relative difference %.3g" %
                      ("baseline, 1 thread", bt, bt / one, worst_excess(ours, theirs),
                       relative_error_difference(our_errors, their_errors)))
                worse = [n for n in names if (ours[n] - theirs[n]) / theirs[n] > TOLERANCE]
                if worse:
                    failed = True
                    print("  the program's sum above the baseline's on %d series, e.g. %s" % (len(worse), worse[0]))
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)
    print("\nload average after: %.2f %.2f %.2f" % os.getloadavg())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

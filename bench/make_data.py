#!/usr/bin/env python3
"""Writes the benchmark series under bench/data/: synthetic trends made of
decaying components with seasonal swings and noise, from a fixed seed so that
the files are the same on every run.

    make_data.py                  the single-series configurations in bench/data
    make_data.py --batch NAME DIR a batch configuration (batch-monthly,
                                  batch-daily, batch-medium, batch-two)
                                  written into DIR
"""
import math
import os
import random
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def monthly(path, first, years, model, noise, rng):
    with open(path, "w") as f:
        for y in range(years):
            for m in range(1, 13):
                t = y + m / 12
                f.write("%d %2d %.3f\n" % (first + y, m, model(t) + rng.gauss(0, noise)))


def daily(path, first, years, model, noise, rng):
    mdays = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    with open(path, "w") as f:
        for y in range(years):
            year = first + y
            leap = year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)
            day = 0
            for m in range(12):
                for d in range(1, mdays[m] + (1 if m == 1 and leap else 0) + 1):
                    day += 1
                    t = y + day / 365.25
                    f.write("%d %2d %2d %.3f\n" % (year, m + 1, d, model(t) + rng.gauss(0, noise)))


def season(t, a, b):
    return a * math.cos(2 * math.pi * t) + b * math.sin(2 * math.pi * t)


def main():
    rng = random.Random(20261222)
    for name in ("light", "medium", "heavy", "daily"):
        os.makedirs(os.path.join(HERE, name, "data"), exist_ok=True)
    monthly(os.path.join(HERE, "light", "data", "station.dat"), 1981, 30,
            lambda t: 80 * math.exp(-(0.03 + 0.0004 * t) * t) * (1 + 0.1 * math.cos(2 * math.pi * t)) + 5,
            1.5, rng)
    monthly(os.path.join(HERE, "medium", "data", "station.dat"), 1981, 30,
            lambda t: 60 * math.exp(-(0.02 + 0.0003 * t) * t) * (1 + season(t, 0.12, 0.05) + 0.03 * math.cos(2 * math.pi * t / 11))
            + 25 * math.exp(-(0.25 - 0.002 * t) * t) * (1 + season(t, -0.2, 0.1)),
            1.0, rng)
    monthly(os.path.join(HERE, "heavy", "data", "station.dat"), 1981, 30,
            lambda t: 50 * math.exp(-0.01 * t) * (1 + season(t, 0.1, 0.04))
            + 30 * math.exp(-0.15 * t) * (1 + season(t, -0.15, 0.08))
            + 20 * math.exp(-0.8 * t),
            1.0, rng)
    daily(os.path.join(HERE, "daily", "data", "station.dat"), 2003, 8,
          lambda t: 40 * math.exp(-0.04 * t) * (1 + season(t, 0.2, 0.1)) + 15 * math.exp(-0.4 * t),
          2.0, rng)


# Batches: many stations of one model, each with its own seed, level, decay
# and seasonal swing.
ONE_COMPONENT = """data/
out/
%d %d
%s
1                 exponential components
0                 power of the exponent polynomial
0.0 0.5           range of the exponent coefficient
1                 harmonic components
1.0               period, years
2                 harmonics
"""


TWO_COMPONENTS = """data/
out/
%d %d
%s
2                 exponential components
0                 power of the exponent polynomial
0.0 0.1           range of the exponent coefficient of component 1
0.1 0.8           range of the exponent coefficient of component 2
1                 harmonic components
1.0               period, years
2                 harmonics
"""


def one_component(rng):
    level = rng.uniform(20, 100)
    rate = rng.uniform(0.01, 0.3)
    a, b = rng.uniform(-0.2, 0.2), rng.uniform(-0.2, 0.2)
    a2 = rng.uniform(-0.05, 0.05)
    return lambda t: level * math.exp(-rate * t) * (1 + season(t, a, b) + a2 * math.cos(4 * math.pi * t)) + 2


def medium_station(rng):
    l1, l2 = rng.uniform(40, 80), rng.uniform(10, 40)
    r1, r2 = rng.uniform(0.01, 0.05), rng.uniform(0.15, 0.4)
    a, b = rng.uniform(-0.15, 0.15), rng.uniform(-0.15, 0.15)
    return lambda t: (l1 * math.exp(-(r1 + 0.0003 * t) * t) * (1 + season(t, a, b) + 0.03 * math.cos(2 * math.pi * t / 11))
                      + l2 * math.exp(-(r2 - 0.002 * t) * t) * (1 + season(t, -b, a)))


def two_components(rng):
    l1, l2 = rng.uniform(40, 80), rng.uniform(10, 40)
    r1, r2 = rng.uniform(0.01, 0.08), rng.uniform(0.15, 0.6)
    a, b = rng.uniform(-0.15, 0.15), rng.uniform(-0.15, 0.15)
    return lambda t: l1 * math.exp(-r1 * t) * (1 + season(t, a, b)) + l2 * math.exp(-r2 * t) * (1 + season(t, -b, a))


def batch(name, out):
    os.makedirs(os.path.join(out, "data"), exist_ok=True)
    os.makedirs(os.path.join(out, "out"), exist_ok=True)
    if name == "batch-monthly":
        count, config = 1000, ONE_COMPONENT % (2000, 2010, "monthly")
        write = lambda path, rng: monthly(path, 2000, 11, one_component(rng), 1.0, rng)
    elif name == "batch-daily":
        count, config = 200, ONE_COMPONENT % (2005, 2008, "daily")
        write = lambda path, rng: daily(path, 2005, 4, one_component(rng), 2.0, rng)
    elif name == "batch-medium":
        count = 100
        with open(os.path.join(HERE, "medium", "config.dat")) as f:
            config = f.read()
        write = lambda path, rng: monthly(path, 1981, 30, medium_station(rng), 1.0, rng)
    elif name == "batch-two":
        count, config = 50, TWO_COMPONENTS % (1991, 2010, "monthly")
        write = lambda path, rng: monthly(path, 1991, 20, two_components(rng), 1.0, rng)
    else:
        sys.exit("unknown batch " + name)
    with open(os.path.join(out, "config.dat"), "w") as f:
        f.write(config)
    names = ["station%04d.dat" % k for k in range(1, count + 1)]
    for k, n in enumerate(names):
        write(os.path.join(out, "data", n), random.Random(20261223 * 1000 + k))
    with open(os.path.join(out, "files.dat"), "w") as f:
        f.write("".join(n + "\n" for n in names))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--batch":
        batch(sys.argv[2], sys.argv[3])
    else:
        main()

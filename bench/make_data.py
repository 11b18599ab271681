#!/usr/bin/env python3
"""Writes the benchmark series under bench/data/: synthetic trends made of
decaying components with seasonal swings and noise, from a fixed seed so that
the files are the same on every run."""
import math
import os
import random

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


if __name__ == "__main__":
    main()

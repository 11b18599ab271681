"""Dates of the program's calendar as numpy datetime64 values, NaT where pandas has no such day."""

import numpy as np

# The days pandas timestamps (nanoseconds) can hold.
_FIRST = np.datetime64("1677-09-22", "D")
_LAST = np.datetime64("2262-04-10", "D")


def calendar_dates(years, months, days=None):
    """Year, month and day (the 1st when not given) as datetime64[ns]. The program's calendar
    has 29 February in every fourth year, 1900 and 2100 as well: such a day, which the
    Gregorian calendar lacks, is NaT, and so is a day beyond the range of pandas."""
    years = np.asarray(years, dtype="int64")
    month_index = (years - 1970) * 12 + (np.asarray(months, dtype="int64") - 1)
    months64 = month_index.astype("datetime64[M]")
    stamps = months64.astype("datetime64[D]")
    if days is not None:
        stamps = stamps + (np.asarray(days, dtype="int64") - 1)
    # A day past the end of its month runs into the next one.
    bad = (stamps.astype("datetime64[M]") != months64) | (stamps < _FIRST) | (stamps > _LAST)
    stamps[bad] = np.datetime64("NaT")
    return stamps.astype("datetime64[ns]")

"""Trend models of time series fitted by the Reduvav program's own code, from pandas and numpy."""

from . import _reduvav

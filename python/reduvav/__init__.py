"""Trend models of time series fitted by the Reduvav program's own code, from pandas and numpy."""

from . import _reduvav
from ._results import read_result_file, read_run

__all__ = ["read_run", "read_result_file"]

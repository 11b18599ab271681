"""Trend models of time series fitted by the Reduvav program's own code, from pandas and numpy.

Model: the model settings; fit: one series (a pandas Series) fitted as a batch run fits
it; run: a batch run in a working directory; read_run: what a run wrote, as DataFrames.
"""

from ._fit import Fit, Model, RunResult, fit, run
from ._frame import BatchFit, fit_frame
from ._reduvav import __version__
from ._results import read_result_file, read_run
from ._warnings import ReduvavWarning

__all__ = ["Model", "Fit", "RunResult", "ReduvavWarning", "fit", "run", "fit_frame", "BatchFit", "read_run", "read_result_file"]

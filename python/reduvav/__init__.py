"""Trend models of time series fitted by the Reduvav program's own code, from pandas and numpy.

Model: the model settings; fit: one series (a pandas Series) fitted as a batch run fits it,
giving a Fit (params, bse, conf_int, predict, summary); run: a batch run in a working
directory; read_run: what a run wrote, as DataFrames. The *_COLUMNS dicts map the package's
snake_case column names to the headers of the files a run writes.
fit_frame: every station of a DataFrame at once, giving a BatchFit; Fit.plot and
BatchFit.plot draw them with matplotlib.

>>> import reduvav
>>> result = reduvav.fit(series, reduvav.Model((0.0, 0.2), periods=[1.0], harmonics=2))
>>> print(result.summary())
"""

from ._fit import Fit, Model, RunResult, fit, run
from ._frame import BatchFit, fit_frame
from ._names import COEFFICIENTS_COLUMNS, FIT_COLUMNS, RESULT_COLUMNS, STATISTICS_COLUMNS, UNCERTAINTY_COLUMNS
from ._reduvav import __version__
from ._results import ResultFile, read_result_file, read_run
from ._warnings import (PoorFitWarning, ReduvavWarning, SearchEdgeWarning, StaleTablesWarning,
                        UndeterminedFitWarning)

__all__ = ["Model", "Fit", "RunResult", "ResultFile", "ReduvavWarning", "SearchEdgeWarning", "PoorFitWarning",
           "UndeterminedFitWarning", "StaleTablesWarning", "fit", "run", "read_run",
           "read_result_file", "STATISTICS_COLUMNS", "RESULT_COLUMNS", "COEFFICIENTS_COLUMNS", "FIT_COLUMNS",
           "UNCERTAINTY_COLUMNS", "fit_frame", "BatchFit"]

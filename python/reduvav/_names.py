"""The package's snake_case names of the columns of the files a run writes, and the headers
they stand for. The headers come from the program (the binding); the names follow from them."""

import re

from . import _reduvav

# Where the plain rule (lower case, words joined by "_") would keep a misspelling of the
# file or a word that only repeats what the column is.
_BETTER = {"resudual_component": "residual_component", "main_comp": "main", "seasonal_comp": "seasonal"}


def snake_name(header):
    """The snake_case name of one column header."""
    name = re.sub(r"[^0-9a-z]+", "_", header.strip().lower()).strip("_")
    return _BETTER.get(name, name)


def columns(header, separator=","):
    """{snake_case name: header} of a header line, in its order."""
    return {snake_name(h): h.strip() for h in header.split(separator)}


def renamed(headers):
    """The snake_case names of a list of headers."""
    return [snake_name(h) for h in headers]


#: Statistics.csv: {name: header}; annual series have no seasonal_variations and phase_shift.
STATISTICS_COLUMNS = columns(_reduvav.STATISTICS_HEADERS["monthly"])
#: The rows of a Res_ file (the daily layout; monthly has no day, annual only year, value,
#: trend and residue).
RESULT_COLUMNS = columns(_reduvav.RESULT_STEP_HEADERS["daily"])
#: Coefficients.csv of a refined run.
COEFFICIENTS_COLUMNS = columns(_reduvav.COEFFICIENTS_HEADER)
#: Fit.csv of a refined run.
FIT_COLUMNS = columns(_reduvav.FIT_HEADER)
#: Uncertainty.csv of a refined run.
UNCERTAINTY_COLUMNS = columns(_reduvav.UNCERTAINTY_HEADER)

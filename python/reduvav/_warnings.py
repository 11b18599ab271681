"""The categories of the warnings that the package issues: ReduvavWarning and one subclass for
each kind of warning the program gives."""


class ReduvavWarning(UserWarning):
    """A result to look at before it is used: the category of every warning of the package."""


class SearchEdgeWarning(ReduvavWarning):
    """An exponent coefficient kept at the edge of what the grid search can reach: the optimum
    may lie beyond it. Move the range or fit with refine=True."""


class PoorFitWarning(ReduvavWarning):
    """The fit's residual sum of squares exceeds the sum of the squared values: worse than no
    model at all."""


class UndeterminedFitWarning(ReduvavWarning):
    """The fit's linear system is singular or ill-conditioned: the data do not determine its
    coefficients."""


class StaleTablesWarning(ReduvavWarning):
    """Coefficients.csv and Fit.csv of another run, left out by read_run."""


# The program's warnings by the words they end with.
_ENDINGS = (
    ("; move the range or use --refine", SearchEdgeWarning),
    (": worse than no model", PoorFitWarning),
    (": its coefficients are not determined by the data", UndeterminedFitWarning),
)


def category_of(text):
    """The category of one of the program's warning texts (ReduvavWarning for one of no known kind)."""
    for ending, category in _ENDINGS:
        if text.endswith(ending):
            return category
    return ReduvavWarning

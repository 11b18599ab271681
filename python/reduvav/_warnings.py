"""The category of the warnings that the package issues."""


class ReduvavWarning(UserWarning):
    """A result to look at before it is used: for example an exponent coefficient kept at the
    edge of what the grid search can reach, or refined tables of another run left out."""

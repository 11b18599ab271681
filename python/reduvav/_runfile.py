"""The files of a finished run as the program's own readers take them in: only regular
files, with caps on their size and on the length of a line."""

import os

from . import _reduvav

MAX_FILE_BYTES = _reduvav.MAX_FILE_BYTES
MAX_LINE = _reduvav.MAX_LINE


def check_intake(path, intake, whole=True):
    """Raises for a file that the core's reader could not take in whole: not a regular file,
    too large, unreadable, a line too long or (with `whole`) a last line without its end."""
    opened, error, refused, last_complete, over_long, lines = intake
    if refused:
        raise ValueError(f"{path}: {error}: not read (a FIFO, a device or a folder is not read, "
                         f"nor a file larger than {MAX_FILE_BYTES >> 30} GiB)")
    if not opened or error:
        raise FileNotFoundError(f"{path}: cannot be read: {error}")
    if over_long:
        raise ValueError(f"{path}: line {over_long} is longer than {MAX_LINE >> 20} MiB, or the file grew past "
                         f"{MAX_FILE_BYTES >> 30} GiB while it was read: not read")
    if whole and not last_complete:
        raise ValueError(f"{path}: line {lines} is cut short (no line end): the file is truncated")


def read_lines(path, whole=True):
    """The lines of the file at `path` as bytes, split at line feeds, without a leading
    byte-order mark. With `whole`, a last line without its line end is refused as a
    truncated file. A FIFO or a device is never opened for a blocking read."""
    intake, lines = _reduvav.read_lines(os.fsencode(path))
    check_intake(path, intake, whole)
    return lines

"""The files of a finished run as lines, read as the program's own readers read them: only
regular files, with caps on their size and on the length of a line."""

import os
import stat

from . import _reduvav

MAX_FILE_BYTES = _reduvav.MAX_FILE_BYTES
MAX_LINE = _reduvav.MAX_LINE
_BYTE_ORDER_MARK = b"\xef\xbb\xbf"


def _regular_size(path, status):
    """The size of a regular file within the cap; anything else is refused."""
    if not stat.S_ISREG(status.st_mode):
        raise ValueError(f"{path}: not a regular file (a FIFO, a device or a folder is not read)")
    if status.st_size > MAX_FILE_BYTES:
        raise ValueError(f"{path}: larger than {MAX_FILE_BYTES >> 30} GiB: not read")
    return status.st_size


def read_lines(path, whole=True):
    """The lines of the file at `path` as bytes, split at line feeds, without a leading
    byte-order mark. With `whole`, a last line without its line end is refused as a
    truncated file. A FIFO or a device is never opened for a blocking read."""
    try:
        _regular_size(path, os.stat(path))
        # Not blocking: what was a regular file at the stat may be a FIFO by now.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as e:
        raise FileNotFoundError(f"{path}: cannot be read: {e.strerror}") from None
    try:
        _regular_size(path, os.fstat(fd))
        chunks, left = [], MAX_FILE_BYTES + 1  # a file that grows past the cap is refused
        while left > 0:
            chunk = os.read(fd, min(left, 1 << 20))
            if not chunk:
                break
            chunks.append(chunk)
            left -= len(chunk)
    except OSError as e:
        raise FileNotFoundError(f"{path}: cannot be read: {e.strerror}") from None
    finally:
        os.close(fd)
    if left <= 0:
        raise ValueError(f"{path}: grew past {MAX_FILE_BYTES >> 30} GiB while it was read: not read")
    data = b"".join(chunks)
    if data.startswith(_BYTE_ORDER_MARK):
        data = data[len(_BYTE_ORDER_MARK):]
    if not data:
        return []
    lines = data.split(b"\n")
    complete = lines[-1] == b""
    if complete:
        lines.pop()
    for number, line in enumerate(lines, start=1):
        if len(line) > MAX_LINE:
            raise ValueError(f"{path}: line {number} is longer than {MAX_LINE >> 20} MiB: not read")
    if whole and not complete:
        raise ValueError(f"{path}: line {len(lines)} is cut short (no line end): the file is truncated")
    return lines

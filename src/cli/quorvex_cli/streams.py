"""Standard streams that are closed, or whose reader goes away mid-run (| head).

The command still writes its files: a line that cannot reach standard output
or standard error is dropped instead of ending the run with a traceback. Only a
table asked for on standard output ('-') makes the command fail, once every
file is written, because then the data the user asked for is gone.
"""

import io
import os
import sys
from collections.abc import Iterator
from contextlib import contextmanager
from typing import Any, TextIO


class _Sink(io.FileIO):
    """A standard descriptor whose failed writes are dropped and remembered."""

    failed = False

    def write(self, data: Any) -> int:
        try:
            written: int | None = super().write(data)
        except OSError:
            self.failed = True
            return memoryview(data).nbytes
        return memoryview(data).nbytes if written is None else written


def _is_open(fd: int) -> bool:
    try:
        os.fstat(fd)
    except OSError:
        return False
    return True


def _open_missing_descriptors() -> set[int]:
    """Puts /dev/null on those of descriptors 0-2 that are closed, so that no
    file the command opens takes their numbers (a table meant for a file
    would otherwise receive the progress lines). Returns those it filled."""
    filled = set()
    for fd in (0, 1, 2):
        if _is_open(fd):
            continue
        null = os.open(os.devnull, os.O_RDWR)
        if null != fd:
            os.dup2(null, fd)
            os.close(null)
        filled.add(fd)
    return filled


def _text_on(fd: int, like: TextIO | None, failed: bool, unbuffered: bool) -> TextIO:
    sink = _Sink(fd, "w", closefd=False)
    sink.failed = failed
    encoding = getattr(like, "encoding", None) or "utf-8"
    errors = getattr(like, "errors", None) or "strict"
    return io.TextIOWrapper(io.BufferedWriter(sink), encoding=encoding, errors=errors,
                            line_buffering=unbuffered or sink.isatty(), write_through=unbuffered)


@contextmanager
def guarded_streams() -> Iterator[None]:
    """Runs the body with sys.stdout and sys.stderr on descriptors 1 and 2
    that never fail a write; restores the caller's objects after."""
    saved = sys.stdout, sys.stderr
    for stream in saved:
        try:
            if stream is not None:
                stream.flush()
        except OSError:
            pass
    filled = _open_missing_descriptors()
    sys.stdout = _text_on(1, saved[0], failed=1 in filled, unbuffered=False)
    # Standard error goes out as it is written, as the interpreter's own does.
    sys.stderr = _text_on(2, saved[1], failed=2 in filled, unbuffered=True)
    try:
        yield
    finally:
        for stream in (sys.stdout, sys.stderr):
            stream.flush()
        sys.stdout, sys.stderr = saved


def stdout_failed() -> bool:
    """True when something written to standard output did not reach it (or
    it was closed when the command started)."""
    sys.stdout.flush()
    raw = getattr(getattr(sys.stdout, "buffer", None), "raw", None)
    return isinstance(raw, _Sink) and raw.failed

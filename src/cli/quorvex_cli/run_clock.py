"""The current run as its record tells it: the command line, when it started,
and the time spent in each stage.

One run per process: `begin` starts it (the command line calls it first) and
the stages add their time to it with `stage`. A stage entered several times,
as the check is for each batch of pairs, adds up."""

import time
from collections.abc import Iterator, Sequence
from contextlib import AbstractContextManager, contextmanager
from datetime import datetime, timezone


class RunClock:
    def __init__(self, argv: Sequence[str]) -> None:
        self.argv = tuple(argv)
        self.started = datetime.now(timezone.utc)
        self._start = time.perf_counter()
        # In the order the stages first ran.
        self._seconds: dict[str, float] = {}

    @contextmanager
    def stage(self, name: str) -> Iterator[None]:
        begun = time.perf_counter()
        try:
            yield
        finally:
            self._seconds[name] = self._seconds.get(name, 0.0) + time.perf_counter() - begun

    def stage_seconds(self) -> dict[str, float]:
        return dict(self._seconds)

    def elapsed(self) -> float:
        return time.perf_counter() - self._start


_current = RunClock(())


def begin(argv: Sequence[str]) -> RunClock:
    """Starts the process's run with its command line (without the program's
    name)."""
    global _current
    _current = RunClock(argv)
    return _current


def current() -> RunClock:
    return _current


def stage(name: str) -> AbstractContextManager[None]:
    """Times the block as stage `name` of the current run."""
    return _current.stage(name)

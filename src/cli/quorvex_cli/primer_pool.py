"""Primer3 on every core: regions designed (and scored) in worker processes,
results handed back in the order of the regions given, so that any number of
workers gives what one gives. One worker runs in this process."""

import signal
from collections.abc import Callable, Iterator, Sequence
from concurrent.futures import Executor, ProcessPoolExecutor
from contextlib import contextmanager
from multiprocessing import get_context
from typing import TypeVar

import quorvex_stages as stages

from quorvex_cli.penalty_floor import penalty_floor
from quorvex_cli.primer_design import Primer3Settings, PrimerPair, RegionJob, design_region

T = TypeVar("T")

# Regions per task: enough to outweigh a task's round trip, few enough to
# keep every worker busy on a short list.
_CHUNK = 8

# The settings of this process's jobs: set once in a worker as it starts,
# and before each call when the jobs run in this process.
_settings = Primer3Settings()


def _start_worker(settings: Primer3Settings) -> None:
    # Ctrl-C reaches the whole process group; the command stops the workers.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    global _settings
    _settings = settings


def _design(jobs: Sequence[RegionJob], pairs: int) -> list[list[PrimerPair]]:
    return [design_region(job, _settings, pairs) for job in jobs]


def _floors(jobs: Sequence[RegionJob]) -> list[float]:
    return [penalty_floor(job.subsequence, _settings) for job in jobs]


class PrimerPool:
    """Workers that hold the Primer3 settings. `design` and `floors` return
    one item per job, in the jobs' order."""

    def __init__(self, settings: Primer3Settings, executor: Executor | None) -> None:
        self._settings = settings
        self._executor = executor

    def _map(self, work: Callable[..., list[T]], jobs: Sequence[RegionJob], bar: "stages.StageBar | None",
             *extra: object) -> list[T]:
        chunks = [jobs[i:i + _CHUNK] for i in range(0, len(jobs), _CHUNK)]
        if self._executor is None:
            global _settings
            _settings = self._settings
            done: Iterator[list[T]] = (work(chunk, *extra) for chunk in chunks)
        else:
            # Results come back in submission order, whatever finishes first.
            done = self._executor.map(work, chunks, *([value] * len(chunks) for value in extra))
        results: list[T] = []
        for chunk, found in zip(chunks, done):
            results.extend(found)
            if bar is not None:
                bar.inc(len(chunk))
        return results

    def design(self, jobs: Sequence[RegionJob], pairs: int, bar: "stages.StageBar | None" = None
               ) -> list[list[PrimerPair]]:
        """Up to `pairs` pairs of each region, Primer3's best first."""
        return self._map(_design, jobs, bar, pairs)

    def floors(self, jobs: Sequence[RegionJob], bar: "stages.StageBar | None" = None) -> list[float]:
        """Each region's penalty floor (penalty_floor)."""
        return self._map(_floors, jobs, bar)


@contextmanager
def primer_pool(settings: Primer3Settings, workers: int) -> Iterator[PrimerPool]:
    """A pool of `workers` processes (this process alone for 1). Processes are
    spawned, not forked: the extension's threads may hold locks at a fork."""
    if workers <= 1:
        yield PrimerPool(settings, None)
        return
    executor = ProcessPoolExecutor(max_workers=workers, mp_context=get_context("spawn"),
                                   initializer=_start_worker, initargs=(settings,))
    try:
        yield PrimerPool(settings, executor)
    finally:
        executor.shutdown(wait=True, cancel_futures=True)

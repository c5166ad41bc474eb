"""The cluster side of quorvex_dask: the scheduler and its client, the files
of a folder as workers get them, and tasks over consecutive groups of files
whose results come back in file order. quorvex_conserved runs its passes
through the same functions."""

from __future__ import annotations

import math
import os
from collections.abc import Callable, Iterator
from contextlib import contextmanager
from typing import Any, TypeVar

import quorvex_stages as stages
from quorvex_glue import NOTE_PREFIXES, PortableOSError, is_panic, PanicException

__all__ = ["CONNECT_TIMEOUT", "SchedulerUnreachable", "SchedulerLost", "connect", "client_of", "Listing", "on_worker",
           "total_threads", "MAX_FILES_PER_TASK", "shard_files", "RESEND_LIMIT", "run_shards", "run_listed"]

_T = TypeVar("_T")

# Seconds to wait for a scheduler before giving up on its address.
CONNECT_TIMEOUT = 10


class SchedulerUnreachable(ConnectionError):
    """No Dask scheduler answered at the given address."""


class SchedulerLost(ConnectionError):
    """The connection to the Dask scheduler was lost during a run."""


def _handshake(address: str, timeout: float) -> None:
    """Opens a connection to `address` and waits for a Dask handshake, all
    within `timeout` seconds. The client's own connect bounds only the opening:
    a port that accepts and never answers (a web server, the dashboard) would
    keep it waiting for minutes."""
    import asyncio
    from concurrent.futures import ThreadPoolExecutor

    from distributed.comm.core import connect as open_comm

    async def shake() -> None:
        comm = await asyncio.wait_for(open_comm(address, timeout=timeout), timeout)  # type: ignore[no-untyped-call]
        await comm.close()

    # A loop of its own, on a thread of its own: the caller may be running one.
    with ThreadPoolExecutor(1) as thread:
        thread.submit(asyncio.run, shake()).result()


def connect(address: str, timeout: float = CONNECT_TIMEOUT) -> Any:
    """A dask.distributed.Client for the scheduler at `address`, or
    SchedulerUnreachable naming the address when no scheduler answers within
    `timeout` seconds."""
    from dask.distributed import Client

    try:
        _handshake(address, timeout)
        return Client(address, timeout=timeout)  # type: ignore[no-untyped-call]
    except Exception as e:
        reason = str(e).splitlines()[0] if str(e) else type(e).__name__
        if isinstance(e, TimeoutError) and not str(e):
            reason = f"no answer within {timeout:g} s"
        raise SchedulerUnreachable(f"cannot reach a Dask scheduler at {address!r}: {reason}") from None


def _address_of(client: Any) -> str:
    return str(getattr(getattr(client, "scheduler", None), "address", None) or client)


@contextmanager
def _scheduler_kept(client: Any) -> Iterator[None]:
    """Turns a failure that comes from losing the scheduler (the client no
    longer running) into SchedulerLost, one line that names the address."""
    try:
        yield
    except Exception as e:
        if getattr(client, "status", "running") == "running":
            raise
        reason = str(e).splitlines()[0] if str(e) else type(e).__name__
        raise SchedulerLost(f"lost the Dask scheduler at {_address_of(client)!r} during the run: {reason}") from e


@contextmanager
def client_of(client: Any) -> Iterator[Any]:
    if isinstance(client, str):
        owned = connect(client)
        try:
            with _scheduler_kept(owned):
                yield owned
        finally:
            try:
                owned.close()
            except Exception:
                # A client whose scheduler is gone has nothing left to close.
                pass
    else:
        with _scheduler_kept(client):
            yield client


class Listing:
    """The files of a folder as the workers get them, under the folder made
    absolute here (a worker's own folder plays no part), and as messages show
    them: under the folder as the caller named it, as on one machine."""

    def __init__(self, sequences_dir: str) -> None:
        given = os.fspath(sequences_dir)
        # Joined, not normalised: "link/.." must mean what it means to the system.
        absolute = os.path.join(os.getcwd(), given)
        self.files: list[str] = stages.list_fasta_files(absolute)
        under = absolute if absolute.endswith("/") else absolute + "/"
        shown = given if given.endswith("/") else given + "/"
        self._shown = {path: shown + path[len(under):] for path in self.files if path.startswith(under)}

    def shown(self, path: str) -> str:
        return self._shown.get(path, path)

    def show_in(self, error: BaseException) -> None:
        """Names the file of a worker's error as the caller named it."""
        notes = getattr(error, "__notes__", None)
        if notes:
            prefix = NOTE_PREFIXES["read"]
            error.__notes__ = [prefix + self.shown(n[len(prefix):]) if n.startswith(prefix) else n for n in notes]


def on_worker(stage: str, *args: Any) -> Any:
    """Runs quorvex_stages.<stage>(*args) on a worker. The extension's exception
    class is made at run time and does not pickle; its message travels in one
    that does, and an OSError keeps its errno and notes."""
    try:
        return getattr(stages, stage)(*args)
    except OSError as e:
        portable = PortableOSError(str(e))
        portable.errno = e.errno
        for note in getattr(e, "__notes__", ()):
            portable.add_note(note)
        raise portable from None
    except BaseException as e:
        if is_panic(e):
            raise PanicException(str(e)) from None
        raise


def total_threads(client: Any) -> int:
    threads: int = sum(client.nthreads().values())
    return max(1, threads)


# Files per task at most, when the caller does not choose: each task rebuilds
# the reference's index first, which costs about as much as reading a few
# genomes, so tasks should hold many files.
MAX_FILES_PER_TASK = 64


def shard_files(files: list[str], files_per_task: int | None, threads: int) -> list[list[str]]:
    """Consecutive groups of files, in file order: by default a whole number of
    rounds of tasks over the worker threads, each of at most
    MAX_FILES_PER_TASK files."""
    if not files:
        return []
    if files_per_task is None:
        rounds = math.ceil(len(files) / (threads * MAX_FILES_PER_TASK))
        files_per_task = math.ceil(len(files) / (threads * rounds))
    if files_per_task < 1:
        raise ValueError(f"files_per_task must be at least 1, not {files_per_task}")
    return [files[i:i + files_per_task] for i in range(0, len(files), files_per_task)]


# Times the shared data is sent again after every worker holding it was lost.
RESEND_LIMIT = 3


def run_shards(client: Any, shared_value: Any, shards: list[list[str]], submit: Callable[[Any, list[str]], Any],
               on_result: Callable[[int, Any], None]) -> list[Any]:
    """Runs one task per shard over `shared_value`, sent once to every worker,
    and gives the results in shard order, handing each to `on_result` as it
    arrives. Dask runs a task again when its worker is lost; scattered data
    cannot be rebuilt that way, so when every copy is gone it is sent again and
    the unfinished shards are submitted anew. A failed task raises the error
    of the earliest failed shard, as a single run meets the earliest bad file
    first."""
    from concurrent.futures import CancelledError

    from dask.distributed import as_completed

    results: list[Any] = [None] * len(shards)
    done = [False] * len(shards)
    failures: dict[int, BaseException] = {}
    for attempt in range(RESEND_LIMIT + 1):
        # One object: a list would be scattered item by item.
        [shared] = client.scatter([shared_value], broadcast=True, hash=False)
        pending = [i for i in range(len(shards)) if not done[i]]
        handles = [submit(shared, shards[i]) for i in pending]
        futures = {f.key: i for f, i in zip(handles, pending)}
        lost = False
        try:
            for future in as_completed(handles):  # type: ignore[no-untyped-call]
                i = futures[future.key]
                if future.status == "error":
                    error = future.exception()
                    failures[i] = error if isinstance(error, BaseException) else RuntimeError(str(error))
                    done[i] = True
                    continue
                try:
                    results[i] = future.result()
                except CancelledError:
                    lost = True
                    continue
                done[i] = True
                on_result(i, results[i])
        finally:
            client.cancel(handles)
        if not lost or attempt == RESEND_LIMIT:
            break
    if failures:
        raise failures[min(failures)]
    if not all(done):
        raise RuntimeError("the cluster lost the shared data more than "
                           f"{RESEND_LIMIT} times; the run was given up")
    return results


def run_listed(listing: Listing, run: Callable[[], _T]) -> _T:
    """run(), an OSError naming its file as the caller named the folder."""
    try:
        return run()
    except OSError as e:
        listing.show_in(e)
        raise

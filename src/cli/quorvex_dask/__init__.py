"""process_seqs and check_specificity spread over a Dask cluster.

Both split exactly by file. The exclusive k-mers are the reference's candidates
minus the union of the reference k-mers each comparison file holds; a
candidate's specificity over many targets is the merge, in target order, of its
partial results over consecutive groups of target files. Groups of files go to
the workers as tasks, which read the files from paths they can see themselves
(a shared file system) and run the same native stages as one machine does; the
reference's index (packed, under half a byte per base) or the candidates are
sent to every worker once; the small marks and partial results come back and
are reduced here. The report, the region FASTA file and the returned lists
equal those of the single-machine call on the same inputs. Since the tasks run
the command's stages, gzip-compressed genomes are read too (the reference, and
x.fa.gz and the like in the folders), where quorvex's own two functions read
every file as text.

    from dask.distributed import Client
    import quorvex_dask

    with Client("tcp://scheduler:8786") as client:
        contigs = quorvex_dask.process_seqs("ref.fasta", "genomes/", 21, 0, 100,
                                            "regions.txt", "regions.fasta", 1, client=client)

`client` may also be a scheduler address. Tasks are pure: a worker lost
mid-run has its tasks run again elsewhere, with the same result. Relative
paths are made absolute here, against this process's folder, before any is
sent: a worker's own folder plays no part.
"""

from __future__ import annotations

import math
import os
from collections.abc import Callable, Iterator, Sequence
from contextlib import contextmanager
from typing import Any, Literal, SupportsFloat, SupportsIndex, TypeVar

import quorvex
import quorvex_stages as stages

from quorvex_dask.rereadable import rereadable_path

__all__ = ["PanicException", "SchedulerUnreachable", "SchedulerLost", "connect", "process_seqs", "find_regions",
           "check_specificity", "merge_group_partials"]

_T = TypeVar("_T")

# Seconds to wait for a scheduler before giving up on its address.
CONNECT_TIMEOUT = 10


class PanicException(BaseException):
    """A fatal failure inside the native code on a worker (the message is the
    worker's). Like the extension's own, it passes `except Exception`."""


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
def _client_of(client: Any) -> Iterator[Any]:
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


class _Listing:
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
            prefix = "while reading "
            error.__notes__ = [prefix + self.shown(n[len(prefix):]) if n.startswith(prefix) else n for n in notes]


def _os_error(text: str, code: int | None, notes: Sequence[str]) -> OSError:
    """An OSError as the extension raises it: the text alone, errno, notes."""
    error = OSError(text)
    error.errno = code
    for note in notes:
        error.add_note(note)
    return error


class _PortableOSError(OSError):
    """An OSError of a worker that arrives whole: errno does not pickle with
    OSError itself (only its text does)."""

    def __reduce__(self) -> tuple[Any, ...]:
        return _os_error, (str(self), self.errno, list(getattr(self, "__notes__", ())))


def _is_native_panic(error: BaseException) -> bool:
    kind = type(error)
    return kind.__module__ == "quorvex" and kind.__name__ == "PanicException"


def _on_worker(stage: str, *args: Any) -> Any:
    # The extension's exception class is made at run time and does not
    # pickle; its message travels in one that does.
    try:
        return getattr(stages, stage)(*args)
    except OSError as e:
        portable = _PortableOSError(str(e))
        portable.errno = e.errno
        for note in getattr(e, "__notes__", ()):
            portable.add_note(note)
        raise portable from None
    except BaseException as e:
        if _is_native_panic(e):
            raise PanicException(str(e)) from None
        raise


def _hits_task(reference: bytes, paths: list[str], num_threads: int) -> Any:
    return _on_worker("candidate_hits", reference, paths, num_threads)


def _group_task(rows: list[tuple[Any, ...]], paths: list[str], similarity: float, mismatch: int,
                penalties: list[float], num_threads: int) -> Any:
    return _on_worker("check_target_group", rows, paths, similarity, mismatch, penalties, num_threads)


def _total_threads(client: Any) -> int:
    threads: int = sum(client.nthreads().values())
    return max(1, threads)


# Files per task at most, when the caller does not choose: each task rebuilds
# the reference's index first, which costs about as much as reading a few
# genomes, so tasks should hold many files.
MAX_FILES_PER_TASK = 64


def _shards(files: list[str], files_per_task: int | None, threads: int) -> list[list[str]]:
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


def _run_shards(client: Any, shared_value: Any, shards: list[list[str]], submit: Callable[[Any, list[str]], Any],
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


def process_seqs(reference_path: str, sequences_dir: str, k: SupportsIndex, num_threads: SupportsIndex,
                 min_region_length: SupportsIndex, regions_output_path: str, fasta_output_path: str,
                 max_abundance: SupportsIndex, *, client: Any,
                 files_per_task: int | None = None) -> list[quorvex.ContigRegions]:
    """quorvex.process_seqs with the comparison files read by the workers of
    `client` (a dask.distributed.Client or a scheduler address); num_threads
    is the threads of each task on its worker (0: all of the worker's cores).
    The reference is read here, and both output files are written here."""
    rows, _skipped = find_regions(reference_path, sequences_dir, k, num_threads, min_region_length,
                                  (regions_output_path, fasta_output_path), max_abundance, "skip", client=client,
                                  files_per_task=files_per_task)
    return [quorvex.ContigRegions(header, [quorvex.Region(s, e, sub) for s, e, sub in regions], length)
            for header, length, regions in rows]


def _skipped_error(path: str, text: str, code: int) -> OSError:
    # The error the single-machine run stops with for the same file.
    return _os_error(text, code or None, [f"while reading {path}"])


def _subtract(cluster: Any, reference: bytes, listing: _Listing, files_per_task: int | None,
              unreadable: Literal["skip", "stop"], submit: Callable[[Any, Any, list[str]], Any],
              skipped_files: list[tuple[str, str, int]]) -> tuple[bytes | None, Any]:
    """The subtraction over the workers, with the single-machine run's lines:
    the merged hit marks of every comparison file (None without files) and the
    bar, left for the caller to finish. `submit(cluster, shared, shard)` sends
    one task over the reference sent to every worker. Skipped files are added
    to `skipped_files`; with unreadable="stop" the first one ends the run."""
    files = listing.files
    threads = _total_threads(cluster)
    stages.announce_subtraction(len(files), threads)
    bar = stages.StageBar("subtract", len(files))
    shards = _shards(files, files_per_task, threads)
    hits: bytes | None = None

    def take(i: int, result: tuple[bytes, list[tuple[str, str, int]]]) -> None:
        nonlocal hits
        marks, skipped = result
        skipped = [(listing.shown(path), text, code) for path, text, code in skipped]
        if skipped and unreadable == "stop":
            bar.clear()
            raise _skipped_error(*skipped[0])
        hits = marks if hits is None else stages.merge_hits(hits, marks)
        for path, error, _code in skipped:
            bar.report(stages.skipped_file_warning(path, error))
        skipped_files.extend(skipped)
        bar.inc(len(shards[i]) - len(skipped))

    if shards:
        _run_shards(cluster, reference, shards, lambda shared, shard: submit(cluster, shared, shard), take)
    return hits, bar


def find_regions(reference_path: str, sequences_dir: str, k: SupportsIndex, num_threads: SupportsIndex,
                 min_region_length: SupportsIndex, output_paths: Sequence[str], max_abundance: SupportsIndex,
                 unreadable: Literal["skip", "stop"], *, client: Any, files_per_task: int | None = None,
                 ) -> tuple[list[tuple[str, int, list[tuple[int, int, str]]]], list[tuple[str, str, int]]]:
    """quorvex_stages.find_regions over the workers of `client`, as
    process_seqs runs: (contigs, skipped). With unreadable="stop" the first
    unreadable comparison file that a task reports ends the run with its
    OSError, the tasks not yet done are cancelled and nothing is written."""
    if unreadable not in ("skip", "stop"):
        raise ValueError(f"unreadable must be 'skip' or 'stop', not {unreadable!r}")
    report, fasta = output_paths
    k, num_threads = int(k), int(num_threads)
    stages.check_outputs(reference_path, report, fasta)
    skipped_files: list[tuple[str, str, int]] = []
    # The scheduler first: an address that does not answer fails before the
    # reference pass, not after it.
    # Both passes over the reference run here, on one copy of a piped one.
    with _client_of(client) as cluster, rereadable_path(reference_path) as reference_copy:
        reference, _unique, _retained = stages.reference_candidates(reference_copy, k, max_abundance)
        listing = _Listing(sequences_dir)
        files = listing.files
        hits, bar = _subtract(cluster, reference, listing, files_per_task, unreadable,
                              lambda c, shared, shard: c.submit(_hits_task, shared, shard, num_threads),
                              skipped_files)
        if hits is None:
            hits, _ = stages.candidate_hits(reference, [], num_threads)
        exclusive = stages.exclusive_codes(reference, hits, max_abundance)
        bar.finish_subtraction(len(exclusive) // 8)
        rows = stages.scan_contigs(reference_copy, exclusive, k, min_region_length, report, fasta)
    # In listing order, as the single-machine run gives them.
    order = {listing.shown(path): i for i, path in enumerate(files)}
    return rows, sorted(skipped_files, key=lambda item: order.get(item[0], len(order)))


def _run_listed(listing: _Listing, run: Callable[[], _T]) -> _T:
    try:
        return run()
    except OSError as e:
        listing.show_in(e)
        raise


def _candidate_row(candidate: quorvex.PrimerCandidate) -> tuple[Any, ...]:
    if not isinstance(candidate, quorvex.PrimerCandidate):
        raise TypeError(f"'{type(candidate).__qualname__}' object cannot be converted to 'PrimerCandidate'")
    c = candidate
    return (c.header, c.region_sequence, c.start, c.end, c.left_primer_seq, c.right_primer_seq,
            c.left_primer_offset, c.right_primer_offset)


def merge_group_partials(groups: Sequence[Any]) -> Any:
    """The partial results over all targets from those over consecutive groups
    of them, given in target order."""
    if not groups:
        raise ValueError("no partial results to merge")
    merged = groups[0]
    for later in groups[1:]:
        merged = stages.merge_partials(merged, later)
    return merged


def check_specificity(candidates: Sequence[quorvex.PrimerCandidate], sequences_dir: str,
                      similarity_threshold: SupportsFloat, local_mismatch_threshold: SupportsIndex,
                      num_threads: SupportsIndex, penalty_array: Sequence[SupportsFloat], *, client: Any,
                      files_per_task: int | None = None) -> list[quorvex.PrimerSpecificityResult]:
    """quorvex.check_specificity with the target files read by the workers of
    `client` (a dask.distributed.Client or a scheduler address), in groups of
    consecutive files; num_threads is the threads of each task on its worker."""
    if isinstance(candidates, str):
        raise TypeError("Can't extract `str` to `Vec`")
    rows = [_candidate_row(c) for c in candidates]
    similarity = float(similarity_threshold)
    mismatch, num_threads = int(local_mismatch_threshold), int(num_threads)
    penalties = [float(w) for w in penalty_array]
    listing = _Listing(sequences_dir)
    files = listing.files
    with _client_of(client) as cluster:
        threads = _total_threads(cluster)
        bar = stages.StageBar("check", len(files))
        shards = _shards(files, files_per_task, threads)
        groups: list[Any] = []
        if shards:
            groups = _run_listed(listing, lambda: _run_shards(
                cluster, rows, shards,
                lambda shared, shard: cluster.submit(_group_task, shared, shard, similarity, mismatch, penalties,
                                                     num_threads),
                lambda i, _: bar.inc(len(shards[i]))))
    if not groups:
        # No target file: every candidate's partial over nothing.
        groups = [stages.check_target_group(rows, [], similarity, mismatch, penalties, num_threads)]
    merged = merge_group_partials(groups)
    bar.clear()
    stages.announce_check(len(rows), merged[0])
    results = stages.classify(rows, merged, similarity)
    stages.print_check_summary([r[3] for r in results])
    return [quorvex.PrimerSpecificityResult(h, s, e, getattr(quorvex.PrimerSpecificityTag, tag), sim, target,
                                            left, right)
            for h, s, e, tag, sim, target, left, right in results]

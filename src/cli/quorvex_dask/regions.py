"""process_seqs over a Dask cluster: the reference's index is built here and
sent to every worker once, the comparison files are walked along it by the
workers in consecutive groups, and their hit marks are merged here before the
contig scan writes both files here."""

from __future__ import annotations

from collections.abc import Callable, Sequence
from typing import Any, SupportsIndex

import quorvex
import quorvex_stages as stages
from quorvex_glue import (NOTE_PREFIXES, ContigRow, RegionSettings, Skipped, Unreadable, checked_unreadable,
                          contig_regions, os_error)

from quorvex_dask.cluster import Listing, client_of, on_worker, run_shards, shard_files, total_threads
from quorvex_dask.rereadable import rereadable_path

__all__ = ["process_seqs", "find_regions", "find_regions_with", "subtract", "hits_task", "skipped_error",
           "in_listing_order"]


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
    return contig_regions(rows)


def skipped_error(path: str, text: str, code: int) -> OSError:
    """The error the single-machine run stops with for a file a task skipped."""
    return os_error(text, code or None, [NOTE_PREFIXES["read"] + path])


def in_listing_order(listing: Listing, skipped: list[Skipped]) -> list[Skipped]:
    """Skipped files in listing order, as the single-machine run gives them."""
    order = {listing.shown(path): i for i, path in enumerate(listing.files)}
    return sorted(skipped, key=lambda item: order.get(item[0], len(order)))


def subtract(cluster: Any, reference: bytes, listing: Listing, files_per_task: int | None, unreadable: Unreadable,
             submit: Callable[[Any, Any, list[str]], Any], skipped_files: list[Skipped]) -> tuple[bytes | None, Any]:
    """The subtraction over the workers, with the single-machine run's lines:
    the merged hit marks of every comparison file (None without files) and the
    bar, left for the caller to finish. `submit(cluster, shared, shard)` sends
    one task over the reference sent to every worker. Skipped files are added
    to `skipped_files`; with unreadable="stop" the first one ends the run."""
    files = listing.files
    threads = total_threads(cluster)
    stages.announce_subtraction(len(files), threads)
    bar = stages.StageBar("subtract", len(files))
    shards = shard_files(files, files_per_task, threads)
    hits: bytes | None = None

    def take(i: int, result: tuple[bytes, list[Skipped]]) -> None:
        nonlocal hits
        marks, skipped = result
        skipped = [(listing.shown(path), text, code) for path, text, code in skipped]
        if skipped and unreadable == "stop":
            bar.clear()
            raise skipped_error(*skipped[0])
        hits = marks if hits is None else stages.merge_hits(hits, marks)
        for path, error, _code in skipped:
            bar.report(stages.skipped_file_warning(path, error))
        skipped_files.extend(skipped)
        bar.inc(len(shards[i]) - len(skipped))

    if shards:
        run_shards(cluster, reference, shards, lambda shared, shard: submit(cluster, shared, shard), take)
    return hits, bar


def hits_task(reference: bytes, paths: list[str], settings: RegionSettings) -> Any:
    """The marks of a group of comparison files, on the strands of the settings."""
    return on_worker("candidate_hits", reference, paths, settings)


def find_regions(reference_path: str, sequences_dir: str, k: SupportsIndex, num_threads: SupportsIndex,
                 min_region_length: SupportsIndex, output_paths: Sequence[str], max_abundance: SupportsIndex,
                 unreadable: Unreadable, *, client: Any, files_per_task: int | None = None,
                 ) -> tuple[list[ContigRow], list[Skipped]]:
    """quorvex_stages.find_regions over the workers of `client`, as
    process_seqs runs: (contigs, skipped). With unreadable="stop" the first
    unreadable comparison file that a task reports ends the run with its
    OSError, the tasks not yet done are cancelled and nothing is written."""
    settings = RegionSettings.of(k, num_threads, min_region_length, max_abundance)
    return find_regions_with(reference_path, sequences_dir, settings, output_paths, unreadable, client=client,
                             files_per_task=files_per_task)


def find_regions_with(reference_path: str, sequences_dir: str, settings: RegionSettings, output_paths: Sequence[str],
                      unreadable: Unreadable, *, client: Any, files_per_task: int | None = None,
                      ) -> tuple[list[ContigRow], list[Skipped]]:
    """find_regions with the search's settings as one value."""
    unreadable = checked_unreadable(unreadable)
    report, fasta = output_paths
    stages.check_outputs(reference_path, report, fasta)
    skipped_files: list[Skipped] = []
    # The scheduler first: an address that does not answer fails before the
    # reference pass, not after it. Both passes over the reference run here,
    # on one copy of a piped one.
    with client_of(client) as cluster, rereadable_path(reference_path) as reference_copy:
        reference, _unique, _retained = stages.reference_candidates(reference_copy, settings)
        listing = Listing(sequences_dir)
        hits, bar = subtract(cluster, reference, listing, files_per_task, unreadable,
                             lambda c, shared, shard: c.submit(hits_task, shared, shard, settings), skipped_files)
        if hits is None:
            hits, _ = stages.candidate_hits(reference, [], settings)
        exclusive = stages.exclusive_codes(reference, hits, settings)
        bar.finish_subtraction(len(exclusive) // 8)
        rows = stages.scan_contigs(reference_copy, exclusive, settings, (report, fasta))
    return rows, in_listing_order(listing, skipped_files)

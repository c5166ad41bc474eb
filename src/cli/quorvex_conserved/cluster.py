"""The conserved search and the group check on a Dask cluster.

The reference pass runs here; the neighbour files (with quorvex_dask's own
subtraction tasks), then the group files, go to the workers in consecutive
groups, as quorvex_dask sends comparison files.
The reference's index travels packed, once to every worker, and each task
walks its files along it with the same native walk as one machine: neighbour
tasks return one bit per reference position, group tasks a count per live
candidate (the candidates that no neighbour holds, sent with the index),
which are ORed and summed here. The contig scan and both output files run
here.
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any

import quorvex_stages as stages
from quorvex_dask.check import group_task
from quorvex_dask.cluster import Listing, client_of, on_worker, run_listed, run_shards, shard_files, total_threads
from quorvex_dask.regions import hits_task, in_listing_order, skipped_error, subtract
from quorvex_dask.rereadable import rereadable_path
from quorvex_glue import (CandidateRow, CheckSettings, ContigRow, GroupSettings, RegionSettings, Skipped, Unreadable,
                          checked_unreadable, with_note)


def _group_counts_task(shared: tuple[bytes, bytes], paths: list[str], settings: RegionSettings) -> Any:
    reference, live = shared
    return on_worker("group_counts", reference, live, paths, settings)


def _no_group_file(conserved_dir: str) -> BaseException:
    # The error the single-machine run gives for the same folder.
    return with_note(OSError("no FASTA file in the group folder"), "read", conserved_dir)


def find_on_cluster(reference_path: str, sequences_dir: str, conserved_dir: str, settings: RegionSettings,
                    group_settings: GroupSettings, output_paths: Sequence[str], unreadable: Unreadable, *,
                    client: Any, files_per_task: int | None = None) -> tuple[list[ContigRow], list[Skipped]]:
    unreadable = checked_unreadable(unreadable)
    report, fasta = output_paths
    stages.check_outputs(reference_path, report, fasta)
    group = Listing(conserved_dir)
    if not group.files:
        raise _no_group_file(conserved_dir)
    required = stages.required_group_files(group_settings.min_conserved, len(group.files))
    skipped_files: list[Skipped] = []
    # Both passes over the reference run here, on one copy of a piped one.
    with client_of(client) as cluster, rereadable_path(reference_path) as reference_copy:
        reference, _unique, _retained = stages.reference_candidates(reference_copy, settings)
        listing = Listing(sequences_dir)
        threads = total_threads(cluster)

        # The subtraction, with the plain run's lines and tasks.
        hits, bar = subtract(cluster, reference, listing, files_per_task, unreadable,
                             lambda c, shared, shard: c.submit(hits_task, shared, shard, settings), skipped_files)
        if hits is None:
            hits, _ = stages.candidate_hits(reference, [], settings)
        live = stages.live_candidates(reference, hits, settings)
        bar.finish_subtraction(int.from_bytes(live, "little").bit_count())

        # The group pass: every group file read whole, or the run ends.
        stages.announce_group(len(group.files), threads, required)
        group_bar = stages.StageBar("conserve", len(group.files))
        group_shards = shard_files(group.files, files_per_task, threads)
        counts: bytes | None = None

        def take_counts(i: int, result: tuple[bytes, list[Skipped]]) -> None:
            nonlocal counts
            added, skipped = result
            if skipped:
                group_bar.clear()
                path, text, code = skipped[0]
                raise skipped_error(group.shown(path), text, code)
            counts = added if counts is None else stages.add_counts(counts, added)
            group_bar.inc(len(group_shards[i]))

        run_listed(group, lambda: run_shards(
            cluster, (reference, live), group_shards,
            lambda shared, shard: cluster.submit(_group_counts_task, shared, shard, settings), take_counts))
        assert counts is not None
        kept = stages.conserved_codes(reference, live, counts, required)
        group_bar.clear()
        stages.announce_group_done(len(kept) // 8, required, len(group.files))
        rows = stages.scan_conserved(reference_copy, kept, settings, group_settings, (report, fasta), conserved_dir,
                                     len(group.files))
    return rows, in_listing_order(listing, skipped_files)


def group_partials_on_cluster(rows: list[CandidateRow], conserved_dir: str, settings: CheckSettings, *,
                              client: Any) -> tuple[list[str], list[Any]]:
    """Each group file's partial results for the candidates, one task per
    file, in listing order."""
    group = Listing(conserved_dir)
    if not group.files:
        return [], []
    with client_of(client) as cluster:
        bar = stages.StageBar("check", len(group.files))
        shards = [[path] for path in group.files]
        partials = run_listed(group, lambda: run_shards(
            cluster, rows, shards, lambda shared, shard: cluster.submit(group_task, shared, shard, settings),
            lambda i, _: bar.inc(1)))
        bar.clear()
    return group.files, partials

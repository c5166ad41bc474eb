"""check_specificity over a Dask cluster: the candidates are sent to every
worker once, the target files are read by the workers in consecutive groups,
and the partial results of the groups are merged here in target order before
each candidate is classified here."""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any, SupportsFloat, SupportsIndex

import quorvex
import quorvex_stages as stages
from quorvex_glue import CandidateRow, CheckSettings, ResultRow, candidate_rows, specificity_results

from quorvex_dask.cluster import Listing, client_of, on_worker, run_listed, run_shards, shard_files, total_threads

__all__ = ["check_specificity", "check_rows", "group_task", "merge_group_partials"]


def group_task(rows: list[CandidateRow], paths: list[str], settings: CheckSettings) -> Any:
    """A worker's task: the candidates' partial results over the files of `paths`."""
    return on_worker("check_target_group", rows, paths, settings)


def merge_group_partials(groups: Sequence[Any]) -> Any:
    """The partial results over all targets from those over consecutive groups
    of them, given in target order."""
    if not groups:
        raise ValueError("no partial results to merge")
    merged = groups[0]
    for later in groups[1:]:
        merged = stages.merge_partials(merged, later)
    return merged


def check_rows(rows: list[CandidateRow], sequences_dir: str, settings: CheckSettings, *, client: Any,
               files_per_task: int | None = None) -> list[ResultRow]:
    """The check of candidate rows with `settings`, the target files read by
    the workers of `client`: the single-machine check's lines and results."""
    listing = Listing(sequences_dir)
    files = listing.files
    with client_of(client) as cluster:
        threads = total_threads(cluster)
        bar = stages.StageBar("check", len(files))
        shards = shard_files(files, files_per_task, threads)
        groups: list[Any] = []
        if shards:
            groups = run_listed(listing, lambda: run_shards(
                cluster, rows, shards, lambda shared, shard: cluster.submit(group_task, shared, shard, settings),
                lambda i, _: bar.inc(len(shards[i]))))
    if not groups:
        # No target file: every candidate's partial over nothing.
        groups = [stages.check_target_group(rows, [], settings)]
    merged = merge_group_partials(groups)
    bar.clear()
    stages.announce_check(len(rows), merged[0])
    results: list[ResultRow] = stages.classify(rows, merged, settings)
    stages.print_check_summary([r[3] for r in results])
    return results


def check_specificity(candidates: Sequence[quorvex.PrimerCandidate], sequences_dir: str,
                      similarity_threshold: SupportsFloat, local_mismatch_threshold: SupportsIndex,
                      num_threads: SupportsIndex, penalty_array: Sequence[SupportsFloat], *, client: Any,
                      files_per_task: int | None = None) -> list[quorvex.PrimerSpecificityResult]:
    """quorvex.check_specificity with the target files read by the workers of
    `client` (a dask.distributed.Client or a scheduler address), in groups of
    consecutive files; num_threads is the threads of each task on its worker."""
    rows = candidate_rows(candidates)
    settings = CheckSettings.of(similarity_threshold, local_mismatch_threshold, num_threads, penalty_array)
    return specificity_results(check_rows(rows, sequences_dir, settings, client=client,
                                          files_per_task=files_per_task))

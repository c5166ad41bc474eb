"""Regions conserved in a target group: present in enough genomes of the
group, on either strand, and absent from every neighbour.

A diagnostic primer pair must detect every strain of its target and no
neighbour; a region that only the reference has may be missing from other
strains of the same species. `conserved_regions` runs the region search of
`quorvex.process_seqs` and keeps only the k-mers that at least
ceil(min_conserved x files) FASTA files of `conserved_dir` hold, then joins
them into regions as usual: the same `ContigRegions` list, the same region
FASTA file, and the same report after one line that names the group.

    import quorvex_conserved

    contigs = quorvex_conserved.conserved_regions(
        "ref.fasta", "neighbours/", "group/", 21, 0, 100,
        "regions.txt", "regions.fasta", 1, min_conserved=0.9)

With `client=` (a dask.distributed.Client or a scheduler address) the
neighbour and group files are read by the cluster's workers, with the same
results. `group_amplification` counts, for primer candidates, the group
genomes in which each pair amplifies by the specificity check.
"""

from __future__ import annotations

from collections.abc import Sequence
from typing import Any, SupportsFloat, SupportsIndex

import quorvex
import quorvex_stages as stages
from quorvex_glue import (CandidateRow, CheckSettings, ContigRow, GroupSettings, RegionSettings, Skipped, Strands,
                          Unreadable, candidate_rows, contig_regions)

__all__ = ["conserved_regions", "find_conserved_regions", "find_conserved_regions_with", "required_files",
           "group_amplification", "group_amplification_of"]

_AMPLIFIED = "NonSpecific_Amplification"


def required_files(min_conserved: SupportsFloat, files: SupportsIndex) -> int:
    """How many of `files` group files must hold a k-mer: ceil(min_conserved x
    files), the fraction read as the decimal it was written as (0.7 of 10 is
    7). ValueError for a fraction outside (0, 1] or no file."""
    return stages.required_group_files(float(min_conserved), files)


def find_conserved_regions(reference_path: str, sequences_dir: str, conserved_dir: str, k: SupportsIndex,
                           num_threads: SupportsIndex, min_region_length: SupportsIndex,
                           output_paths: Sequence[str], max_abundance: SupportsIndex,
                           min_conserved: SupportsFloat = 1.0,
                           neighbour_strands: Strands = "forward",
                           unreadable: Unreadable = "skip", *, client: Any = None,
                           files_per_task: int | None = None) -> tuple[list[ContigRow], list[Skipped]]:
    """The conserved search as (contigs, skipped), as quorvex_stages.find_regions
    gives them; what `quorvex regions --conserved-in` runs. An unreadable
    neighbour is skipped with a WARNING line ("skip") or ends the run ("stop");
    an unreadable group file always ends it, before anything is written."""
    return find_conserved_regions_with(
        reference_path, sequences_dir, conserved_dir,
        RegionSettings.of(k, num_threads, min_region_length, max_abundance, neighbour_strands),
        GroupSettings.of(min_conserved), output_paths, unreadable, client=client,
        files_per_task=files_per_task)


def find_conserved_regions_with(reference_path: str, sequences_dir: str, conserved_dir: str, settings: RegionSettings,
                                group: GroupSettings, output_paths: Sequence[str], unreadable: Unreadable = "skip", *,
                                client: Any = None, files_per_task: int | None = None,
                                ) -> tuple[list[ContigRow], list[Skipped]]:
    """find_conserved_regions with the search's and the group's settings as
    values."""
    if client is None:
        return stages.find_conserved_regions(reference_path, sequences_dir, conserved_dir, settings, group,
                                             output_paths, unreadable)
    from quorvex_conserved.cluster import find_on_cluster

    return find_on_cluster(reference_path, sequences_dir, conserved_dir, settings, group, output_paths, unreadable,
                           client=client, files_per_task=files_per_task)


def conserved_regions(reference_path: str, sequences_dir: str, conserved_dir: str, k: SupportsIndex,
                      num_threads: SupportsIndex, min_region_length: SupportsIndex, regions_output_path: str,
                      fasta_output_path: str, max_abundance: SupportsIndex = 1, *,
                      min_conserved: SupportsFloat = 1.0, both_strands: bool = False, client: Any = None,
                      files_per_task: int | None = None) -> list[quorvex.ContigRegions]:
    """quorvex.process_seqs with the k-mers kept only where at least
    ceil(min_conserved x files) FASTA files of `conserved_dir` hold them, on
    either strand. Neighbours (`sequences_dir`) are matched on the forward
    strand, as process_seqs matches them; with both_strands=True a k-mer a
    neighbour holds reverse-complemented is removed too. An unreadable
    neighbour is skipped with the WARNING line; an unreadable group file
    raises its OSError and nothing is written. With `client`, the files are
    read by the workers of a Dask cluster, with the same results."""
    rows, _skipped = find_conserved_regions(
        reference_path, sequences_dir, conserved_dir, k, num_threads, min_region_length,
        (regions_output_path, fasta_output_path), max_abundance, min_conserved,
        "both" if both_strands else "forward", "skip", client=client, files_per_task=files_per_task)
    return contig_regions(rows)


def group_amplification(candidates: Sequence[quorvex.PrimerCandidate], conserved_dir: str,
                        similarity_threshold: SupportsFloat, local_mismatch_threshold: SupportsIndex,
                        num_threads: SupportsIndex, penalty_array: Sequence[SupportsFloat], *,
                        client: Any = None) -> tuple[int, list[int]]:
    """(group files, amplified): for each candidate, in how many FASTA files of
    `conserved_dir` the pair amplifies, by the check of check_specificity run
    on that file alone (a similar target on which both primers bind). The
    first unreadable group file raises its OSError."""
    settings = CheckSettings.of(similarity_threshold, local_mismatch_threshold, num_threads, penalty_array)
    return group_amplification_of(candidate_rows(candidates), conserved_dir, settings, client=client)


def group_amplification_of(rows: list[CandidateRow], conserved_dir: str, settings: CheckSettings, *,
                           client: Any = None) -> tuple[int, list[int]]:
    """group_amplification of candidate rows, with the check's settings as one
    value."""
    if client is not None:
        from quorvex_conserved.cluster import group_partials_on_cluster

        files, partials = group_partials_on_cluster(rows, conserved_dir, settings, client=client)
    else:
        files = stages.list_fasta_files(conserved_dir)
        bar = stages.StageBar("check", len(files))
        partials = []
        for path in files:
            partials.append(stages.check_target_group(rows, [path], settings))
            bar.inc(1)
        bar.clear()
    amplified = [0] * len(rows)
    for partial in partials:
        for i, result in enumerate(stages.classify(rows, partial, settings)):
            amplified[i] += result[3] == _AMPLIFIED
    return len(files), amplified

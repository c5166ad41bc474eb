"""The check of a batch of designed pairs, in one place: each pair against the
neighbours (and, with --conserved-in, each group genome on its own), and one
verdict per pair that says whether it passes. Every check the design runs on
its pairs belongs here, so that the design sees one verdict per pair."""

import argparse
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING

import quorvex
from quorvex_glue import candidate_rows

from quorvex_cli.check_command import check
from quorvex_cli.design_table import detects_group
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import check_settings
from quorvex_cli.regions_command import ConservedGroup

if TYPE_CHECKING:
    from quorvex_cli.primer_design import PrimerPair


@dataclass(frozen=True)
class PairVerdict:
    """What the checks found for one pair."""

    result: quorvex.PrimerSpecificityResult
    # With a group: in how many of its `group_files` genomes the pair amplifies.
    group_amplified: int | None
    group_files: int | None
    # Specific against the neighbours and, with a group, amplified in all of it.
    passes: bool


def _group_check(args: argparse.Namespace, group: ConservedGroup,
                 candidates: Sequence[quorvex.PrimerCandidate]) -> tuple[int, list[int]]:
    """Each pair checked against every group genome on its own, with the
    options of the neighbour check: in how many it amplifies."""
    import quorvex_conserved

    print(f"\nGroup check  --  {len(candidates)} pair(s) against {len(group.genomes)} genome(s) of "
          f"{group.folder}")
    cluster = cluster_module(getattr(args, "scheduler", None))
    with native_call("group check failed", roles={group.folder: "group genome"}):
        files, amplified = quorvex_conserved.group_amplification_of(
            candidate_rows(candidates), group.folder, check_settings(args),
            client=args.scheduler if cluster is not None else None)
    return files, amplified


def check_pairs(args: argparse.Namespace, group: ConservedGroup | None,
                pairs: Sequence["PrimerPair"]) -> list[PairVerdict]:
    """One verdict per pair, in the pairs' order."""
    if not pairs:
        return []
    candidates = [p.candidate() for p in pairs]
    results = check(args, candidates)
    if group is None:
        return [PairVerdict(r, None, None, str(r.tag) != "NonSpecific_Amplification") for r in results]
    files, amplified = _group_check(args, group, candidates)
    verdicts = [PairVerdict(r, a, files, detects_group(r, a, files)) for r, a in zip(results, amplified)]
    print(f"      {sum(v.passes for v in verdicts)} pair(s) amplify in every group genome and in no neighbour")
    sys.stdout.flush()
    return verdicts

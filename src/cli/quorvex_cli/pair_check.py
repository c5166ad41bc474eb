"""The check of a batch of designed pairs, in one place: each pair against the
neighbours (and, with --conserved-in, each group genome on its own), and one
verdict per pair that says whether it passes. Every check the design runs on
its pairs belongs here, so that the design sees one verdict per pair."""

import argparse
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import quorvex
from quorvex_glue import candidate_rows

from quorvex_cli.check_command import check
from quorvex_cli import design_messages as messages
from quorvex_cli.design_products import group_detection, neighbour_products
from quorvex_cli.design_table import amplifies, detects_group
from quorvex_cli.genome_folder import list_genomes
from quorvex_cli.pcr_command import heading as product_heading
from quorvex_cli.product_columns import ProductSummary
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import check_settings
from quorvex_cli.regions_command import ConservedGroup

if TYPE_CHECKING:
    from quorvex_cli.primer_design import PrimerPair


@dataclass(frozen=True)
class PairVerdict:
    """What the checks found for one pair."""

    result: quorvex.PrimerSpecificityResult
    # With a group: in how many of its `group_files` genomes the pair
    # amplifies (the region check) and makes a likely product of its length.
    group_amplified: int | None
    group_files: int | None
    # Specific against the neighbours (no likely product either) and, with a
    # group, detected in all of it.
    passes: bool
    products: ProductSummary = ProductSummary()
    group_detected: int | None = None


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
    client = args.scheduler if cluster_module(getattr(args, "scheduler", None)) is not None else None
    products = _products(args, pairs, client)
    if group is None:
        return [PairVerdict(r, None, None, not amplifies(r, s), s) for r, s in zip(results, products)]
    files, amplified = _group_check(args, group, candidates)
    detected = group_detection(args, pairs, group.folder, files, client)
    verdicts = [PairVerdict(r, a, files, detects_group(r, d, files, s), s, d)
                for r, a, d, s in zip(results, amplified, detected, products)]
    print(messages.group_line(sum(v.passes for v in verdicts), len(verdicts)))
    sys.stdout.flush()
    return verdicts


def _products(args: argparse.Namespace, pairs: Sequence["PrimerPair"], client: Any) -> list[ProductSummary]:
    print(product_heading(len(pairs), len(list_genomes(args.sequences_dir, "target genomes")), args, "[3/3]"))
    sys.stdout.flush()
    found = neighbour_products(args, pairs, client)
    likely = sum(1 for s in found if s.likely)
    weak = sum(1 for s in found if s.weak and not s.likely)
    print(messages.products_line(likely, weak, len(pairs)))
    sys.stdout.flush()
    return found

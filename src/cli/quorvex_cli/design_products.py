"""The product search of designed pairs: against the neighbours (does any
pair amplify something else, whatever the region check says?) and against
each genome of a conserved group (does the pair detect it?)."""

import argparse
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

from quorvex_pcr import Oligos, Product, search_folder

from quorvex_cli.native import native_call
from quorvex_cli.options import product_settings
from quorvex_cli.product_columns import ProductSummary, summaries

if TYPE_CHECKING:
    from quorvex_cli.primer_design import PrimerPair

# A group genome detects a pair when a likely product within this share of
# the designed amplicon's length is found in it.
LENGTH_TOLERANCE = 0.10


def pair_oligos(pairs: Sequence["PrimerPair"]) -> list[Oligos]:
    return [Oligos(p.header, p.left_primer_seq, p.right_primer_seq, p.probe_seq) for p in pairs]


def _search(args: argparse.Namespace, pairs: Sequence["PrimerPair"], folder: str, ambiguity: str,
            role: str, client: Any) -> list[Product]:
    settings = product_settings(args, ambiguity)
    with native_call("product search failed", roles={folder: role}):
        _, products = search_folder(pair_oligos(pairs), folder, settings, tm_margin=args.tm_margin, client=client)
    return products


def neighbour_products(args: argparse.Namespace, pairs: Sequence["PrimerPair"], client: Any) -> list[ProductSummary]:
    """Per pair, its products in SEQUENCES_DIR, where an N counts as a match:
    the worst case for a pair meant to amplify nothing there."""
    if not pairs:
        return []
    products = _search(args, pairs, args.sequences_dir, "match", "target", client)
    return summaries(len(pairs), products)


def group_detection(args: argparse.Namespace, pairs: Sequence["PrimerPair"], folder: str, files: int,
                    client: Any) -> list[int]:
    """Per pair, the group genomes with a likely product of the designed
    length (within LENGTH_TOLERANCE), where an N counts as a mismatch: the
    worst case for a pair meant to detect every one of them."""
    if not pairs:
        return []
    products = _search(args, pairs, folder, "mismatch", "group genome", client)
    detected: list[set[str]] = [set() for _ in pairs]
    for p in products:
        designed = pairs[p.candidate].end - pairs[p.candidate].start
        if p.call == "likely" and abs(p.length - designed) <= LENGTH_TOLERANCE * designed:
            detected[p.candidate].add(p.target_file)
    return [min(files, len(d)) for d in detected]

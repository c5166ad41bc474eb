"""The design's ranked table: a checked pair, the columns it fills (one
list, from which the header and every row come), the ranking and the panel's
table. The table is for people as much as for `quorvex check`: measured
values are given to the decimals that mean something (Tm and GC to one, ΔG,
penalties and similarity to two), and a value that does not exist is an
empty field."""

from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, TextIO

import quorvex

from quorvex_cli.bed import BedLine
from quorvex_cli.candidate_table import CANDIDATE_FIELDS
from quorvex_cli.names import contig_name
from quorvex_cli.product_columns import PRODUCT_SUMMARY_FIELDS, ProductSummary
from quorvex_cli.tables import candidate_row, fixed, format_value, has_no_site, has_similar_target, tsv_writer

if TYPE_CHECKING:
    # Imported for real only when the command runs: primer3 is optional.
    from quorvex_cli.oligo_properties import OligoProperties
    from quorvex_cli.panel import Assay, PanelEntry
    from quorvex_cli.primer_design import PrimerPair

# Specific first: no similar target at all, then similar targets on which the
# primers do not both bind, then possible off-target amplification.
TAG_RANK = {"Specific_LowGlobalSim": 0, "Specific_PositionalMismatches": 1, "NonSpecific_Amplification": 2}
PANEL_FIELDS = ("rank", "header", "decision", "left_primer_seq", "right_primer_seq", "probe_seq",
                "clashes_with", "oligos", "interaction", "dg_kcal_per_mol")


@dataclass(frozen=True)
class CheckedPair:
    """A designed pair with the outcome of its specificity check."""

    rank: int
    contig_index: int
    contig: str
    exclusive_start: int
    exclusive_end: int
    candidate_values: tuple[str, ...]
    header: str
    start: int
    end: int
    left_tm: float
    right_tm: float
    pair_penalty: float
    tag: str
    max_similarity: float
    most_similar_target: str
    left_primer_penalty: float
    right_primer_penalty: float
    left_primer_seq: str
    right_primer_seq: str
    probe_seq: str
    probe_start: int | None
    probe_tm: float | None
    # GC and folding of each oligo (no probe: None), and the amplicon's GC.
    left: "OligoProperties"
    right: "OligoProperties"
    probe: "OligoProperties | None"
    product_gc: float
    # With --conserved-in, the group genomes in which the pair amplifies (the
    # region check) and those in which it makes a likely product of its
    # length (the product search).
    group_amplified: int | None = None
    group_detected: int | None = None
    # Its products in the neighbours (none when they were not searched).
    products: ProductSummary = ProductSummary()

    @property
    def chrom(self) -> str:
        return contig_name(self.contig, self.contig_index)

    def amplicon_bed(self) -> BedLine:
        return (self.chrom, self.start, self.end, self.header, self.rank, ".")

    def primer_bed(self) -> list[BedLine]:
        # The right primer is read on the minus strand: its last base in the
        # table's terms is the amplicon's last.
        left_end, right_start = self.start + len(self.left_primer_seq), self.end - len(self.right_primer_seq)
        lines = [(self.chrom, self.start, left_end, f"{self.header}_left", self.rank, "+"),
                 (self.chrom, right_start, self.end, f"{self.header}_right", self.rank, "-")]
        if self.probe_seq and self.probe_start is not None:
            # Primer3 gives the probe on the plus strand.
            lines.append((self.chrom, self.probe_start, self.probe_start + len(self.probe_seq),
                          f"{self.header}_probe", self.rank, "+"))
        return lines

    def assay(self) -> "Assay":
        from quorvex_cli.panel import Assay

        oligos = [("left", self.left_primer_seq), ("right", self.right_primer_seq)]
        if self.probe_seq:
            oligos.append(("probe", self.probe_seq))
        return Assay(self.header, tuple(oligos))

    def row(self, with_probe: bool) -> list[str]:
        """The pair's row of the table (probe columns with `with_probe`, the
        group column when the pair has a group count)."""
        return [format_value(value(self)) for _, value in table_columns(with_probe, self.group_amplified is not None)]


# A column of the ranked table: its name and the value a pair gives it.
Column = tuple[str, Callable[[CheckedPair], object]]


def _candidate_column(index: int, name: str) -> Column:
    return name, lambda p: p.candidate_values[index]


def _primer_penalty(p: CheckedPair, penalty: float) -> str:
    # A primer is scored only on a similar target.
    return "" if not has_similar_target(p.max_similarity) or has_no_site(penalty) else fixed(penalty, 2)


DESIGN_COLUMNS: tuple[Column, ...] = (
    ("rank", lambda p: p.rank),
    ("contig", lambda p: p.contig),
    ("exclusive_start", lambda p: p.exclusive_start),
    ("exclusive_end", lambda p: p.exclusive_end),
    *(_candidate_column(i, name) for i, name in enumerate(CANDIDATE_FIELDS)),
    ("product_length", lambda p: p.end - p.start),
    ("product_gc", lambda p: fixed(p.product_gc, 1)),
    ("left_tm", lambda p: fixed(p.left_tm, 1)),
    ("right_tm", lambda p: fixed(p.right_tm, 1)),
    ("left_gc", lambda p: fixed(p.left.gc_percent, 1)),
    ("right_gc", lambda p: fixed(p.right.gc_percent, 1)),
    # kcal/mol, 0 where the oligo forms no structure.
    ("left_hairpin_dg", lambda p: fixed(p.left.hairpin_dg, 2)),
    ("right_hairpin_dg", lambda p: fixed(p.right.hairpin_dg, 2)),
    ("left_self_dimer_dg", lambda p: fixed(p.left.self_dimer_dg, 2)),
    ("right_self_dimer_dg", lambda p: fixed(p.right.self_dimer_dg, 2)),
    ("pair_penalty", lambda p: fixed(p.pair_penalty, 2)),
    ("tag", lambda p: p.tag),
    # Empty, with the target and the primer penalties, for a pair with no
    # similar target.
    ("max_similarity", lambda p: fixed(p.max_similarity, 2) if has_similar_target(p.max_similarity) else ""),
    ("most_similar_target", lambda p: p.most_similar_target if has_similar_target(p.max_similarity) else ""),
    ("left_primer_penalty", lambda p: _primer_penalty(p, p.left_primer_penalty)),
    ("right_primer_penalty", lambda p: _primer_penalty(p, p.right_primer_penalty)),
)
# With --probe; empty fields for a pair without one.
PROBE_COLUMNS: tuple[Column, ...] = (
    ("probe_seq", lambda p: p.probe_seq),
    ("probe_start", lambda p: "" if p.probe_start is None else p.probe_start),
    ("probe_tm", lambda p: fixed(p.probe_tm, 1)),
    ("probe_gc", lambda p: "" if p.probe is None else fixed(p.probe.gc_percent, 1)),
    ("probe_hairpin_dg", lambda p: "" if p.probe is None else fixed(p.probe.hairpin_dg, 2)),
    ("probe_self_dimer_dg", lambda p: "" if p.probe is None else fixed(p.probe.self_dimer_dg, 2)),
)
# The products in the neighbours: counts and the closest one.
PRODUCT_COLUMNS: tuple[Column, ...] = tuple(
    (name, lambda p, i=i: p.products.fields()[i]) for i, name in enumerate(PRODUCT_SUMMARY_FIELDS))
# With --conserved-in: the group genomes in which the pair amplifies, and
# those it detects.
GROUP_COLUMNS: tuple[Column, ...] = (("group_amplified", lambda p: p.group_amplified),
                                     ("group_detected", lambda p: p.group_detected))


def table_columns(with_probe: bool, with_group: bool) -> tuple[Column, ...]:
    return (*DESIGN_COLUMNS, *PRODUCT_COLUMNS, *(PROBE_COLUMNS if with_probe else ()),
            *(GROUP_COLUMNS if with_group else ()))


def write_table(f: TextIO, ranked: Sequence[CheckedPair], with_probe: bool, with_group: bool) -> None:
    columns = table_columns(with_probe, with_group)
    writer = tsv_writer(f)
    writer.writerow(name for name, _ in columns)
    writer.writerows([format_value(value(p)) for _, value in columns] for p in ranked)


def amplifies(result: quorvex.PrimerSpecificityResult, products: ProductSummary) -> bool:
    """Whether a pair may amplify a neighbour: by the region check, or by a
    likely product whatever the region check says."""
    return str(result.tag) == "NonSpecific_Amplification" or products.likely > 0


def detects_group(result: quorvex.PrimerSpecificityResult, detected: int, files: int,
                  products: ProductSummary = ProductSummary()) -> bool:
    """A diagnostic pair: it makes a likely product of its length in every
    group genome and may amplify no neighbour."""
    return detected == files and not amplifies(result, products)


def product_tier(result: quorvex.PrimerSpecificityResult, products: ProductSummary) -> int:
    """0: no product in a neighbour; 1: only weak ones, after the clean pairs;
    2: it may amplify a neighbour, with the amplified pairs."""
    if amplifies(result, products):
        return 2
    return 1 if products.weak else 0


# A place in the ranking, best first (the pair's position among equals is
# added by the caller).
RankKey = tuple[bool, bool, int, bool, float, float, int, int]


def rank_key(pair: "PrimerPair", result: quorvex.PrimerSpecificityResult, detects: bool,
             products: ProductSummary = ProductSummary()) -> RankKey:
    """Where a checked pair ranks: pairs that detect the group (when there is
    one) first, then pairs with a probe, then pairs with no product in a
    neighbour, then those with weak products only, then those that may
    amplify one (product_tier); then by tag; within a tag, pairs
    with no similar target first (the extension's stand-in for none grows
    with the amplicon's length, so such pairs are ordered by pair penalty),
    then lower similarity; then pair penalty and position."""
    found = result.max_similarity
    similar = (True, found) if has_similar_target(found) else (False, 0.0)
    return (not detects, not pair.probe_seq, product_tier(result, products), TAG_RANK[str(result.tag)], *similar,
            pair.pair_penalty, pair.contig_index, pair.start)


def best_possible_key(pair_penalty: float, with_probe: bool, contig_index: int, start: int) -> RankKey:
    """The best place a pair not yet checked can take, with this penalty (or
    more), a probe (or none) and this position (or a later one): detected,
    specific, with no similar target."""
    return (False, not with_probe, 0, 0, False, 0.0, pair_penalty, contig_index, start)


def rank(pairs: Sequence["PrimerPair"], results: Sequence[quorvex.PrimerSpecificityResult],
         group: tuple[int, Sequence[int], Sequence[int]] | None = None,
         products: Sequence[ProductSummary] | None = None) -> list[CheckedPair]:
    """The pairs with their results, ranked by rank_key, equals in the order
    given. A pair without a probe is no qPCR assay: it ranks after every pair
    with one (without --probe no pair has one, and the order is the same).
    With a group (files, amplified and detected per pair), pairs that detect
    all of it while staying specific come first. `products`: per pair, its
    products in the neighbours."""
    found = list(products) if products is not None else [ProductSummary()] * len(pairs)
    # Imported here: primer3 is needed only once a design has pairs to rank.
    from quorvex_cli.oligo_properties import gc_percent, oligo_properties

    def detects(i: int) -> bool:
        return group is None or detects_group(results[i], group[2][i], group[0], found[i])

    order = sorted(range(len(pairs)), key=lambda i: (*rank_key(pairs[i], results[i], detects(i), found[i]), i))
    ranked = []
    for position, i in enumerate(order, 1):
        pair, result = pairs[i], results[i]
        ranked.append(CheckedPair(
            rank=position, contig_index=pair.contig_index, contig=pair.contig,
            exclusive_start=pair.exclusive_start, exclusive_end=pair.exclusive_end,
            candidate_values=tuple(candidate_row(pair.candidate())),
            header=pair.header, start=pair.start, end=pair.end,
            left_tm=pair.left_tm, right_tm=pair.right_tm, pair_penalty=pair.pair_penalty,
            tag=str(result.tag), max_similarity=result.max_similarity,
            most_similar_target=result.most_similar_target,
            left_primer_penalty=result.left_primer_penalty, right_primer_penalty=result.right_primer_penalty,
            left_primer_seq=pair.left_primer_seq, right_primer_seq=pair.right_primer_seq,
            probe_seq=pair.probe_seq, probe_start=pair.probe_start, probe_tm=pair.probe_tm,
            left=oligo_properties(pair.left_primer_seq), right=oligo_properties(pair.right_primer_seq),
            probe=oligo_properties(pair.probe_seq) if pair.probe_seq else None,
            product_gc=gc_percent(pair.amplicon),
            group_amplified=None if group is None else group[1][i],
            group_detected=None if group is None else group[2][i], products=found[i]))
    return ranked


def write_panel(f: TextIO, entries: Sequence["PanelEntry"], pairs: dict[str, CheckedPair]) -> None:
    writer = tsv_writer(f)
    writer.writerow(PANEL_FIELDS)
    for entry in entries:
        pair = pairs[entry.assay.header]
        clash = entry.clash
        found = ("", "", "", "") if clash is None else (
            clash.other, f"{clash.oligo}/{clash.other_oligo}", clash.interaction, f"{clash.dg:.2f}")
        writer.writerow([format_value(v) for v in (
            pair.rank, pair.header, "picked" if clash is None else "skipped", pair.left_primer_seq,
            pair.right_primer_seq, pair.probe_seq, *found)])

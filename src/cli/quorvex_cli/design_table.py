"""The design's ranked table: a checked pair, the columns it fills (one
list, from which the header and every row come), the ranking and the panel's
table."""

from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING, TextIO

import quorvex

from quorvex_cli.bed import BedLine
from quorvex_cli.candidate_table import CANDIDATE_FIELDS
from quorvex_cli.names import contig_name
from quorvex_cli.tables import candidate_row, format_value, has_similar_target, similarity_field, tsv_writer

if TYPE_CHECKING:
    # Imported for real only when the command runs: primer3 is optional.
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
    # With --conserved-in, the group genomes in which the pair amplifies.
    group_amplified: int | None = None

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


DESIGN_COLUMNS: tuple[Column, ...] = (
    ("rank", lambda p: p.rank),
    ("contig", lambda p: p.contig),
    ("exclusive_start", lambda p: p.exclusive_start),
    ("exclusive_end", lambda p: p.exclusive_end),
    *(_candidate_column(i, name) for i, name in enumerate(CANDIDATE_FIELDS)),
    ("left_tm", lambda p: p.left_tm),
    ("right_tm", lambda p: p.right_tm),
    ("pair_penalty", lambda p: p.pair_penalty),
    ("tag", lambda p: p.tag),
    # Empty, with the target, for a pair with no similar target.
    ("max_similarity", lambda p: similarity_field(p.max_similarity)),
    ("most_similar_target", lambda p: p.most_similar_target if has_similar_target(p.max_similarity) else ""),
    ("left_primer_penalty", lambda p: p.left_primer_penalty),
    ("right_primer_penalty", lambda p: p.right_primer_penalty),
)
# With --probe; empty fields for a pair without one.
PROBE_COLUMNS: tuple[Column, ...] = (
    ("probe_seq", lambda p: p.probe_seq),
    ("probe_start", lambda p: "" if p.probe_start is None else p.probe_start),
    ("probe_tm", lambda p: "" if p.probe_tm is None else p.probe_tm),
)
# With --conserved-in: the group genomes in which the pair amplifies.
GROUP_COLUMNS: tuple[Column, ...] = (("group_amplified", lambda p: p.group_amplified),)


def table_columns(with_probe: bool, with_group: bool) -> tuple[Column, ...]:
    return (*DESIGN_COLUMNS, *(PROBE_COLUMNS if with_probe else ()), *(GROUP_COLUMNS if with_group else ()))


def write_table(f: TextIO, ranked: Sequence[CheckedPair], with_probe: bool, with_group: bool) -> None:
    columns = table_columns(with_probe, with_group)
    writer = tsv_writer(f)
    writer.writerow(name for name, _ in columns)
    writer.writerows([format_value(value(p)) for _, value in columns] for p in ranked)


def detects_group(tag: str, amplified: int, files: int) -> bool:
    """A diagnostic pair: it amplifies in every group genome and in no neighbour."""
    return amplified == files and tag != "NonSpecific_Amplification"


def rank(pairs: Sequence["PrimerPair"], results: Sequence[quorvex.PrimerSpecificityResult],
         group: tuple[int, Sequence[int]] | None = None) -> list[CheckedPair]:
    """The pairs with their results, ranked. A pair without a probe is no
    qPCR assay: it ranks after every pair with one (without --probe no pair
    has one, and the order is the same). With a group (files, amplified per
    pair), pairs that detect all of it while staying specific come first."""
    def detects(i: int) -> bool:
        return group is None or detects_group(str(results[i].tag), group[1][i], group[0])

    def similarity(i: int) -> tuple[bool, float]:
        # A pair with no similar target has no similarity to order by (the
        # extension's stand-in grows with the amplicon's length): such pairs
        # come first in their tag, ordered by their pair penalty.
        found = results[i].max_similarity
        return (True, found) if has_similar_target(found) else (False, 0.0)

    order = sorted(range(len(pairs)), key=lambda i: (
        not detects(i), not pairs[i].probe_seq, TAG_RANK[str(results[i].tag)], *similarity(i),
        pairs[i].pair_penalty, pairs[i].contig_index, pairs[i].start, i))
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
            group_amplified=None if group is None else group[1][i]))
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

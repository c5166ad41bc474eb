"""oligos.tsv: one line per oligo of the ranked pairs (or of the panel's
picked pairs), in the form an oligo order sheet takes: the name
(`<header>_F`, `_R`, `_P`), the sequence 5'->3', its length, Tm and GC, and
its pair's rank."""

from collections.abc import Mapping, Sequence
from typing import TextIO

from quorvex_cli.tables import tsv_writer

OLIGOS_TSV = "oligos.tsv"
OLIGO_FIELDS = ("name", "sequence", "length", "tm", "gc_percent", "rank")
# The ranked table's columns that hold a pair's oligos, 5'->3' as ordered
# (the right primer on the minus strand, the probe on the plus strand), and
# the suffix each one's name takes.
OLIGO_COLUMNS = (("left_primer_seq", "F"), ("right_primer_seq", "R"), ("probe_seq", "P"))


def oligo_lines(rows: Sequence[Mapping[str, str]]) -> list[list[str]]:
    """The sheet's lines for ranked-table rows (by column name), in their
    order; a pair without a probe has no `_P` line."""
    # primer3 is optional for the command: imported where a sheet is made.
    from quorvex_cli.oligo_properties import oligo_properties

    lines = []
    for row in rows:
        for column, suffix in OLIGO_COLUMNS:
            seq = row.get(column, "")
            if not seq:
                continue
            found = oligo_properties(seq)
            lines.append([f"{row['header']}_{suffix}", seq, str(found.length), f"{found.tm:.1f}",
                          f"{found.gc_percent:.1f}", row["rank"]])
    return lines


def write_oligos(f: TextIO, rows: Sequence[Mapping[str, str]]) -> int:
    """Writes the sheet; returns how many oligos it lists."""
    lines = oligo_lines(rows)
    writer = tsv_writer(f)
    writer.writerow(OLIGO_FIELDS)
    writer.writerows(lines)
    return len(lines)

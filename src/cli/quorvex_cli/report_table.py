"""The table of a report: the columns and rows of a command's table as it
wrote them, and what each row's details show.

The report reads whatever columns the table has. A few it knows by name: the
tag (which the page filters by), the oligos (whose Tm, GC and 3'-end
stability the details give, where primer3-py is installed), the amplicon,
and the groups the details put together; every other column is shown in the
details as it is, under "More"."""

import csv
import io
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

from quorvex_cli.oligo_sheet import OLIGO_COLUMNS
from quorvex_cli.tag_style import TAG_STYLE

TAG_COLUMN = "tag"
# Where the details show a column: (section title, columns), in page order.
DETAIL_SECTIONS = (
    ("Position", ("contig", "start", "end", "exclusive_start", "exclusive_end", "region_header",
                  "region_start", "region_end")),
    ("Region check", ("tag", "max_similarity", "most_similar_target", "left_primer_penalty",
                      "right_primer_penalty")),
    ("Off-target products", ("products", "weak_products", "closest_target", "closest_length", "closest_fwd_tm",
                             "closest_rev_tm")),
    ("Group", ("group_amplified", "group_detected")),
)
# Shown in the details by other means: the oligos in their own table, the
# amplicon's bases with its length and GC.
_SHOWN_APART = frozenset(("rank", "header", "region_sequence", "left_primer_offset", "right_primer_offset",
                          *(column for column, _ in OLIGO_COLUMNS)))
MORE_SECTION = "More"
_OLIGO_ROLES = {"F": "left primer", "R": "right primer", "P": "probe"}


@dataclass(frozen=True)
class ReportTable:
    """A table for the page: its title, columns and rows (text, as the
    command's file holds them)."""

    title: str
    columns: tuple[str, ...]
    rows: tuple[tuple[str, ...], ...]

    @staticmethod
    def from_tsv(title: str, text: str) -> "ReportTable":
        """The table of a TSV file's text, header first."""
        lines = list(csv.reader(io.StringIO(text, newline=""), dialect="excel-tab"))
        if not lines:
            return ReportTable(title, (), ())
        return ReportTable(title, tuple(lines[0]), tuple(tuple(line) for line in lines[1:] if line))

    def records(self) -> list[dict[str, str]]:
        return [dict(zip(self.columns, row)) for row in self.rows]


def tag_counts(rows: Sequence[Mapping[str, str]]) -> dict[str, int]:
    """Rows per tag: every known tag, then any other the rows have."""
    counts = {tag: 0 for tag in TAG_STYLE}
    for row in rows:
        counts[row[TAG_COLUMN]] = counts.get(row[TAG_COLUMN], 0) + 1
    return counts


def detail_sections(columns: Sequence[str]) -> list[tuple[str, list[int]]]:
    """(title, column indices) of the details' sections that the table has
    columns for; every column not placed otherwise falls under MORE_SECTION."""
    index = {name: i for i, name in enumerate(columns)}
    placed = set(_SHOWN_APART)
    sections = []
    for title, names in DETAIL_SECTIONS:
        present = [index[name] for name in names if name in index]
        placed.update(names)
        if present:
            sections.append((title, present))
    more = [i for i, name in enumerate(columns) if name not in placed]
    if more:
        sections.append((MORE_SECTION, more))
    return sections


def _oligo_details(row: Mapping[str, str]) -> list[list[object]]:
    from quorvex_cli.oligo_properties import oligo_properties

    found = []
    for column, suffix in OLIGO_COLUMNS:
        seq = row.get(column, "")
        if seq:
            p = oligo_properties(seq)
            found.append([_OLIGO_ROLES[suffix], seq, p.length, round(p.tm, 2), round(p.gc_percent, 1),
                          round(p.end_dg, 2)])
    return found


def _product_details(row: Mapping[str, str]) -> list[object] | None:
    from quorvex_cli.oligo_properties import gc_percent

    amplicon = row.get("region_sequence", "")
    if not amplicon or not row.get("left_primer_seq"):
        return None
    return [len(amplicon), round(gc_percent(amplicon), 1)]


def row_details(table: ReportTable) -> list[dict[str, object]] | None:
    """Per row, what the details compute from it: its oligos (role,
    sequence, length, Tm, GC %, 3' end ΔG) and its amplicon (length, GC %).
    None without primer columns, or without primer3-py."""
    if not any(column in table.columns for column, _ in OLIGO_COLUMNS):
        return None
    try:
        import primer3  # type: ignore[import-untyped]  # noqa: F401
    except ImportError:
        return None
    details = []
    for row in table.records():
        entry: dict[str, object] = {"oligos": _oligo_details(row)}
        product = _product_details(row)
        if product is not None:
            entry["product"] = product
        details.append(entry)
    return details

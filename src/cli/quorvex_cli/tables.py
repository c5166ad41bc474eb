"""The command's tables out: specificity results and regions.

TSV files are written in the csv module's tab dialect, so that a header
holding a tab, a quote or a line break survives a round trip (candidate_table
reads them with csv).
"""

import json
import math
import re
from collections.abc import Iterable, Sequence
from typing import TextIO

import quorvex
import quorvex_glue as glue

from quorvex_cli.output_files import PendingFiles

RESULT_FIELDS = ("region_header", "region_start", "region_end", "tag", "max_similarity",
                 "most_similar_target", "left_primer_penalty", "right_primer_penalty")
REGION_FIELDS = ("header", "sequence_length", "start", "end", "subsequence")


class TsvWriter:
    """Rows as the csv module's tab dialect reads them back: a field holding
    a tab, a quote or a line break (CR as well as LF, which csv's own writer
    leaves bare when lines end in LF alone) is quoted, its quotes doubled."""

    def __init__(self, f: TextIO) -> None:
        self._f = f

    def writerow(self, row: Iterable[object]) -> None:
        fields = ["" if v is None else str(v) for v in row]
        # A row of one empty field must not read back as a blank line.
        line = '""' if fields == [""] else "\t".join(map(_field, fields))
        self._f.write(line + "\n")

    def writerows(self, rows: Iterable[Iterable[object]]) -> None:
        for row in rows:
            self.writerow(row)


def _field(text: str) -> str:
    if _NEEDS_QUOTES.search(text):
        return '"' + text.replace('"', '""') + '"'
    return text


_NEEDS_QUOTES = re.compile('[\t\n\r"]')


def tsv_writer(f: TextIO) -> TsvWriter:
    return TsvWriter(f)


def format_value(value: object) -> str:
    # repr() of a float is the shortest text that reads back to the same double.
    return repr(value) if isinstance(value, float) else str(value)


def fixed(value: float | None, places: int) -> str:
    """A measured value for people, to `places` decimals; empty for None."""
    return "" if value is None else f"{value:.{places}f}"


def has_no_site(penalty: float) -> bool:
    """Whether a primer penalty is the extension's stand-in (a negative
    number) for a check that found no site to score."""
    return math.isnan(penalty) or penalty < 0.0


def has_similar_target(max_similarity: float) -> bool:
    """Whether a check found a similar target at all. Without one the
    extension gives a large negative number, which the tables leave empty."""
    return not math.isnan(max_similarity) and 0.0 <= max_similarity <= 100.0


def result_row(result: quorvex.PrimerSpecificityResult) -> list[str]:
    row = [format_value(getattr(result, name)) for name in RESULT_FIELDS]
    if not has_similar_target(result.max_similarity):
        row[RESULT_FIELDS.index("max_similarity")] = row[RESULT_FIELDS.index("most_similar_target")] = ""
    return row


def candidate_row(candidate: quorvex.PrimerCandidate) -> list[str]:
    """The candidate's CANDIDATE_FIELDS as table text."""
    return [format_value(v) for v in glue.candidate_row(candidate)]


def write_results(files: PendingFiles, path: str, results: Iterable[quorvex.PrimerSpecificityResult],
                  extra: tuple[Sequence[str], Sequence[Sequence[str]]] | None = None) -> None:
    """The results, with `extra` columns (names, one list of fields per
    result) after them when given."""
    with files.text(path) as f:
        writer = tsv_writer(f)
        writer.writerow(list(RESULT_FIELDS) + list(extra[0] if extra else ()))
        for i, r in enumerate(results):
            writer.writerow(result_row(r) + list(extra[1][i] if extra else ()))


def write_regions_tsv(files: PendingFiles, path: str, contigs: Sequence[quorvex.ContigRegions]) -> None:
    with files.text(path) as f:
        writer = tsv_writer(f)
        writer.writerow(REGION_FIELDS)
        for contig in contigs:
            for region in contig.regions:
                writer.writerow([contig.header, contig.sequence_length, region.start, region.end,
                                 region.subsequence])


def write_regions_json(files: PendingFiles, path: str, contigs: Sequence[quorvex.ContigRegions]) -> None:
    document = [
        {
            "header": contig.header,
            "sequence_length": contig.sequence_length,
            "regions": [{"start": r.start, "end": r.end, "subsequence": r.subsequence}
                        for r in contig.regions],
        }
        for contig in contigs
    ]
    with files.text(path) as f:
        json.dump(document, f, indent=1)
        f.write("\n")

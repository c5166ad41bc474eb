"""The command's tables out: specificity results and regions.

TSV files are written with the csv module's tab dialect, so that a header
holding a tab or a quote survives a round trip (candidate_table reads them).
"""

import csv
import json
import math
from collections.abc import Iterable, Sequence
from typing import Any, TextIO

import quorvex

from quorvex_cli.candidate_table import CANDIDATE_FIELDS
from quorvex_cli.output_files import PendingFiles

RESULT_FIELDS = ("region_header", "region_start", "region_end", "tag", "max_similarity",
                 "most_similar_target", "left_primer_penalty", "right_primer_penalty")
REGION_FIELDS = ("header", "sequence_length", "start", "end", "subsequence")


def tsv_writer(f: TextIO) -> Any:
    # The writer class is private to csv; callers use writerow and writerows.
    return csv.writer(f, dialect="excel-tab", lineterminator="\n")


def format_value(value: object) -> str:
    # repr() of a float is the shortest text that reads back to the same double.
    return repr(value) if isinstance(value, float) else str(value)


def has_similar_target(max_similarity: float) -> bool:
    """Whether a check found a similar target at all. Without one the
    extension gives a large negative number, which the tables leave empty."""
    return not math.isnan(max_similarity) and 0.0 <= max_similarity <= 100.0


def similarity_field(max_similarity: float) -> str:
    return format_value(max_similarity) if has_similar_target(max_similarity) else ""


def result_row(result: quorvex.PrimerSpecificityResult) -> list[str]:
    row = [format_value(getattr(result, name)) for name in RESULT_FIELDS]
    if not has_similar_target(result.max_similarity):
        row[RESULT_FIELDS.index("max_similarity")] = row[RESULT_FIELDS.index("most_similar_target")] = ""
    return row


def candidate_row(candidate: quorvex.PrimerCandidate) -> list[str]:
    return [format_value(getattr(candidate, name)) for name in CANDIDATE_FIELDS]


def write_results(files: PendingFiles, path: str, results: Iterable[quorvex.PrimerSpecificityResult]) -> None:
    with files.text(path) as f:
        writer = tsv_writer(f)
        writer.writerow(RESULT_FIELDS)
        writer.writerows(result_row(r) for r in results)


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

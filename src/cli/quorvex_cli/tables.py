"""The command's file formats: candidate TSV in, result and region tables out.

TSV files are read and written with the csv module's tab dialect, so that a
header holding a tab or a quote survives a round trip.
"""

import csv
import io
import json
import re
import sys
from collections.abc import Iterable, Iterator, Sequence
from contextlib import contextmanager
from typing import Any, TextIO

import quorvex

from quorvex_cli.errors import CliError

CANDIDATE_FIELDS = ("header", "region_sequence", "start", "end",
                    "left_primer_seq", "right_primer_seq", "left_primer_offset", "right_primer_offset")
RESULT_FIELDS = ("region_header", "region_start", "region_end", "tag", "max_similarity",
                 "most_similar_target", "left_primer_penalty", "right_primer_penalty")
REGION_FIELDS = ("header", "sequence_length", "start", "end", "subsequence")

_DIGITS = re.compile(r"[0-9]+")
_MAX_WORD = 2**64 - 1

STDOUT = "-"


@contextmanager
def open_output(path: str) -> Iterator[TextIO]:
    """A text file to write, or standard output for "-"."""
    if path == STDOUT:
        yield sys.stdout
        sys.stdout.flush()
        return
    try:
        f = open(path, "w", encoding="utf-8", newline="")
    except OSError as e:
        raise CliError(f"cannot write {path!r}: {e.strerror}") from None
    with f:
        yield f


def tsv_writer(f: TextIO) -> Any:
    # The writer class is private to csv; callers use writerow and writerows.
    return csv.writer(f, dialect="excel-tab", lineterminator="\n")


def format_value(value: object) -> str:
    # repr() of a float is the shortest text that reads back to the same double.
    return repr(value) if isinstance(value, float) else str(value)


def result_row(result: quorvex.PrimerSpecificityResult) -> list[str]:
    return [format_value(getattr(result, name)) for name in RESULT_FIELDS]


def candidate_row(candidate: quorvex.PrimerCandidate) -> list[str]:
    return [format_value(getattr(candidate, name)) for name in CANDIDATE_FIELDS]


def write_results(path: str, results: Iterable[quorvex.PrimerSpecificityResult]) -> None:
    with open_output(path) as f:
        writer = tsv_writer(f)
        writer.writerow(RESULT_FIELDS)
        writer.writerows(result_row(r) for r in results)


def write_regions_tsv(path: str, contigs: Sequence[quorvex.ContigRegions]) -> None:
    with open_output(path) as f:
        writer = tsv_writer(f)
        writer.writerow(REGION_FIELDS)
        for contig in contigs:
            for region in contig.regions:
                writer.writerow([contig.header, contig.sequence_length, region.start, region.end,
                                 region.subsequence])


def write_regions_json(path: str, contigs: Sequence[quorvex.ContigRegions]) -> None:
    document = [
        {
            "header": contig.header,
            "sequence_length": contig.sequence_length,
            "regions": [{"start": r.start, "end": r.end, "subsequence": r.subsequence}
                        for r in contig.regions],
        }
        for contig in contigs
    ]
    with open_output(path) as f:
        json.dump(document, f, indent=1)
        f.write("\n")


def _decode(path: str, data: bytes) -> str:
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise CliError(f"{path}:{line}: not valid UTF-8") from None


def _candidate(path: str, line: int, columns: dict[str, int], row: list[str]) -> quorvex.PrimerCandidate:
    def word(name: str) -> int:
        text = row[columns[name]]
        digits = text.strip()
        if not _DIGITS.fullmatch(digits) or int(digits) > _MAX_WORD:
            raise CliError(f"{path}:{line}: column '{name}': {text!r} is not a non-negative integer")
        return int(digits)

    def bases(name: str) -> str:
        # Whitespace is never a base; a stray space would lengthen a primer.
        return row[columns[name]].strip()

    region_sequence = bases("region_sequence")
    if not region_sequence:
        raise CliError(f"{path}:{line}: column 'region_sequence' is empty")
    return quorvex.PrimerCandidate(
        header=row[columns["header"]], region_sequence=region_sequence,
        start=word("start"), end=word("end"),
        left_primer_seq=bases("left_primer_seq"), right_primer_seq=bases("right_primer_seq"),
        left_primer_offset=word("left_primer_offset"), right_primer_offset=word("right_primer_offset"),
    )


def read_candidates(path: str) -> list[quorvex.PrimerCandidate]:
    """Candidates from a TSV whose header names the PrimerCandidate fields.

    Columns may come in any order and extra columns are ignored, so that the
    table `design` writes can be checked again.
    """
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise CliError(f"cannot read candidates {path!r}: {e.strerror}") from None
    reader = csv.reader(io.StringIO(_decode(path, data), newline=""), dialect="excel-tab")
    columns: dict[str, int] | None = None
    width = 0
    candidates: list[quorvex.PrimerCandidate] = []
    try:
        for row in reader:
            if not row or row == [""]:
                continue
            if columns is None:
                width = len(row)
                columns = {}
                for index, name in enumerate(row):
                    if name in columns:
                        raise CliError(f"{path}:{reader.line_num}: column '{name}' appears twice")
                    columns[name] = index
                missing = [name for name in CANDIDATE_FIELDS if name not in columns]
                if missing:
                    raise CliError(f"{path}:{reader.line_num}: header lacks column(s) {', '.join(missing)}")
                continue
            if len(row) != width:
                raise CliError(f"{path}:{reader.line_num}: expected {width} fields, found {len(row)}")
            candidates.append(_candidate(path, reader.line_num, columns, row))
    except csv.Error as e:
        raise CliError(f"{path}:{reader.line_num}: {e}") from None
    if columns is None:
        raise CliError(f"{path}: no header line (expected the columns {' '.join(CANDIDATE_FIELDS)})")
    return candidates

"""The candidate table that `check` reads: a TSV whose header names the
PrimerCandidate fields, checked row by row so that a bad row is one error
line with its file and line number instead of a result that means nothing.
"""

import csv
import io
import re
from collections.abc import Callable
from typing import TYPE_CHECKING, NoReturn

import quorvex

from quorvex_cli.errors import CliError, quoted, reason

if TYPE_CHECKING:
    from quorvex_pcr import Oligos

CANDIDATE_FIELDS = ("header", "region_sequence", "start", "end",
                    "left_primer_seq", "right_primer_seq", "left_primer_offset", "right_primer_offset")

_DIGITS = re.compile(r"[0-9]+")
_MAX_WORD = 2**64 - 1


def _decode(path: str, data: bytes) -> str:
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError as e:
        line = data.count(b"\n", 0, e.start) + 1
        raise CliError(f"{path}:{line}: not valid UTF-8") from None


def _candidate(path: str, line: int, columns: dict[str, int], row: list[str]) -> quorvex.PrimerCandidate:
    def fail(message: str) -> NoReturn:
        raise CliError(f"{path}:{line}: {message}")

    def word(name: str) -> int:
        text = row[columns[name]]
        digits = text.strip()
        if not _DIGITS.fullmatch(digits) or int(digits) > _MAX_WORD:
            fail(f"column '{name}': {text!r} is not a non-negative integer")
        return int(digits)

    def bases(name: str) -> str:
        # Whitespace is never a base; a stray space would lengthen a primer.
        text = row[columns[name]].strip()
        if not text:
            fail(f"column '{name}' is empty")
        return text

    region, left, right = bases("region_sequence"), bases("left_primer_seq"), bases("right_primer_seq")
    start, end = word("start"), word("end")
    left_offset, right_offset = word("left_primer_offset"), word("right_primer_offset")
    # The offsets count from the region's first base: the left primer's first
    # base, the right primer's last base. A primer outside its region would be
    # scored on bases that are not there.
    length = len(region)
    if start > end:
        fail(f"start {start} is after end {end}")
    if left_offset + len(left) > length:
        fail(f"the left primer ({len(left)} bases from offset {left_offset}) runs past the end of its region "
             f"({length} bases)")
    if right_offset >= length:
        fail(f"right_primer_offset {right_offset} lies past the end of its region ({length} bases, "
             f"offsets 0 to {length - 1})")
    if right_offset + 1 < len(right):
        fail(f"the right primer ({len(right)} bases ending at offset {right_offset}) starts before its region")
    if left_offset > right_offset:
        fail(f"left_primer_offset {left_offset} is after right_primer_offset {right_offset}")
    return quorvex.PrimerCandidate(
        header=row[columns["header"]], region_sequence=region, start=start, end=end,
        left_primer_seq=left, right_primer_seq=right,
        left_primer_offset=left_offset, right_primer_offset=right_offset,
    )


PROBE_FIELD = "probe_seq"
_MAX_OLIGO = 64
_IUPAC = re.compile(r"[ACGTURYSWKMBDHVNacgturyswkmbdhvn]+")


def _oligo(path: str, line: int, name: str, text: str) -> str:
    """An oligo as the product search takes it: IUPAC letters, 1 to 64."""
    if not _IUPAC.fullmatch(text):
        bad = next(c for c in text if not _IUPAC.fullmatch(c))
        raise CliError(f"{path}:{line}: column '{name}': {bad!r} is not an IUPAC nucleotide code")
    if len(text) > _MAX_OLIGO:
        raise CliError(f"{path}:{line}: column '{name}': {len(text)} bases, more than the {_MAX_OLIGO} the product "
                       f"search takes")
    return text.upper()


def read_oligos(path: str) -> tuple[list[quorvex.PrimerCandidate], list[str]]:
    """The candidates and, per candidate, its probe ('' without one: no
    probe_seq column, or an empty field), every oligo checked for the
    product search."""
    probes: list[str] = []

    def on_row(line: int, columns: dict[str, int], row: list[str]) -> None:
        for name in ("left_primer_seq", "right_primer_seq"):
            _oligo(path, line, name, row[columns[name]].strip())
        probe = row[columns[PROBE_FIELD]].strip() if PROBE_FIELD in columns else ""
        probes.append(_oligo(path, line, PROBE_FIELD, probe) if probe else "")

    return _read(path, on_row), probes


def read_oligo_sets(path: str) -> "tuple[list[quorvex.PrimerCandidate], list[Oligos]]":
    """The candidates and their oligos as the product search takes them."""
    from quorvex_pcr import Oligos

    candidates, probes = read_oligos(path)
    return candidates, [Oligos(c.header, c.left_primer_seq.upper(), c.right_primer_seq.upper(), probe)
                        for c, probe in zip(candidates, probes)]


def read_candidates(path: str) -> list[quorvex.PrimerCandidate]:
    """Candidates from a TSV whose header names the PrimerCandidate fields.

    Columns may come in any order and extra columns are ignored, so that the
    table `design` writes can be checked again.
    """
    return _read(path, None)


def _read(path: str, on_row: Callable[[int, dict[str, int], list[str]], None] | None) -> list[quorvex.PrimerCandidate]:
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise CliError(f"cannot read candidates {quoted(path)}: {reason(e)}") from None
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
            if on_row is not None:
                on_row(reader.line_num, columns, row)
    except csv.Error as e:
        raise CliError(f"{path}:{reader.line_num}: {e}") from None
    if columns is None:
        raise CliError(f"{path}: no header line (expected the columns {' '.join(CANDIDATE_FIELDS)})")
    return candidates

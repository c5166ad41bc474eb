"""Names derived from FASTA headers: candidate headers and file names."""

import re

from quorvex_glue import record_identifier

_UNSAFE = re.compile(r"[^A-Za-z0-9._-]+")


def contig_name(header: str, index: int) -> str:
    """The first word of a FASTA header, the sequence's identifier as
    samtools and bedtools read it (up to the first space or tab); the
    contig's 1-based position when the header is blank."""
    return record_identifier(header) or f"contig{index}"


def file_name(name: str, used: set[str]) -> str:
    """`name` made safe for a file name and distinct from those in `used`
    (which it joins)."""
    stem = _UNSAFE.sub("_", name).lstrip(".") or "contig"
    candidate, n = stem, 1
    while candidate in used:
        n += 1
        candidate = f"{stem}_{n}"
    used.add(candidate)
    return candidate

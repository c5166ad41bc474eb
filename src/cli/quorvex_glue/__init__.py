"""What crosses from Python into quorvex's native stages and to a cluster's
workers, written once for the command, quorvex_dask and quorvex_conserved.

- Settings: one value per job (RegionSettings for a region search, the
  neighbours' strands included, with GroupSettings for the group of a
  conserved one; CheckSettings for the
  specificity check), built once from the options or the API arguments and
  passed whole; the stages read each field by the names quorvex_stages lists
  (REGION_SETTINGS_FIELDS, GROUP_SETTINGS_FIELDS, CHECK_SETTINGS_FIELDS).
- Rows: the plain tuples the stages take and give (candidates, results,
  contigs, skipped files), and their conversions to and from quorvex's classes.
- Errors: how an OSError's note names its file, an OSError that keeps its errno
  and notes across pickling, and which exceptions are fatal native failures.
"""

from __future__ import annotations

import re
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from typing import Any, Literal, SupportsFloat, SupportsIndex

import quorvex
import quorvex_stages as stages

__all__ = ["RegionSettings", "GroupSettings", "Strands", "CheckSettings", "ProductSettings", "TargetAmbiguity", "record_identifier", "CandidateRow", "ResultRow", "ContigRow", "Skipped", "Unreadable", "checked_strands", "candidate_row",
           "candidate_rows", "contig_regions", "specificity_result", "specificity_results", "checked_unreadable",
           "NOTE_PREFIXES", "noted_path", "with_note", "os_error", "PortableOSError", "PanicException", "is_panic"]

# (header, region_sequence, start, end, left_primer_seq, right_primer_seq,
#  left_primer_offset, right_primer_offset): PrimerCandidate's fields in
# constructor order.
CandidateRow = tuple[str, str, int, int, str, str, int, int]
# (region_header, region_start, region_end, tag name, max_similarity,
#  most_similar_target, left_primer_penalty, right_primer_penalty)
ResultRow = tuple[str, int, int, str, float, str, float, float]
# (header, sequence_length, [(start, end, subsequence), ...])
ContigRow = tuple[str, int, list[tuple[int, int, str]]]
# (path, error text, errno); errno is 0 for an error that is not the system's.
Skipped = tuple[str, str, int]
# What a region search does with a comparison genome it cannot read.
Unreadable = Literal["skip", "stop"]
# The strands on which a neighbour's k-mer removes a candidate.
Strands = Literal["forward", "both"]


@dataclass(frozen=True)
class RegionSettings:
    """What a region search is run with, as process_seqs takes it. Its fields
    are REGION_SETTINGS_FIELDS of quorvex_stages, in that order."""

    # The k-mer length.
    k: int
    # Threads of each call on its machine (0: all of its cores).
    num_threads: int
    # Shortest region reported.
    min_region_length: int
    # Most copies a k-mer may have in the reference and stay a candidate.
    max_abundance: int
    # The strands on which a neighbour's k-mer removes a candidate: "forward"
    # (as process_seqs matches them) or "both".
    neighbour_strands: Strands

    @classmethod
    def of(cls, k: SupportsIndex, num_threads: SupportsIndex, min_region_length: SupportsIndex,
           max_abundance: SupportsIndex, neighbour_strands: str = "forward") -> RegionSettings:
        """From process_seqs's arguments, in its order (process_seqs itself
        matches the neighbours on the forward strand)."""
        return cls(int(k), int(num_threads), int(min_region_length), int(max_abundance),
                   checked_strands(neighbour_strands))


@dataclass(frozen=True)
class GroupSettings:
    """What a conserved search asks of its target group. Its fields are
    GROUP_SETTINGS_FIELDS of quorvex_stages, in that order."""

    # In (0, 1]: a k-mer stays when ceil(min_conserved x files) group files
    # hold it.
    min_conserved: float

    @classmethod
    def of(cls, min_conserved: SupportsFloat) -> GroupSettings:
        return cls(float(min_conserved))


def checked_strands(neighbour_strands: str) -> Strands:
    """The strands a search matches neighbours on, refused as the stages
    refuse them."""
    if neighbour_strands not in ("forward", "both"):
        raise ValueError(f"neighbour_strands must be 'forward' or 'both', not {neighbour_strands!r}")
    return "both" if neighbour_strands == "both" else "forward"


@dataclass(frozen=True)
class CheckSettings:
    """What a specificity check is run with, as check_specificity takes it.
    Its fields are CHECK_SETTINGS_FIELDS of quorvex_stages, in that order."""

    # Global similarity (percent) below which a region counts as specific.
    similarity_threshold: float
    # Weighted mismatch penalty below which a primer binds.
    local_mismatch_threshold: int
    # Six position weights (other positions, then the five 3'-end bases);
    # any other length means the defaults.
    penalty_array: tuple[float, ...]
    # Threads of each call on its machine (0: all of its cores).
    num_threads: int

    @classmethod
    def of(cls, similarity_threshold: SupportsFloat, local_mismatch_threshold: SupportsIndex,
           num_threads: SupportsIndex, penalty_array: Iterable[SupportsFloat]) -> CheckSettings:
        """From check_specificity's arguments, in its order."""
        return cls(float(similarity_threshold), int(local_mismatch_threshold),
                   tuple(float(w) for w in penalty_array), int(num_threads))


# How a target byte standing for several bases (N, an IUPAC code) meets an
# oligo base: "match" asks whether a product could form (the worst case for
# a non-target), "mismatch" whether a genome is surely detected.
TargetAmbiguity = Literal["match", "mismatch"]


@dataclass(frozen=True)
class ProductSettings:
    """What a product search is run with. Its fields are
    PRODUCT_SETTINGS_FIELDS of quorvex_stages, in that order."""

    # Most edits (substitutions, inserted or deleted bases) of an oligo site.
    max_edits: int = 3
    # The oligo's last bases that must match their site (0: none).
    exact_3prime: int = 0
    # Longest product, from the forward site's first base to the reverse one's last.
    max_product: int = 2000
    target_ambiguity: TargetAmbiguity = "match"
    # Threads of each call on its machine (0: all of its cores).
    num_threads: int = 0

    @classmethod
    def of(cls, max_edits: SupportsIndex, exact_3prime: SupportsIndex, max_product: SupportsIndex,
           target_ambiguity: str, num_threads: SupportsIndex) -> ProductSettings:
        if target_ambiguity not in ("match", "mismatch"):
            raise ValueError(f"target_ambiguity must be 'match' or 'mismatch', not {target_ambiguity!r}")
        values = {"max_edits": int(max_edits), "exact_3prime": int(exact_3prime), "max_product": int(max_product),
                  "num_threads": int(num_threads)}
        for name, value in values.items():
            if value < 0:
                raise ValueError(f"{name} must not be negative, not {value}")
        return cls(values["max_edits"], values["exact_3prime"], values["max_product"],
                   "mismatch" if target_ambiguity == "mismatch" else "match", values["num_threads"])


# Where samtools faidx and bedtools end a record's name: ASCII space and tab
# only. Other white space (U+00A0, U+2003) is part of the name to them.
_NAME_ENDS = re.compile(r"[ \t]")


def record_identifier(header: str) -> str:
    """The first word of a FASTA header, the record's identifier as samtools
    and bedtools read it (up to the first space or tab); '' for a blank one."""
    return _NAME_ENDS.split(header.lstrip(" \t"), maxsplit=1)[0]


def candidate_row(candidate: quorvex.PrimerCandidate) -> CandidateRow:
    if not isinstance(candidate, quorvex.PrimerCandidate):
        raise TypeError(f"'{type(candidate).__qualname__}' object cannot be converted to 'PrimerCandidate'")
    c = candidate
    return (c.header, c.region_sequence, c.start, c.end, c.left_primer_seq, c.right_primer_seq,
            c.left_primer_offset, c.right_primer_offset)


def candidate_rows(candidates: Sequence[quorvex.PrimerCandidate]) -> list[CandidateRow]:
    """The rows of a candidate list, refused as check_specificity refuses it."""
    if isinstance(candidates, str):
        raise TypeError("Can't extract `str` to `Vec`")
    return [candidate_row(c) for c in candidates]


def contig_regions(rows: Iterable[ContigRow]) -> list[quorvex.ContigRegions]:
    return [quorvex.ContigRegions(header, [quorvex.Region(s, e, sub) for s, e, sub in regions], length)
            for header, length, regions in rows]


def specificity_result(row: ResultRow) -> quorvex.PrimerSpecificityResult:
    header, start, end, tag, similarity, target, left, right = row
    return quorvex.PrimerSpecificityResult(header, start, end, getattr(quorvex.PrimerSpecificityTag, tag),
                                           similarity, target, left, right)


def specificity_results(rows: Iterable[ResultRow]) -> list[quorvex.PrimerSpecificityResult]:
    return [specificity_result(row) for row in rows]


def checked_unreadable(unreadable: str) -> Unreadable:
    if unreadable not in ("skip", "stop"):
        raise ValueError(f"unreadable must be 'skip' or 'stop', not {unreadable!r}")
    return "skip" if unreadable == "skip" else "stop"


# How an OSError's note begins, by what was being done to the file it names:
# {"read": "while reading ", "write": ..., "list": ...}.
NOTE_PREFIXES: dict[str, str] = dict(stages.NOTE_PREFIXES)


def noted_path(error: BaseException) -> tuple[str, str] | None:
    """(verb, path) of the first note that names a file, as the stages write
    it ("while reading genomes/x.fa" is ("read", "genomes/x.fa"))."""
    for note in getattr(error, "__notes__", ()):
        for verb, prefix in NOTE_PREFIXES.items():
            if isinstance(note, str) and note.startswith(prefix):
                return verb, note[len(prefix):]
    return None


def with_note(error: BaseException, verb: str, path: str) -> BaseException:
    """`error` with the note that names `path` as the stages name it."""
    error.add_note(NOTE_PREFIXES[verb] + path)
    return error


def os_error(text: str, code: int | None, notes: Sequence[str]) -> OSError:
    """An OSError as the extension raises it: the text alone, errno, notes."""
    error = OSError(text)
    error.errno = code
    for note in notes:
        error.add_note(note)
    return error


class PortableOSError(OSError):
    """An OSError of a worker that arrives whole: errno does not pickle with
    OSError itself (only its text does)."""

    def __reduce__(self) -> tuple[Any, ...]:
        return os_error, (str(self), self.errno, list(getattr(self, "__notes__", ())))


class PanicException(BaseException):
    """A fatal failure inside the native code on a worker (the message is the
    worker's). Like the extension's own, it passes `except Exception`."""


def is_panic(error: BaseException) -> bool:
    """Whether `error` is a fatal native failure, here or on a worker."""
    return isinstance(error, (quorvex.PanicException, PanicException))

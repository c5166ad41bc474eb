# Types of the quorvex extension module. The same file is installed as
# quorvex.pyi beside the extension and as the stub-only package quorvex-stubs,
# which is the form type checkers find for a single-module distribution.

from collections.abc import Sequence
from typing import ClassVar, SupportsFloat, SupportsIndex, final

__all__ = [
    "Region",
    "ContigRegions",
    "PrimerCandidate",
    "PrimerSpecificityTag",
    "PrimerSpecificityResult",
    "process_seqs",
    "check_specificity",
]

_Float = SupportsFloat | SupportsIndex

class PanicException(BaseException):
    """The exception raised when the native code called from Python fails fatally.

    Like SystemExit, it derives from BaseException, so that an `except Exception`
    clause does not swallow it."""

@final
class Region:
    """A struct representing a genomic region."""

    start: int
    end: int
    subsequence: str
    def __new__(cls, start: SupportsIndex, end: SupportsIndex, subsequence: str) -> Region: ...

@final
class ContigRegions:
    """A struct collecting all exclusive regions found in a contig."""

    header: str
    sequence_length: int
    def __new__(cls, header: str, regions: Sequence[Region], sequence_length: SupportsIndex) -> ContigRegions: ...
    # Each read is a new list of copies; only an assignment changes the contig.
    @property
    def regions(self) -> list[Region]: ...
    @regions.setter
    def regions(self, value: Sequence[Region]) -> None: ...

@final
class PrimerCandidate:
    """A struct representing a candidate region for primer design."""

    header: str
    region_sequence: str
    start: int
    end: int
    left_primer_seq: str
    right_primer_seq: str
    left_primer_offset: int
    right_primer_offset: int
    def __new__(
        cls,
        header: str,
        region_sequence: str,
        start: SupportsIndex,
        end: SupportsIndex,
        left_primer_seq: str,
        right_primer_seq: str,
        left_primer_offset: SupportsIndex,
        right_primer_offset: SupportsIndex,
    ) -> PrimerCandidate: ...

@final
class PrimerSpecificityTag:
    """Tag indicating primer specificity classification.

    Not callable. Members compare by identity and a result's `tag` is a new
    object on every read: compare `int(tag)` or `str(tag)`.
    """

    Specific_LowGlobalSim: ClassVar[PrimerSpecificityTag]
    NonSpecific_Amplification: ClassVar[PrimerSpecificityTag]
    Specific_PositionalMismatches: ClassVar[PrimerSpecificityTag]
    def __int__(self) -> int: ...

@final
class PrimerSpecificityResult:
    """Result of primer specificity analysis for a single region."""

    region_header: str
    region_start: int
    region_end: int
    max_similarity: float
    most_similar_target: str
    left_primer_penalty: float
    right_primer_penalty: float
    def __new__(
        cls,
        region_header: str,
        region_start: SupportsIndex,
        region_end: SupportsIndex,
        tag: PrimerSpecificityTag,
        max_similarity: _Float,
        most_similar_target: str,
        left_primer_penalty: _Float,
        right_primer_penalty: _Float,
    ) -> PrimerSpecificityResult: ...
    @property
    def tag(self) -> PrimerSpecificityTag: ...

def process_seqs(
    reference_path: str,
    sequences_dir: str,
    k: SupportsIndex,
    num_threads: SupportsIndex,
    min_region_length: SupportsIndex,
    regions_output_path: str,
    fasta_output_path: str,
    max_abundance: SupportsIndex,
) -> list[ContigRegions]:
    """Finds the regions of the reference covered by exclusive k-mers, writes the
    report and the region FASTA file, and returns one ContigRegions per contig.

    Raises OSError for unreadable input or unwritable output (its errno set, and
    a note naming the file), ValueError for a path with a NUL byte, MemoryError
    when memory runs out, and PanicException (derived from BaseException) for a
    fatal internal failure such as k > 31. The outputs are replaced only by a
    whole run."""

def check_specificity(
    candidates: Sequence[PrimerCandidate],
    sequences_dir: str,
    similarity_threshold: _Float,
    local_mismatch_threshold: SupportsIndex,
    num_threads: SupportsIndex,
    penalty_array: Sequence[_Float],
) -> list[PrimerSpecificityResult]:
    """Checks each candidate against every target of sequences_dir on both strands
    and returns one result per candidate, in order. penalty_array is used only
    when it holds six weights; otherwise the weights are 1, 3, 3, 3, 3, 3."""

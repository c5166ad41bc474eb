"""Primer pairs on exclusive regions, designed with Primer3 (primer3-py): the
region as a job that pickles (for the worker processes), and its pairs in
Primer3's order, best first."""

from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

import primer3  # type: ignore[import-untyped]
import quorvex

from quorvex_cli.errors import CliError
from quorvex_cli.names import contig_name
from quorvex_cli.probe_settings import ProbeSettings


@dataclass(frozen=True)
class Primer3Settings:
    """The Primer3 settings the command exposes; defaults are Primer3's own."""

    product_size: tuple[int, int] = (100, 300)
    opt_size: int = 20
    min_size: int = 18
    max_size: int = 27
    opt_tm: float = 60.0
    min_tm: float = 57.0
    max_tm: float = 63.0
    # None: pairs only, as Primer3 picks them without an internal oligo.
    probe: ProbeSettings | None = None

    def global_args(self, with_probe: bool = False, pairs: int = 1) -> dict[str, object]:
        probe = self.probe.global_args() if with_probe and self.probe is not None else {}
        return {
            **probe,
            "PRIMER_NUM_RETURN": pairs,
            "PRIMER_PRODUCT_SIZE_RANGE": [list(self.product_size)],
            "PRIMER_OPT_SIZE": self.opt_size,
            "PRIMER_MIN_SIZE": self.min_size,
            "PRIMER_MAX_SIZE": self.max_size,
            "PRIMER_OPT_TM": self.opt_tm,
            "PRIMER_MIN_TM": self.min_tm,
            "PRIMER_MAX_TM": self.max_tm,
        }


@dataclass(frozen=True)
class PrimerPair:
    """A pair designed on one exclusive region, placed on its contig.

    The candidate handed to the check is the amplicon: the stretch from the
    left primer's first base to the right primer's last, which is what could be
    amplified elsewhere.
    """

    contig_index: int
    contig: str
    header: str
    exclusive_start: int
    exclusive_end: int
    amplicon: str
    start: int
    end: int
    left_primer_seq: str
    right_primer_seq: str
    left_tm: float
    right_tm: float
    pair_penalty: float
    # The internal probe, on the plus strand, start on the contig; empty and
    # None when none was asked for or none fits the settings.
    probe_seq: str = ""
    probe_start: int | None = None
    probe_tm: float | None = None
    # The region's number on its contig (from 1) and the pair's place among
    # the region's pairs (0: Primer3's best, the one pair of `--pairs all`).
    region_number: int = 0
    alternative: int = 0

    def candidate(self) -> quorvex.PrimerCandidate:
        return quorvex.PrimerCandidate(
            self.header, self.amplicon, self.start, self.end,
            self.left_primer_seq, self.right_primer_seq, 0, len(self.amplicon) - 1,
        )


@dataclass(frozen=True)
class RegionJob:
    """One region to design on, with what names and places its pairs."""

    contig_index: int
    contig: str
    number: int
    start: int
    end: int
    subsequence: str

    @property
    def header(self) -> str:
        return f"{contig_name(self.contig, self.contig_index)}_region_{self.number}"


def region_jobs(contigs: Sequence[quorvex.ContigRegions]) -> list[RegionJob]:
    """Every region, in region order."""
    return [RegionJob(index, contig.header, number, region.start, region.end, region.subsequence)
            for index, contig in enumerate(contigs, 1) for number, region in enumerate(contig.regions, 1)]


def _design_one(job: RegionJob, settings: Primer3Settings, with_probe: bool, pairs: int) -> dict[str, Any]:
    try:
        found: dict[str, Any] = primer3.bindings.design_primers(
            {"SEQUENCE_ID": job.header, "SEQUENCE_TEMPLATE": job.subsequence}, settings.global_args(with_probe, pairs))
        return found
    except (OSError, ValueError, TypeError, RuntimeError) as e:
        raise CliError(f"primer3 failed on {job.header}: {e}") from None


def _pair(job: RegionJob, found: dict[str, Any], n: int, probe: bool) -> PrimerPair:
    left_offset, _ = found[f"PRIMER_LEFT_{n}"]
    right_last, _ = found[f"PRIMER_RIGHT_{n}"]
    # Pairs after Primer3's best are named apart; the best keeps the region's name.
    header = job.header if n == 0 else f"{job.header}_alt{n}"
    return PrimerPair(
        contig_index=job.contig_index, contig=job.contig, header=header,
        exclusive_start=job.start, exclusive_end=job.end,
        amplicon=job.subsequence[left_offset:right_last + 1],
        start=job.start + left_offset, end=job.start + right_last + 1,
        left_primer_seq=str(found[f"PRIMER_LEFT_{n}_SEQUENCE"]),
        right_primer_seq=str(found[f"PRIMER_RIGHT_{n}_SEQUENCE"]),
        left_tm=float(found[f"PRIMER_LEFT_{n}_TM"]),
        right_tm=float(found[f"PRIMER_RIGHT_{n}_TM"]),
        pair_penalty=float(found[f"PRIMER_PAIR_{n}_PENALTY"]),
        probe_seq=str(found[f"PRIMER_INTERNAL_{n}_SEQUENCE"]) if probe else "",
        probe_start=job.start + int(found[f"PRIMER_INTERNAL_{n}"][0]) if probe else None,
        probe_tm=float(found[f"PRIMER_INTERNAL_{n}_TM"]) if probe else None,
        region_number=job.number, alternative=n,
    )


def design_region(job: RegionJob, settings: Primer3Settings, pairs: int = 1) -> list[PrimerPair]:
    """Up to `pairs` pairs of the region, Primer3's best first; none when
    Primer3 finds none within the settings. The first is the same whatever
    `pairs` is: Primer3 returns its pairs in order of penalty."""
    # Primer3 refuses a template shorter than the shortest product instead
    # of finding no pair in it.
    if len(job.subsequence) < settings.product_size[0]:
        return []
    # With a probe Primer3 picks the three oligos together, as for a qPCR
    # assay; where no probe fits, the region keeps the pairs Primer3 picks
    # alone, without a probe.
    found = _design_one(job, settings, True, pairs) if settings.probe is not None else {}
    probe = bool(found.get("PRIMER_PAIR_NUM_RETURNED"))
    if not probe:
        found = _design_one(job, settings, False, pairs)
    return [_pair(job, found, n, probe) for n in range(int(found.get("PRIMER_PAIR_NUM_RETURNED", 0)))]

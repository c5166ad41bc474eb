"""One primer pair per exclusive region, designed with Primer3 (primer3-py)."""

from collections.abc import Iterator, Sequence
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

    def global_args(self, with_probe: bool = False) -> dict[str, object]:
        probe = self.probe.global_args() if with_probe and self.probe is not None else {}
        return {
            **probe,
            "PRIMER_NUM_RETURN": 1,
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

    def candidate(self) -> quorvex.PrimerCandidate:
        return quorvex.PrimerCandidate(
            self.header, self.amplicon, self.start, self.end,
            self.left_primer_seq, self.right_primer_seq, 0, len(self.amplicon) - 1,
        )


def _design_one(region: quorvex.Region, name: str, settings: Primer3Settings, with_probe: bool) -> dict[str, Any]:
    try:
        found: dict[str, Any] = primer3.bindings.design_primers(
            {"SEQUENCE_ID": name, "SEQUENCE_TEMPLATE": region.subsequence}, settings.global_args(with_probe))
        return found
    except (OSError, ValueError, TypeError, RuntimeError) as e:
        raise CliError(f"primer3 failed on {name}: {e}") from None


def design_pairs(contigs: Sequence[quorvex.ContigRegions], settings: Primer3Settings) -> Iterator[PrimerPair | None]:
    """One item per region, in region order: its pair, or None when Primer3
    finds none within the settings."""
    for index, contig in enumerate(contigs, 1):
        name = contig_name(contig.header, index)
        for number, region in enumerate(contig.regions, 1):
            header = f"{name}_region_{number}"
            # Primer3 refuses a template shorter than the shortest product
            # instead of finding no pair in it.
            if len(region.subsequence) < settings.product_size[0]:
                yield None
                continue
            # With a probe Primer3 picks the three oligos together, as for a
            # qPCR assay; where no probe fits, the region keeps the pair
            # Primer3 picks alone, without a probe.
            found = _design_one(region, header, settings, True) if settings.probe is not None else {}
            probe = bool(found.get("PRIMER_PAIR_NUM_RETURNED"))
            if not probe:
                found = _design_one(region, header, settings, False)
            if not found.get("PRIMER_PAIR_NUM_RETURNED"):
                yield None
                continue
            left_offset, _ = found["PRIMER_LEFT_0"]
            right_last, _ = found["PRIMER_RIGHT_0"]
            amplicon = region.subsequence[left_offset:right_last + 1]
            yield PrimerPair(
                contig_index=index, contig=contig.header, header=header,
                exclusive_start=region.start, exclusive_end=region.end,
                amplicon=amplicon, start=region.start + left_offset, end=region.start + right_last + 1,
                left_primer_seq=str(found["PRIMER_LEFT_0_SEQUENCE"]),
                right_primer_seq=str(found["PRIMER_RIGHT_0_SEQUENCE"]),
                left_tm=float(found["PRIMER_LEFT_0_TM"]),
                right_tm=float(found["PRIMER_RIGHT_0_TM"]),
                pair_penalty=float(found["PRIMER_PAIR_0_PENALTY"]),
                probe_seq=str(found["PRIMER_INTERNAL_0_SEQUENCE"]) if probe else "",
                probe_start=region.start + int(found["PRIMER_INTERNAL_0"][0]) if probe else None,
                probe_tm=float(found["PRIMER_INTERNAL_0_TM"]) if probe else None,
            )

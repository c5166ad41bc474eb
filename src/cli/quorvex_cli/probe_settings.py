"""The probe settings of `design`, apart from Primer3 so that the command's
options show their defaults without primer3-py installed."""

from dataclasses import dataclass


@dataclass(frozen=True)
class ProbeSettings:
    """Primer3's internal-oligo settings, its defaults; the probe's length
    range stays Primer3's own."""

    opt_tm: float = 60.0
    min_tm: float = 57.0
    max_tm: float = 63.0
    opt_size: int = 20
    min_size: int = 18
    max_size: int = 27

    def global_args(self) -> dict[str, object]:
        return {
            "PRIMER_PICK_INTERNAL_OLIGO": 1,
            "PRIMER_INTERNAL_OPT_TM": self.opt_tm,
            "PRIMER_INTERNAL_MIN_TM": self.min_tm,
            "PRIMER_INTERNAL_MAX_TM": self.max_tm,
            "PRIMER_INTERNAL_OPT_SIZE": self.opt_size,
            "PRIMER_INTERNAL_MIN_SIZE": self.min_size,
            "PRIMER_INTERNAL_MAX_SIZE": self.max_size,
        }

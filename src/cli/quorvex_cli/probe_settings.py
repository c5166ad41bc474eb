"""The probe settings of `design`, apart from Primer3 so that the command's
options show their defaults without primer3-py installed.

The probe is a hydrolysis (TaqMan) probe: it must stay bound while the
primers extend, so it melts about 9 °C above them (68-70 °C against the
primers' 57-63, optimum 60), under the same reaction conditions as the
primers (Primer3 otherwise scores an internal oligo without magnesium and
dNTPs, as for a hybridisation probe), and it has no G at its 5' end, where a
G quenches the reporter dye. Such a probe is longer than a primer, so its
lengths run from 18 to 30 bases, 24 at best.
"""

from dataclasses import dataclass

# The reaction as Primer3 takes it for the primers (its defaults, mM), which
# the probe shares.
REACTION_DIVALENT_MM = 1.5
REACTION_DNTP_MM = 0.6
# Primer3's match pattern for the probe's first five bases: 'h' is A, C or T.
NO_FIVE_PRIME_G = "hnnnn"


@dataclass(frozen=True)
class ProbeSettings:
    """Primer3's internal-oligo settings for a hydrolysis probe."""

    opt_tm: float = 69.0
    min_tm: float = 68.0
    max_tm: float = 70.0
    opt_size: int = 24
    min_size: int = 18
    max_size: int = 30

    def global_args(self) -> dict[str, object]:
        return {
            "PRIMER_PICK_INTERNAL_OLIGO": 1,
            "PRIMER_INTERNAL_OPT_TM": self.opt_tm,
            "PRIMER_INTERNAL_MIN_TM": self.min_tm,
            "PRIMER_INTERNAL_MAX_TM": self.max_tm,
            "PRIMER_INTERNAL_OPT_SIZE": self.opt_size,
            "PRIMER_INTERNAL_MIN_SIZE": self.min_size,
            "PRIMER_INTERNAL_MAX_SIZE": self.max_size,
            "PRIMER_INTERNAL_SALT_DIVALENT": REACTION_DIVALENT_MM,
            "PRIMER_INTERNAL_DNTP_CONC": REACTION_DNTP_MM,
            "PRIMER_INTERNAL_MUST_MATCH_FIVE_PRIME": NO_FIVE_PRIME_G,
        }

"""What a person weighs an oligo by: its melting temperature, GC content,
3'-end stability, and how stably it folds on itself (hairpin) or pairs with
a copy of itself (self-dimer), by Primer3's thermodynamic model (primer3-py).

Every oligo is taken under one set of conditions, primer3-py's defaults
(Primer3's PCR buffer: 50 mM monovalent cations, 1.5 mM Mg2+, 0.6 mM dNTPs,
50 nM oligo, 37 °C for free energies), as the primers and the probe of one
tube meet them. For primers these are the conditions of their design, so the
Tm is the one candidates.tsv gives."""

from dataclasses import dataclass
from typing import Any

import primer3  # type: ignore[import-untyped]

# primer3-py gives free energies in cal/mol; the tables give kcal/mol.
_CAL_PER_KCAL = 1000.0
# Primer3 judges a primer's 3' end by its last five bases.
END_BASES = 5
_COMPLEMENT = str.maketrans("ACGTacgt", "TGCAtgca")


@dataclass(frozen=True)
class OligoProperties:
    length: int
    tm: float
    # Percent of bases that are G or C.
    gc_percent: float
    # ΔG (kcal/mol) of the last END_BASES bases bound to their complement:
    # the lower, the more firmly the 3' end holds where it lands, right or
    # wrong.
    end_dg: float
    # kcal/mol; 0 where no structure forms.
    hairpin_dg: float
    self_dimer_dg: float


def gc_percent(seq: str) -> float:
    """G and C as a percentage of the bases (0 for an empty sequence)."""
    upper = seq.upper()
    return 100.0 * (upper.count("G") + upper.count("C")) / len(upper) if upper else 0.0


def reverse_complement(seq: str) -> str:
    return seq.translate(_COMPLEMENT)[::-1]


def _dg(found: Any) -> float:
    return float(found.dg) / _CAL_PER_KCAL if found.structure_found else 0.0


def oligo_properties(seq: str) -> OligoProperties:
    upper = seq.upper()
    end = upper[-END_BASES:]
    return OligoProperties(
        length=len(upper),
        tm=float(primer3.calc_tm(upper)),
        gc_percent=gc_percent(upper),
        end_dg=float(primer3.calc_end_stability(upper, reverse_complement(end)).dg) / _CAL_PER_KCAL,
        hairpin_dg=_dg(primer3.calc_hairpin(upper)),
        self_dimer_dg=_dg(primer3.calc_homodimer(upper)),
    )

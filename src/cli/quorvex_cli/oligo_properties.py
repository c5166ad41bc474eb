"""What a person weighs an oligo by, beside its melting temperature: its GC
content and how stably it folds on itself (hairpin) or pairs with a copy of
itself (self-dimer), by Primer3's thermodynamic model (primer3-py, its default
salt and oligo concentrations, 37 °C)."""

from dataclasses import dataclass
from typing import Any

import primer3  # type: ignore[import-untyped]

# primer3-py gives free energies in cal/mol; the table gives kcal/mol.
_CAL_PER_KCAL = 1000.0


@dataclass(frozen=True)
class OligoProperties:
    # Percent of bases that are G or C.
    gc_percent: float
    # kcal/mol; 0 where no structure forms.
    hairpin_dg: float
    self_dimer_dg: float


def gc_percent(seq: str) -> float:
    """G and C as a percentage of the bases (0 for an empty sequence)."""
    if not seq:
        return 0.0
    upper = seq.upper()
    return 100.0 * (upper.count("G") + upper.count("C")) / len(seq)


def _dg(found: Any) -> float:
    return float(found.dg) / _CAL_PER_KCAL if found.structure_found else 0.0


def oligo_properties(seq: str) -> OligoProperties:
    upper = seq.upper()
    return OligoProperties(gc_percent(upper), _dg(primer3.calc_hairpin(upper)), _dg(primer3.calc_homodimer(upper)))

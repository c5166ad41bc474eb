"""How strongly an oligo holds on one of its sites, from Primer3's
thermodynamic model (primer3-py), and the call of a product from its two
sites.

The duplex of the oligo with its site is scored as Primer3 scores a
heterodimer: nearest-neighbour stacks, mismatches, bulges and loops, with
the salt and oligo concentrations a design uses (Primer3's defaults). The
primer's own melting temperature is that of the perfect duplex in the same
model, so that the margin compares like with like.

The call. A product is `likely` when both of its sites
- melt within the margin of their primer's own duplex (default 12 °C), and
- match at the primer's 3'-terminal base, where the polymerase starts;
otherwise it is `weak`: reported, but the sites would need a low annealing
temperature or a tolerant polymerase. Why 12 °C: over 200 random 20-mers
with a Tm of 57-63 °C, one mismatch lowered the duplex Tm by 5.7 °C at the
median and 11.4 °C at most; two mismatches by 11.4 °C at the median and
three by 17.6 °C (a 3-mismatch site near 38 °C is far outside). So every
one-mismatch product is likely unless the mismatch is the 3'-terminal base,
and most products with two or more mismatches are weak unless their
mismatches sit at the 5' end, where they matter least.
"""

from __future__ import annotations

from dataclasses import dataclass
from functools import lru_cache
from typing import Literal

__all__ = ["DEFAULT_TM_MARGIN", "Thermo", "Binding", "site_binding", "own_tm", "product_call", "Call",
           "thermodynamic_model_missing"]

DEFAULT_TM_MARGIN = 12.0

Call = Literal["likely", "weak"]

_COMPLEMENT = str.maketrans("ACGT", "TGCA")


def _reverse_complement(bases: str) -> str:
    return bases.translate(_COMPLEMENT)[::-1]


@dataclass(frozen=True)
class Thermo:
    """Salt and oligo concentrations: Primer3's defaults, which the design's
    Primer3 run uses too."""

    mv_conc: float = 50.0    # monovalent cations, mM
    dv_conc: float = 1.5     # divalent cations, mM
    dntp_conc: float = 0.6   # dNTPs, mM
    dna_conc: float = 50.0   # oligo, nM
    temp_c: float = 37.0     # temperature of the ΔG values


@dataclass(frozen=True)
class Binding:
    tm: float       # °C
    dg: float       # kcal/mol at Thermo.temp_c
    # The 3' end's stability, kcal/mol: the duplex of the primer's last five
    # bases with the site's last five, as Primer3 measures a primer's end
    # stability on its own template.
    end_dg: float


def thermodynamic_model_missing() -> str | None:
    """The name of the missing package when Primer3's model cannot be loaded."""
    try:
        import primer3  # type: ignore[import-untyped]  # noqa: F401
    except ImportError as e:
        return e.name or "primer3"
    return None


@lru_cache(maxsize=1 << 16)
def _binding(oligo: str, site: str, thermo: Thermo) -> Binding:
    # Loaded here: the sites are found without it.
    import primer3

    target = _reverse_complement(site)
    args = (thermo.mv_conc, thermo.dv_conc, thermo.dntp_conc, thermo.dna_conc, thermo.temp_c)
    duplex = primer3.bindings.calc_heterodimer(oligo, target, *args)
    end = primer3.bindings.calc_heterodimer(oligo[-5:], _reverse_complement(site[-5:]), *args)
    end_dg = float(end.dg) / 1000.0 if end.structure_found else 0.0
    return Binding(float(duplex.tm), float(duplex.dg) / 1000.0, end_dg)


def site_binding(oligo_bases: str, site_bases: str, thermo: Thermo = Thermo()) -> Binding:
    """The oligo (plain bases, 5'->3') on its site (the target's bases on the
    oligo's own strand, 5'->3')."""
    return _binding(oligo_bases, site_bases, thermo)


def own_tm(oligo_bases: str, thermo: Thermo = Thermo()) -> float:
    """The melting temperature of the oligo on its perfect complement."""
    return _binding(oligo_bases, oligo_bases, thermo).tm


def product_call(sites: tuple[tuple[Binding, float, int], tuple[Binding, float, int]], tm_margin: float) -> Call:
    """`likely` or `weak` from each site's binding, its primer's own Tm and
    the matched bases in a row from its 3' end (module docstring)."""
    for binding, own, matched_3prime in sites:
        if matched_3prime < 1 or binding.tm < own - tm_margin:
            return "weak"
    return "likely"

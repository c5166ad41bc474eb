"""A panel of pairs that can run in one tube: walking down the ranking, a pair
joins unless one of its oligos pairs too stably with an oligo of a pair
already in, by Primer3's thermodynamic model (primer3-py), both as a whole
heterodimer and as 3'-end stability, the part a polymerase extends."""

from collections.abc import Sequence
from dataclasses import dataclass

import primer3  # type: ignore[import-untyped]

# primer3-py gives free energies in cal/mol; the option is in kcal/mol.
_CAL_PER_KCAL = 1000.0


@dataclass(frozen=True)
class Assay:
    """A ranked pair as the panel sees it: its name and its oligos by role
    (left, right, probe)."""

    header: str
    oligos: tuple[tuple[str, str], ...]


@dataclass(frozen=True)
class Clash:
    """The most stable interaction of a rejected pair with a chosen one."""

    other: str
    oligo: str
    other_oligo: str
    interaction: str
    dg: float


@dataclass(frozen=True)
class PanelEntry:
    assay: Assay
    clash: Clash | None

    @property
    def chosen(self) -> bool:
        return self.clash is None


def _most_stable(a: str, b: str) -> tuple[str, float]:
    """The lowest ΔG, kcal/mol, of oligos a and b: as a heterodimer, and with
    the 3' end of either on the other."""
    found = [("heterodimer", float(primer3.calc_heterodimer(a, b).dg)),
             ("3' end", float(primer3.calc_end_stability(a, b).dg)),
             ("3' end", float(primer3.calc_end_stability(b, a).dg))]
    kind, dg = min(found, key=lambda item: item[1])
    return kind, dg / _CAL_PER_KCAL


def _clash(assay: Assay, chosen: Sequence[Assay], max_dg: float) -> Clash | None:
    worst: Clash | None = None
    for other in chosen:
        for role, seq in assay.oligos:
            for other_role, other_seq in other.oligos:
                kind, dg = _most_stable(seq, other_seq)
                if dg < max_dg and (worst is None or dg < worst.dg):
                    worst = Clash(other.header, role, other_role, kind, dg)
    return worst


def pick_panel(ranked: Sequence[Assay], size: int, max_dg: float) -> list[PanelEntry]:
    """The pairs looked at, in rank order, until `size` are chosen: each
    chosen, or rejected with the most stable interaction (ΔG below `max_dg`)
    it has with a pair chosen before it."""
    entries: list[PanelEntry] = []
    chosen: list[Assay] = []
    for assay in ranked:
        if len(chosen) == size:
            break
        clash = _clash(assay, chosen, max_dg)
        entries.append(PanelEntry(assay, clash))
        if clash is None:
            chosen.append(assay)
    return entries

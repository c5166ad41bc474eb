"""The records a product search gives: the oligos of a candidate, and one
product with its two sites and its call."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Literal

import quorvex

__all__ = ["Oligos", "Product", "oligos_of", "Role"]

Role = Literal["left", "right"]


@dataclass(frozen=True)
class Oligos:
    """A candidate's oligos, 5'->3' in IUPAC letters; probe '' for none."""

    header: str
    left: str
    right: str
    probe: str = ""


def oligos_of(candidate: quorvex.PrimerCandidate | Oligos) -> Oligos:
    if isinstance(candidate, Oligos):
        return candidate
    if isinstance(candidate, quorvex.PrimerCandidate):
        return Oligos(candidate.header, candidate.left_primer_seq, candidate.right_primer_seq)
    raise TypeError(f"a candidate is a PrimerCandidate or Oligos, not '{type(candidate).__qualname__}'")


@dataclass(frozen=True)
class Product:
    """One product: a forward-strand site of `fwd_primer` upstream of a
    reverse-strand site of `rev_primer` on one target record. Positions are
    0-based on the record's forward strand, `end` exclusive."""

    candidate: int          # index in the candidates searched
    header: str             # the candidate's header
    target_file: str        # the file's name in the folder
    target: str             # the record's identifier (its header to the first space or tab)
    record: int             # the record's index in its file
    start: int
    end: int
    fwd_primer: Role
    rev_primer: Role
    fwd_edits: int
    rev_edits: int
    fwd_matched_3prime: int
    rev_matched_3prime: int
    fwd_tm: float
    rev_tm: float
    fwd_dg: float
    rev_dg: float
    fwd_end_dg: float
    rev_end_dg: float
    probe_edits: int | None
    call: Literal["likely", "weak"]

    @property
    def length(self) -> int:
        return self.end - self.start

    @property
    def edits(self) -> int:
        return self.fwd_edits + self.rev_edits

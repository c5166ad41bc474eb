"""A floor under the penalty of any pair Primer3 can design on a region: the
region's score in the best-first design.

With the command's settings Primer3 weighs only the primers' melting
temperature and length: a primer's penalty is |Tm - opt Tm| + |length - opt
length|, and a pair's is the sum of its two primers' (every other weight is 0
by Primer3's defaults, the probe's included). The floor takes, for each side,
the least penalty of any oligo of the allowed lengths, at a place where a
product of the shortest length still fits and with a Tm inside the allowed
range; Primer3 accepts a subset of those oligos (it also wants a product within
the range, a GC content, no hairpin...), so each pair it returns costs at least
the floor. A region too short for the shortest product has no pair at all.
"""

import math

import primer3  # type: ignore[import-untyped]

from quorvex_cli.primer_design import Primer3Settings

_COMPLEMENT = str.maketrans("ACGTacgt", "TGCAtgca")
# Primer3 takes a Tm on a bound of the range; a hair of slack keeps such an
# oligo in, whatever the last bit of the two computations.
_TM_SLACK = 1e-6
_BASES = frozenset("ACGT")


def _side_floor(strand: str, settings: Primer3Settings) -> float:
    """The least penalty of an oligo read from the 5' end of `strand` at a
    start that leaves room for the shortest product."""
    low = settings.product_size[0]
    best = math.inf
    lengths = sorted(range(settings.min_size, settings.max_size + 1), key=lambda n: (abs(n - settings.opt_size), n))
    for n in lengths:
        size_cost = abs(n - settings.opt_size)
        if size_cost >= best:
            break
        for start in range(0, min(len(strand) - low, len(strand) - n) + 1):
            oligo = strand[start:start + n]
            # Primer3 takes no oligo with an ambiguous base (PRIMER_MAX_NS_ACCEPTED 0).
            if not _BASES.issuperset(oligo):
                continue
            tm = primer3.calc_tm(oligo)
            if tm < settings.min_tm - _TM_SLACK or tm > settings.max_tm + _TM_SLACK:
                continue
            cost = abs(tm - settings.opt_tm) + size_cost
            if cost < best:
                best = cost
    return best


def penalty_floor(subsequence: str, settings: Primer3Settings) -> float:
    """At most the pair penalty of every pair Primer3 designs on the region;
    infinite where no pair can be designed (too short, or no oligo of either
    side within the Tm range)."""
    seq = subsequence.upper()
    if len(seq) < settings.product_size[0]:
        return math.inf
    left = _side_floor(seq, settings)
    if left == math.inf:
        return math.inf
    return left + _side_floor(seq.translate(_COMPLEMENT)[::-1], settings)

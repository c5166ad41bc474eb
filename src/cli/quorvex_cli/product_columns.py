"""What the product search says of each candidate, as the columns `check` and
`design` add to their tables: the likely and weak products, and the closest
one (the product a PCR would most readily make)."""

from collections.abc import Sequence
from dataclasses import dataclass

from quorvex_pcr import Product

PRODUCT_SUMMARY_FIELDS = ("products", "weak_products", "closest_target", "closest_length", "closest_fwd_tm",
                          "closest_rev_tm")


def closeness(p: Product) -> tuple[int, int, float]:
    """Likely before weak, then fewer edits, then the warmer weaker site."""
    return (0 if p.call == "likely" else 1, p.edits, -min(p.fwd_tm, p.rev_tm))


@dataclass(frozen=True)
class ProductSummary:
    likely: int = 0
    weak: int = 0
    closest: Product | None = None

    def fields(self) -> list[str]:
        c = self.closest
        if c is None:
            return [str(self.likely), str(self.weak), "", "", "", ""]
        return [str(self.likely), str(self.weak), c.target, str(c.length), f"{c.fwd_tm:.1f}", f"{c.rev_tm:.1f}"]


def summaries(candidates: int, products: Sequence[Product]) -> list[ProductSummary]:
    """One summary per candidate, by the products' candidate index."""
    likely = [0] * candidates
    weak = [0] * candidates
    closest: list[Product | None] = [None] * candidates
    for p in products:
        if p.call == "likely":
            likely[p.candidate] += 1
        else:
            weak[p.candidate] += 1
        best = closest[p.candidate]
        if best is None or closeness(p) < closeness(best):
            closest[p.candidate] = p
    return [ProductSummary(likely[i], weak[i], closest[i]) for i in range(candidates)]

"""The design's own console lines: the Primer3 step, the best-first tally,
and the line that says why a design found nothing, with what to try."""

from dataclasses import dataclass

STEP = "[2/3]"


@dataclass(frozen=True)
class DesignCounts:
    """What the design saw, from the regions to the pairs that passed."""

    regions: int
    # Regions shorter than the shortest product, and the longest region.
    short: int
    longest: int
    product_size: tuple[int, int]
    # Pairs designed (all of them, or the alternatives given with best-first).
    designed_pairs: int
    checked: int
    passed: int
    with_group: bool
    alternatives: int | None


def step_line(regions: int, product_size: tuple[int, int], workers: int, best_first: str) -> str:
    low, high = product_size
    return (f"\n{STEP} Primer design  --  {regions} region(s), products of {low}-{high} bases (Primer3, "
            f"{workers} worker(s)){best_first}")


def best_first_note(wanted: int, alternatives: int) -> str:
    return f", best-first: {wanted} passing pair(s) wanted, up to {alternatives} pair(s) per region"


def pairs_line(pairs: int, without: int, short: int, low: int) -> str:
    return (f"      {pairs} pair(s) designed; {without} region(s) had none within the settings"
            + (f", {short} of them shorter than the shortest product ({low} bases)" if short else ""))


def probe_line(with_probe: int) -> str:
    return f"      {with_probe} of them with a probe"


def tally_line(passed: int, checked: int, checks: int, designed: int, regions: int, without: int,
               hopeless: int) -> str:
    return (f"      Best-first: {passed} of {checked} pair(s) checked passed, in {checks} check(s); {designed} of "
            f"{regions} region(s) given to Primer3 ({without} without a pair); {hopeless} could hold none (too "
            "short for the shortest product, or no primer within the Tm range)")


def products_line(likely: int, weak: int, pairs: int) -> str:
    return (f"      {likely} of {pairs} pair(s) may amplify a neighbour (a likely product), {weak} more make only "
            "weak products")


def group_line(passing: int, pairs: int) -> str:
    return (f"      {passing} of {pairs} pair(s) make a product of their length in every group genome and may "
            "amplify no neighbour")


NO_REGION = ("      No region to design on: every stretch of the reference long enough is in SEQUENCES_DIR "
             "(a genome of the same strain?), or the exclusive stretches are shorter than --min-length; try "
             "neighbours of other strains or species, or a lower --min-length")


def why_nothing(c: DesignCounts) -> str | None:
    """The likely reason no pair came out of regions that exist, and what to
    try; None when some pair did."""
    if c.passed or not c.regions:
        return None
    low = c.product_size[0]
    if c.short == c.regions:
        return (f"      Nothing to design: every region is shorter than the shortest product ({low} bases; the "
                f"longest region has {c.longest}); try a --product-size of at most {c.longest} bases")
    if not c.designed_pairs:
        return ("      Nothing designed: Primer3 found no pair within the settings in any region long enough; "
                "try a wider --product-size, Tm range (--min-tm, --max-tm) or primer length (--min-size, --max-size)")
    what = ("may amplify a neighbour (region check or product search) or misses a group genome" if c.with_group
            else "may amplify a neighbour (region check or product search)")
    more = (f"more pairs per region (--alternatives {2 * c.alternatives})" if c.alternatives is not None
            else "the best-first design, which tries more pairs per region (--pairs N --alternatives K)")
    return f"      Nothing passed: every one of the {c.checked} pair(s) checked {what}; try {more}"

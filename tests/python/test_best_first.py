"""The best-first design on its own: the search against an exhaustive run of
the same pairs, the penalty floor against Primer3, and Primer3's workers."""

import math
import random

import pytest

pytest.importorskip("primer3")

import quorvex  # noqa: E402
from quorvex_cli.best_first import Budget, best_first, passed_key  # noqa: E402
from quorvex_cli.penalty_floor import penalty_floor  # noqa: E402
from quorvex_cli.primer_design import Primer3Settings, PrimerPair, RegionJob, design_region  # noqa: E402
from quorvex_cli.primer_pool import primer_pool  # noqa: E402
from quorvex_cli.probe_settings import ProbeSettings  # noqa: E402
from quorvex_cli.product_columns import ProductSummary  # noqa: E402

TAGS = quorvex.PrimerSpecificityTag
NO_TARGET = -1.8e19


class Verdict:
    def __init__(self, pair, tag, similarity, passes, weak=0):
        self.result = quorvex.PrimerSpecificityResult(pair.header, pair.start, pair.end, tag, similarity, "", 0, 0)
        self.passes = passes
        self.products = ProductSummary(0, weak)


def pair(job, n, penalty, probe=""):
    return PrimerPair(job.contig_index, "c", f"{job.header}_alt{n}" if n else job.header, job.start, job.end,
                      "ACGT" * 30, job.start + 3 * n, job.start + 3 * n + 120, "A" * 20, "T" * 20, 60.0, 60.0,
                      penalty, probe, None, None, job.number, n)


def instance(seed):
    """Regions with penalty floors, their pairs (penalties rising from the
    floor, some with a probe) and each pair's verdict: failing, or passing
    with or without a similar target, some with weak products."""
    rng = random.Random(seed)
    jobs, floors, pairs, verdicts = [], [], {}, {}
    for number in range(1, rng.randint(1, 40) + 1):
        job = RegionJob(rng.randint(1, 2), "c", number, 1000 * number, 1000 * number + 400, "ACGT" * 100)
        floor = round(rng.uniform(0, 4), 1)
        penalties = sorted(round(floor + rng.uniform(0, 3), 1) for _ in range(rng.randint(0, 4)))
        found = [pair(job, n, p, rng.choice(["", "ACGTACGTACGTACGTACGT"])) for n, p in enumerate(penalties)]
        jobs.append(job)
        floors.append(floor if found or rng.random() < 0.5 else math.inf)
        pairs[job.number] = found if not math.isinf(floors[-1]) else []
        for p in found:
            outcome = rng.choice(["fail", "clean", "clean", "similar", "mismatches"])
            tag = {"fail": TAGS.NonSpecific_Amplification, "mismatches": TAGS.Specific_PositionalMismatches}.get(
                outcome, TAGS.Specific_LowGlobalSim)
            similarity = round(rng.uniform(80, 99), 1) if outcome in ("similar", "mismatches", "fail") else NO_TARGET
            verdicts[p.header] = Verdict(p, tag, similarity, outcome != "fail", rng.choice([0, 0, 0, 2]))
    return jobs, floors, pairs, verdicts


def exhaustive(jobs, pairs, verdicts, wanted):
    """Every region's pairs in order until one passes; the best `wanted` of
    those that pass."""
    passing = []
    for job in jobs:
        for p in pairs[job.number]:
            if verdicts[p.header].passes:
                passing.append(p)
                break
    return sorted(passing, key=lambda p: passed_key(p, verdicts[p.header]))[:wanted]


def run(jobs, floors, pairs, verdicts, budget, with_probe=True):
    designed, batches = [], []

    def design(regions):
        designed.extend(job.number for job in regions)
        return [pairs[job.number] for job in regions]

    def check(batch):
        batches.append([p.header for p in batch])
        return [verdicts[p.header] for p in batch]

    return best_first(jobs, floors, with_probe, budget, design, check), designed, batches


@pytest.mark.parametrize("seed", range(60))
def test_the_search_returns_what_the_exhaustive_run_ranks_best(seed):
    jobs, floors, pairs, verdicts = instance(seed)
    rng = random.Random(seed)
    wanted = rng.randint(1, 8)
    expected = exhaustive(jobs, pairs, verdicts, wanted)
    key = lambda p: passed_key(p, verdicts[p.header])
    for batch, chunk in ((1, 1), (3, 2), (64, 32)):
        found, designed, batches = run(jobs, floors, pairs, verdicts, Budget(wanted, batch, chunk))
        got = [p for p, _ in found.passed]
        assert sorted(got, key=key) == expected
        # Returned in region order; each region designed once, a region with
        # an infinite floor never; each pair checked once.
        assert got == sorted(got, key=lambda p: (p.contig_index, p.region_number, p.alternative))
        assert len(designed) == len(set(designed)) and all(
            not math.isinf(floors[n - 1]) for n in designed)
        checked = [h for b in batches for h in b]
        assert len(checked) == len(set(checked)) == found.checked and all(len(b) <= batch for b in batches)
        assert found.passed_count == sum(verdicts[h].passes for h in checked)


def test_a_failing_pair_gives_way_to_its_regions_next_and_the_search_stops_early():
    jobs = [RegionJob(1, "c", n, 1000 * n, 1000 * n + 400, "ACGT" * 100) for n in range(1, 5)]
    pairs = {1: [pair(jobs[0], 0, 0.2), pair(jobs[0], 1, 0.3)], 2: [pair(jobs[1], 0, 0.5)],
             3: [pair(jobs[2], 0, 0.9)], 4: [pair(jobs[3], 0, 5.0)]}
    clean = lambda p: Verdict(p, TAGS.Specific_LowGlobalSim, NO_TARGET, True)
    verdicts = {p.header: clean(p) for ps in pairs.values() for p in ps}
    first = pairs[1][0]
    verdicts[first.header] = Verdict(first, TAGS.NonSpecific_Amplification, 97.0, False)
    found, designed, batches = run(jobs, [0.1, 0.4, 0.45, 4.0], pairs, verdicts, Budget(2, 1, 1), with_probe=False)
    # The region's second pair is checked after its first fails, and is
    # kept: it ranks above region 2's pair. Region 3, designed, gives a pair
    # that could not rank above the two found; region 4 could not either,
    # and is never designed.
    assert batches == [["c_region_1"], ["c_region_1_alt1"], ["c_region_2"]]
    assert [p.header for p, _ in found.passed] == ["c_region_1_alt1", "c_region_2"]
    assert designed == [1, 2, 3] and (found.checked, found.passed_count, found.rounds) == (3, 2, 3)


def random_jobs(seed, count):
    rng = random.Random(seed)
    return [RegionJob(1, "c", n, 500 * n, 500 * n + length, "".join(rng.choices("ACGT", k=length)))
            for n, length in enumerate((rng.choice([99, 100, 130, 220, 420]) for _ in range(count)), 1)]


@pytest.mark.parametrize("settings", [
    Primer3Settings(),
    Primer3Settings(product_size=(80, 150), opt_size=22, min_size=20, max_size=25, opt_tm=62, min_tm=60, max_tm=64),
    Primer3Settings(probe=ProbeSettings()),
])
def test_no_pair_primer3_designs_costs_less_than_its_regions_floor(settings):
    for job in random_jobs(7, 25):
        floor = penalty_floor(job.subsequence, settings)
        pairs = design_region(job, settings, 5)
        assert all(p.pair_penalty >= floor - 1e-9 for p in pairs)
        # Too short, or no oligo within the Tm range: no pair at all.
        assert not math.isinf(floor) or not pairs
        if len(job.subsequence) < settings.product_size[0]:
            assert math.isinf(floor)


def test_primer3_workers_give_what_one_process_gives():
    jobs = random_jobs(11, 40)
    settings = Primer3Settings(probe=ProbeSettings())
    with primer_pool(settings, 1) as one:
        alone = (one.design(jobs, 3), one.floors(jobs))
    with primer_pool(settings, 2) as two:
        assert (two.design(jobs, 3), two.floors(jobs)) == alone
    # Primer3's best pair is the same whether one or several are asked for.
    assert [found[:1] for found in alone[0]] == [design_region(job, settings, 1) for job in jobs]

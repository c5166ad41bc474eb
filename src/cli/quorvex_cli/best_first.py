"""The best-first design: regions designed and pairs checked in the order of
the best place in the ranking each could still take, until the wanted
number of pairs have passed and no pair left unchecked could rank above the
last of them.

A region not yet designed could at best give a pair of its penalty floor,
detected, specific and with no similar target; a pair designed but not
checked could at best be that, with its own penalty, and so could the pairs
of its region that may follow it (design_table's best_possible_key). Both wait in one queue by that key. A batch takes the
queue's head: a region there is designed (with the regions after it, up to a
chunk) and its best pair queued; a pair there joins the batch. After the
check, a pair that fails queues its region's next pair. The run stops when
`wanted` pairs have passed and the queue's head could not rank above the
last of the best `wanted`: whatever is left can only rank below them. The
pairs returned are then the best `wanted` that pass of every region's pairs,
taken in Primer3's order, next one when one fails: the same for any batch,
chunk or worker count."""

import heapq
import math
from collections.abc import Callable, Sequence
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Generic, Protocol, TypeVar

import quorvex

from quorvex_cli.design_table import best_possible_key, rank_key
from quorvex_cli.product_columns import ProductSummary

if TYPE_CHECKING:
    from quorvex_cli.primer_design import PrimerPair, RegionJob


class Verdict(Protocol):
    @property
    def result(self) -> quorvex.PrimerSpecificityResult: ...

    @property
    def passes(self) -> bool: ...

    @property
    def products(self) -> ProductSummary: ...


V = TypeVar("V", bound=Verdict)
# A total order: the ranking's key, then the region's number and the pair's
# place in it, which is the order in which rank() breaks the last ties.
Key = tuple[object, ...]


@dataclass
class BestFirst(Generic[V]):
    """What the search found and did."""

    # The best passing pairs, at most the number wanted, in region order.
    passed: list[tuple["PrimerPair", V]] = field(default_factory=list)
    checked: int = 0
    passed_count: int = 0
    # Regions given to Primer3, and how many of them gave no pair.
    designed: int = 0
    without_pair: int = 0
    rounds: int = 0


@dataclass(frozen=True)
class Budget:
    """How the work is cut: pairs per check, regions per design call."""

    wanted: int
    batch: int
    chunk: int


def _pair_key(pair: "PrimerPair") -> Key:
    return (*best_possible_key(pair.pair_penalty, bool(pair.probe_seq), pair.contig_index, pair.start),
            pair.region_number, pair.alternative)


def _region_key(job: "RegionJob", floor: float, with_probe: bool) -> Key:
    return (*best_possible_key(floor, with_probe, job.contig_index, job.start), job.number, 0)


def passed_key(pair: "PrimerPair", verdict: Verdict) -> Key:
    return (*rank_key(pair, verdict.result, True, verdict.products), pair.region_number, pair.alternative)


def best_first(jobs: Sequence["RegionJob"], floors: Sequence[float], with_probe: bool, budget: Budget,
               design: Callable[[Sequence["RegionJob"]], list[list["PrimerPair"]]],
               check: Callable[[Sequence["PrimerPair"]], list[V]]) -> BestFirst[V]:
    """Runs the search over `jobs` (a region with an infinite floor has no
    pair and is never designed). `with_probe`: whether a region may give a
    pair with a probe."""
    found: BestFirst[V] = BestFirst()
    queue: list[tuple[Key, int, "RegionJob | PrimerPair"]] = []
    for n, (job, floor) in enumerate(zip(jobs, floors)):
        if not math.isinf(floor):
            queue.append((_region_key(job, floor, with_probe), n, job))
    heapq.heapify(queue)
    # The pairs of each designed region not yet queued, by (contig, region).
    waiting: dict[tuple[int, int], list["PrimerPair"]] = {}
    serial = len(queue)
    passed: list[tuple[Key, "PrimerPair", V]] = []

    def push(pair: "PrimerPair", rest: Sequence["PrimerPair"]) -> None:
        # The region's next pair waits with the best key of its region's
        # pairs left, which may follow it should it fail.
        nonlocal serial
        heapq.heappush(queue, (min(_pair_key(p) for p in (pair, *rest)), serial, pair))
        serial += 1

    def beaten(key: Key) -> bool:
        # Whether the best `wanted` passing pairs all rank above `key`.
        return len(passed) >= budget.wanted and key >= passed[budget.wanted - 1][0]

    while queue and not beaten(queue[0][0]):
        batch: list["PrimerPair"] = []
        while queue and len(batch) < budget.batch and not beaten(queue[0][0]):
            if not _is_region(queue[0][2]):
                batch.append(heapq.heappop(queue)[2])  # type: ignore[arg-type]
                continue
            regions: list["RegionJob"] = []
            while (queue and len(regions) < budget.chunk and _is_region(queue[0][2])
                   and not beaten(queue[0][0])):
                regions.append(heapq.heappop(queue)[2])  # type: ignore[arg-type]
            for job, pairs in zip(regions, design(regions)):
                found.designed += 1
                if not pairs:
                    found.without_pair += 1
                    continue
                waiting[(job.contig_index, job.number)] = list(pairs[1:])
                push(pairs[0], pairs[1:])
        if not batch:
            break
        verdicts = check(batch)
        found.rounds += 1
        found.checked += len(batch)
        for pair, verdict in zip(batch, verdicts):
            if verdict.passes:
                found.passed_count += 1
                passed.append((passed_key(pair, verdict), pair, verdict))
                continue
            rest = waiting.get((pair.contig_index, pair.region_number))
            if rest:
                push(rest.pop(0), rest)
        passed.sort(key=lambda item: item[0])
    best = sorted(passed[:budget.wanted], key=lambda item: (item[1].contig_index, item[1].region_number,
                                                             item[1].alternative))
    found.passed = [(pair, verdict) for _, pair, verdict in best]
    return found


def _is_region(item: object) -> bool:
    from quorvex_cli.primer_design import RegionJob

    return isinstance(item, RegionJob)

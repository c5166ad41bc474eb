"""Primer pairs planted on purpose into copies of real genome sequence, with
the products that exist and those that do not.

Each pair comes from a stretch of S. aureus COL: its two ends are the
primers, 18 to 27 bases melting at 57-63 °C as Primer3 picks them, the right
one reverse-complemented. Each case
plants one product of a pair into its own record: real sequence of another
species on both sides, then the first site, the interior and the second
site, the whole reverse-complemented for a case on the minus strand. The
interior is the pair's own (`kept`), the same with a share of substitutions
(`diverged`), with an insertion of real sequence (`inserted`), or random bases
of the same length (`random`). Each site carries its own edits, substitutions
and 1-base insertions or deletions at chosen distances from the oligo's 3' end,
or an `N` in the target (which pairs with any base). The arrangement says which
oligo sits at each end: `left/right` as designed, or one primer at both ends
(`left/left`, `right/right`), which amplifies too.

The planted edits are what was done, not the answer: an edit can cancel
against a neighbouring base. The answer comes from a plain edit-distance scan
of every oligo of the table along every record (products_oracles.RecordScan,
which `python bench/products_oracles.py` checks against the textbook dynamic
programme): `within` lists every product with both sites at most max_edits edits and at
most max_product bases long, planted or not; `beyond` every product that
exists only past a limit (one edit more at a site, or up to max_product +
BEYOND_LENGTH bases), which a search within the limits must not report.

    .venv/bin/python bench/plant_sites.py OUT_DIR [--seed 1] [--max-edits 3] [--max-product 2000]
    # OUT_DIR/targets/*.fasta, OUT_DIR/candidates.tsv, OUT_DIR/cases.tsv, OUT_DIR/truth.tsv
"""

import argparse
import csv
import os
import random
import sys
from dataclasses import dataclass, field
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genomes import SPECIES, species_genomes  # noqa: E402
from products_oracles import Product, Record, RecordScan, read_fasta, reverse_complement  # noqa: E402

INTERIORS = ("kept", "diverged", "inserted", "random")
ARRANGEMENTS = ("left/right", "left/left", "right/right")
EDIT_KINDS = ("sub", "ins", "del", "N")
SOURCE_SPECIES = "S.Aureus"
# How far past max_product the scan looks for products a search must not report.
BEYOND_LENGTH = 500
CANDIDATE_FIELDS = ("header", "region_sequence", "start", "end", "left_primer_seq", "right_primer_seq",
                    "left_primer_offset", "right_primer_offset")


@dataclass(frozen=True)
class Edit:
    """One change to a site, `distance` bases from the oligo's 3' end (0 is
    its last base): `sub` another base, `ins` one base more before that base,
    `del` that base gone, `N` that base read as N in the target."""

    kind: str
    distance: int


@dataclass(frozen=True)
class Case:
    interior: str = "kept"
    strand: str = "+"
    arrangement: str = "left/right"
    first: tuple[Edit, ...] = ()     # the site at the product's 5' end, as planted (before the strand)
    second: tuple[Edit, ...] = ()    # the site at its 3' end
    divergence: float = 0.25         # `diverged`: the share of interior bases substituted
    insert_length: int = 300         # `inserted`: bases inserted in the interior


@dataclass(frozen=True)
class Pair:
    header: str
    region: str
    start: int
    end: int
    left: str
    right: str

    def oligos(self) -> tuple[tuple[str, str], tuple[str, str]]:
        return ("left", self.left), ("right", self.right)

    def row(self) -> list[object]:
        return [self.header, self.region, self.start, self.end, self.left, self.right, 0, len(self.region) - 1]


@dataclass(frozen=True)
class PlantedCase:
    case: Case
    pair: Pair
    target_file: str
    target: str
    start: int   # the planted product on the record's forward strand
    end: int


@dataclass
class Planted:
    folder: Path
    candidates: Path
    cases: list[PlantedCase]
    within: list[Product] = field(default_factory=list)
    beyond: list[Product] = field(default_factory=list)
    max_edits: int = 3
    max_product: int = 2000


def _substitute(base: str, rng: random.Random) -> str:
    return rng.choice([b for b in "ACGT" if b != base.upper()])


def edited_site(oligo: str, edits: tuple[Edit, ...], rng: random.Random) -> str:
    """The oligo as the target holds it after the edits (read 5'->3' along the
    oligo). Edits apply from the 3' end inwards, so each distance counts on
    the oligo as designed."""
    if len({e.distance for e in edits}) != len(edits):
        raise ValueError("two edits at one distance")
    site = list(oligo)
    for e in sorted(edits, key=lambda e: e.distance):
        i = len(oligo) - 1 - e.distance
        if not 0 <= i < len(oligo):
            raise ValueError(f"edit at distance {e.distance} outside a {len(oligo)}-base oligo")
        if e.kind == "sub":
            site[i] = _substitute(site[i], rng)
        elif e.kind == "ins":
            site.insert(i, rng.choice("ACGT"))
        elif e.kind == "del":
            del site[i]
        elif e.kind == "N":
            site[i] = "N"
        else:
            raise ValueError(f"unknown edit kind {e.kind!r}")
    return "".join(site)


def _interior(case: Case, pair: Pair, background: "Background", rng: random.Random) -> str:
    inner = pair.region[len(pair.left):len(pair.region) - len(pair.right)]
    if case.interior == "kept":
        return inner
    if case.interior == "diverged":
        return "".join(_substitute(b, rng) if rng.random() < case.divergence else b for b in inner)
    if case.interior == "inserted":
        at = rng.randint(0, len(inner))
        return inner[:at] + background.stretch(case.insert_length, rng) + inner[at:]
    if case.interior == "random":
        return "".join(rng.choice("ACGT") for _ in inner)
    raise ValueError(f"unknown interior {case.interior!r}")


def planted_product(case: Case, pair: Pair, background: "Background", rng: random.Random) -> str:
    """The product as planted on its own strand, 5' site first."""
    first_oligo, second_oligo = {"left/right": (pair.left, pair.right), "left/left": (pair.left, pair.left),
                                 "right/right": (pair.right, pair.right)}[case.arrangement]
    first = edited_site(first_oligo, case.first, rng)
    second = reverse_complement(edited_site(second_oligo, case.second, rng))
    return first + _interior(case, pair, background, rng) + second


class Background:
    """Real sequence of the species other than the pairs' source, to flank the
    planted products and fill insertions."""

    def __init__(self) -> None:
        self.contigs = [seq.upper() for species in SPECIES if species != SOURCE_SPECIES
                        for path in species_genomes(species) for _, seq in read_fasta(path)]

    def stretch(self, length: int, rng: random.Random) -> str:
        while True:
            contig = rng.choice(self.contigs)
            at = rng.randrange(len(contig) - length)
            s = contig[at:at + length]
            if set(s) <= set("ACGT"):
                return s


# Primer3's default primer melting temperatures, as `quorvex design` picks them.
PRIMER_TM = (57.0, 63.0)


def _primer(stretch: str) -> str | None:
    """The prefix of 18 to 27 bases whose melting temperature (Primer3's
    model) lies in PRIMER_TM and nearest 60 °C, if one does."""
    import primer3

    fits = [(abs(tm - 60.0), n) for n in range(18, 28)
            if PRIMER_TM[0] <= (tm := primer3.calc_tm(stretch[:n])) <= PRIMER_TM[1]]
    return stretch[:min(fits)[1]] if fits else None


def source_pairs(count: int, rng: random.Random) -> list[Pair]:
    """`count` pairs from distinct stretches of COL, 120 to 400 bases long,
    whose ends make primers of 18 to 27 bases melting at 57-63 °C, as
    Primer3 designs them (the right one reverse-complemented)."""
    genome = species_genomes(SOURCE_SPECIES)[0]
    _, seq = next(read_fasta(genome))
    seq = seq.upper()
    pairs: list[Pair] = []
    taken: list[tuple[int, int]] = []
    while len(pairs) < count:
        length = rng.randint(120, 400)
        at = rng.randrange(len(seq) - length)
        region = seq[at:at + length]
        if not set(region) <= set("ACGT") or any(at < e and s < at + length for s, e in taken):
            continue
        left, right = _primer(region), _primer(reverse_complement(region))
        if left is None or right is None:
            continue
        taken.append((at, at + length))
        pairs.append(Pair(f"pair_{len(pairs):03d}", region, at, at + length, left, right))
    return pairs


def _edits(count: int, oligo_length: int, rng: random.Random) -> tuple[Edit, ...]:
    """`count` edits at distinct distances, half of them within the 5 bases at
    the 3' end; mostly substitutions, the rest 1-base indels."""
    distances: set[int] = set()
    while len(distances) < count:
        distances.add(rng.randrange(5) if rng.random() < 0.5 else rng.randrange(oligo_length))
    return tuple(Edit(rng.choices(("sub", "ins", "del"), weights=(3, 1, 1))[0], d) for d in sorted(distances))


def default_cases(rng: random.Random, max_edits: int = 3, max_product: int = 2000) -> list[Case]:
    """Every interior on both strands with 0 to max_edits + 1 edits at one site
    (the other site 0 to as many), one primer at both ends, N in the target,
    and products one base either side of max_product."""
    cases = []
    for interior in INTERIORS:
        for strand in "+-":
            for worst in range(max_edits + 2):
                # Oligos are at least 18 bases: distances below 18 always fit.
                a, b = _edits(worst, 18, rng), _edits(rng.randint(0, worst), 18, rng)
                first, second = (a, b) if rng.random() < 0.5 else (b, a)
                cases.append(Case(interior, strand, "left/right", first, second))
    for arrangement in ("left/left", "right/right"):
        cases.append(Case("kept", "+", arrangement))
        cases.append(Case("random", "-", arrangement, _edits(1, 18, rng), _edits(2, 18, rng)))
        cases.append(Case("kept", "+", arrangement, (), tuple(Edit("sub", d) for d in range(max_edits + 1))))
    # A target N pairs with any base: N at sites with otherwise 0 and max_edits
    # substitutions stays within the limits.
    cases.append(Case("kept", "+", "left/right", (Edit("N", 0), Edit("N", 7)), ()))
    cases.append(Case("kept", "-", "left/right", (),
                      (Edit("N", 2), *(Edit("sub", d) for d in (5, 9, 13)[:max_edits]))))
    # max_product itself is in, one base more is out. The insertion is sized
    # once the pair is known (see plant).
    cases.append(Case("inserted", "+", "left/right", insert_length=-max_product))
    cases.append(Case("inserted", "-", "left/right", insert_length=-(max_product + 1)))
    return cases


def _write_fasta(path: Path, records: list[tuple[str, str, str]]) -> None:
    with open(path, "w") as f:
        for name, description, seq in records:
            f.write(f">{name} {description}\n")
            for i in range(0, len(seq), 70):
                f.write(seq[i:i + 70] + "\n")


def _describe(case: Case) -> str:
    def site(edits: tuple[Edit, ...]) -> str:
        return ",".join(f"{e.kind}@{e.distance}" for e in edits) or "exact"
    return (f"interior={case.interior} strand={case.strand} arrangement={case.arrangement} "
            f"first={site(case.first)} second={site(case.second)}")


def plant(out_dir: Path, seed: int = 1, cases: list[Case] | None = None, max_edits: int = 3,
          max_product: int = 2000, records_per_file: int = 8, flank: tuple[int, int] = (1500, 3000)) -> Planted:
    """Writes OUT_DIR/targets (the records, `records_per_file` to a FASTA
    file), OUT_DIR/candidates.tsv (one pair per case, the table `quorvex pcr`
    and `quorvex check` read), OUT_DIR/cases.tsv and OUT_DIR/truth.tsv, and
    returns what it planted with the products within and beyond the limits.

    A case with a negative insert_length asks for a product of exactly that
    many bases (its sites unedited)."""
    rng = random.Random(seed)
    cases = default_cases(rng, max_edits, max_product) if cases is None else cases
    out_dir = Path(out_dir)
    folder = out_dir / "targets"
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.glob("*.fasta"):
        old.unlink()
    background = Background()
    pairs = source_pairs(len(cases), rng)
    planted: list[PlantedCase] = []
    files: dict[str, list[tuple[str, str, str]]] = {}
    for i, (case, pair) in enumerate(zip(cases, pairs)):
        if case.insert_length < 0:
            wanted = -case.insert_length
            first, second = {"left/right": (pair.left, pair.right), "left/left": (pair.left, pair.left),
                             "right/right": (pair.right, pair.right)}[case.arrangement]
            inner = len(pair.region) - len(pair.left) - len(pair.right)
            case = Case(case.interior, case.strand, case.arrangement, case.first, case.second,
                        insert_length=wanted - len(first) - len(second) - inner)
        product = planted_product(case, pair, background, rng)
        if case.strand == "-":
            product = reverse_complement(product)
        left_flank = background.stretch(rng.randint(*flank), rng)
        right_flank = background.stretch(rng.randint(*flank), rng)
        name = f"planted_{i:03d}"
        target_file = f"planted_{i // records_per_file:02d}.fasta"
        files.setdefault(target_file, []).append((name, f"{pair.header} {_describe(case)}",
                                                  left_flank + product + right_flank))
        planted.append(PlantedCase(case, pair, target_file, name, len(left_flank),
                                   len(left_flank) + len(product)))
    for target_file, records in files.items():
        _write_fasta(folder / target_file, records)

    candidates = out_dir / "candidates.tsv"
    with open(candidates, "w", newline="") as f:
        w = csv.writer(f, dialect="excel-tab", lineterminator="\n")
        w.writerow(CANDIDATE_FIELDS)
        w.writerows(p.row() for p in pairs[:len(cases)])

    result = Planted(folder, candidates, planted, max_edits=max_edits, max_product=max_product)
    scan = RecordScan([Record(tf, name, seq) for tf, records in files.items() for name, _, seq in records],
                      max_edits + 1)
    for pair in pairs[:len(cases)]:
        result.within.extend(scan.products(pair.header, pair.oligos(), max_edits, max_product))
        wider = scan.products(pair.header, pair.oligos(), max_edits + 1, max_product + BEYOND_LENGTH)
        result.beyond.extend(p for p in wider if not any(same_product(p, q, max_edits) for q in result.within))
    _write_cases(out_dir / "cases.tsv", planted)
    _write_truth(out_dir / "truth.tsv", result)
    return result


def same_product(a, b, tolerance: int) -> bool:
    """The same product up to `tolerance` bases at either end: a site with
    edits may be placed a few bases apart by two equally good alignments."""
    return (a.header == b.header and a.target == b.target and getattr(a, "target_file", None)
            == getattr(b, "target_file", None) and a.fwd_primer == b.fwd_primer and a.rev_primer == b.rev_primer
            and abs(a.start - b.start) <= tolerance and abs(a.end - b.end) <= tolerance)


TRUTH_FIELDS = ("header", "target_file", "target", "start", "end", "length", "fwd_primer", "rev_primer",
                "fwd_edits", "rev_edits", "within")


def _write_truth(path: Path, planted: Planted) -> None:
    with open(path, "w", newline="") as f:
        w = csv.writer(f, dialect="excel-tab", lineterminator="\n")
        w.writerow(TRUTH_FIELDS)
        for products, within in ((planted.within, "yes"), (planted.beyond, "no")):
            for p in products:
                w.writerow([p.header, p.target_file, p.target, p.start, p.end, p.length, p.fwd_primer,
                            p.rev_primer, p.fwd_edits, p.rev_edits, within])


def _write_cases(path: Path, planted: list[PlantedCase]) -> None:
    with open(path, "w", newline="") as f:
        w = csv.writer(f, dialect="excel-tab", lineterminator="\n")
        w.writerow(("header", "target_file", "target", "start", "end", "length", "case"))
        for p in planted:
            w.writerow([p.pair.header, p.target_file, p.target, p.start, p.end, p.end - p.start,
                        _describe(p.case)])


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("out_dir", type=Path)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-edits", type=int, default=3)
    ap.add_argument("--max-product", type=int, default=2000)
    ap.add_argument("--records-per-file", type=int, default=8)
    opts = ap.parse_args()
    planted = plant(opts.out_dir, opts.seed, max_edits=opts.max_edits, max_product=opts.max_product,
                    records_per_file=opts.records_per_file)
    print(f"{len(planted.cases)} cases in {planted.folder}; candidates {planted.candidates}; "
          f"{len(planted.within)} products within the limits, {len(planted.beyond)} beyond them "
          f"(truth in {opts.out_dir / 'truth.tsv'})")


if __name__ == "__main__":
    main()

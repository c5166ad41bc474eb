"""The built-in example: a reference with planted exclusive stretches and a few
related genomes, made the same way on every run (fixed seed, no download)."""

import random
from dataclasses import dataclass
from pathlib import Path

SEED = 20261212
BACKBONE_LENGTH = 30_000
RELATIVES = 3
MUTATION_RATE = 0.002
# The decoy differs from its stretch at every DECOY_SPACING-th base: about
# 93 % similar, yet sharing no k-mer of the default 21 on either strand, so
# that the stretch stays exclusive and the check meets the decoy.
DECOY_SPACING = 15
_COMPLEMENT = str.maketrans("ACGT", "TGCA")


@dataclass(frozen=True)
class Planted:
    contig: str
    start: int
    end: int


@dataclass(frozen=True)
class DemoData:
    reference: Path
    genomes: Path
    planted: tuple[Planted, ...]


def _random_dna(rng: random.Random, n: int) -> str:
    return "".join(rng.choices("ACGT", k=n))


def _mutate(rng: random.Random, seq: str, rate: float) -> str:
    out = list(seq)
    for i, base in enumerate(out):
        if rng.random() < rate:
            out[i] = rng.choice("ACGT".replace(base, ""))
    return "".join(out)


def _spaced_mutations(rng: random.Random, seq: str, spacing: int) -> str:
    out = list(seq)
    for i in range(spacing // 2, len(out), spacing):
        out[i] = rng.choice("ACGT".replace(out[i], ""))
    return "".join(out)


def _write_fasta(path: Path, records: list[tuple[str, str]]) -> None:
    with open(path, "w", encoding="ascii", newline="\n") as f:
        for header, seq in records:
            f.write(f">{header}\n")
            for i in range(0, len(seq), 80):
                f.write(seq[i:i + 80] + "\n")


def _plant(backbone: str, cuts: tuple[int, int], stretches: tuple[str, str], contig: str) -> tuple[str, list[Planted]]:
    first, second = cuts
    seq = backbone[:first] + stretches[0] + backbone[first:second] + stretches[1] + backbone[second:]
    second_at = second + len(stretches[0])
    return seq, [Planted(contig, first, first + len(stretches[0])),
                 Planted(contig, second_at, second_at + len(stretches[1]))]


def make_demo_data(folder: Path) -> DemoData:
    """Writes folder/reference.fasta (two contigs, four planted stretches of
    400 to 850 bases) and folder/genomes/ (three relatives without them; the
    first also carries a diverged reverse-strand copy of the first stretch, so
    that one candidate meets a near off-target)."""
    rng = random.Random(SEED)
    backbone = [_random_dna(rng, BACKBONE_LENGTH), _random_dna(rng, BACKBONE_LENGTH)]
    stretches = [_random_dna(rng, 400 + 150 * i) for i in range(4)]
    contig_1, planted_1 = _plant(backbone[0], (8_000, 20_000), (stretches[0], stretches[1]), "contig_1")
    contig_2, planted_2 = _plant(backbone[1], (12_000, 24_000), (stretches[2], stretches[3]), "contig_2")
    genomes = folder / "genomes"
    genomes.mkdir(parents=True, exist_ok=True)
    reference = folder / "reference.fasta"
    _write_fasta(reference, [("contig_1", contig_1), ("contig_2", contig_2)])
    for n in range(1, RELATIVES + 1):
        relative = "".join(_mutate(rng, b, MUTATION_RATE) for b in backbone)
        records = [(f"relative_{n}_chr", relative)]
        if n == 1:
            decoy = _spaced_mutations(rng, stretches[0], DECOY_SPACING).translate(_COMPLEMENT)[::-1]
            records.append(("relative_1_decoy", decoy))
        _write_fasta(genomes / f"relative_{n}.fasta", records)
    return DemoData(reference, genomes, tuple(planted_1 + planted_2))

"""A small built-in example: a reference with planted exclusive stretches and a
few related genomes, run through both steps of quorvex.

Everything is generated deterministically under demo-out/ (no download).
"""

import random
import sys
from pathlib import Path

import quorvex

OUT = Path(__file__).resolve().parent.parent / "demo-out"
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def random_dna(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def mutate(rng, seq, rate):
    out = list(seq)
    for i in range(len(out)):
        if rng.random() < rate:
            out[i] = rng.choice("ACGT".replace(out[i], ""))
    return "".join(out)


def write_fasta(path, records):
    with open(path, "w") as f:
        for header, seq in records:
            f.write(f">{header}\n")
            for i in range(0, len(seq), 80):
                f.write(seq[i : i + 80] + "\n")


def make_example(rng):
    """A 60 kb reference of two contigs; three relatives lack four stretches."""
    backbone = [random_dna(rng, 30_000), random_dna(rng, 30_000)]
    planted = [random_dna(rng, 400 + 150 * i) for i in range(4)]
    reference = [
        backbone[0][:8_000] + planted[0] + backbone[0][8_000:20_000] + planted[1] + backbone[0][20_000:],
        backbone[1][:12_000] + planted[2] + backbone[1][12_000:24_000] + planted[3] + backbone[1][24_000:],
    ]
    genomes = OUT / "genomes"
    genomes.mkdir(parents=True, exist_ok=True)
    write_fasta(OUT / "reference.fasta", [("contig_1", reference[0]), ("contig_2", reference[1])])
    for n in range(3):
        relative = [mutate(rng, b, 0.002) for b in backbone]
        # One relative also carries a diverged copy of the first planted stretch,
        # on the other strand, so that one candidate meets a near off-target.
        extra = [("decoy", mutate(rng, planted[0], 0.03).translate(COMPLEMENT)[::-1])] if n == 0 else []
        write_fasta(genomes / f"relative_{n + 1}.fasta",
                    [(f"relative_{n + 1}_chr", relative[0] + relative[1])] + extra)
    return OUT / "reference.fasta", genomes


def main():
    rng = random.Random(20261212)
    OUT.mkdir(exist_ok=True)
    reference, genomes = make_example(rng)
    contigs = quorvex.process_seqs(
        str(reference), str(genomes), 21, 2, 100,
        str(OUT / "regions.txt"), str(OUT / "regions.fasta"), 1,
    )
    candidates = []
    for contig in contigs:
        for n, region in enumerate(contig.regions, 1):
            seq = region.subsequence
            candidates.append(quorvex.PrimerCandidate(
                f"{contig.header}_region_{n}", seq, region.start, region.end,
                seq[:20], seq[-20:].translate(COMPLEMENT)[::-1], 0, len(seq) - 1,
            ))
    results = quorvex.check_specificity(candidates, str(genomes), 80.0, 3, 2, [])
    print()
    for contig in contigs:
        print(contig)
        for region in contig.regions:
            print("   ", region)
    print()
    for result in results:
        print(result)
    print(f"\nFiles are in {OUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""The Python API in one script: exclusive regions of a small made-up reference,
one primer pair per region, and the specificity check of those pairs.

Run it with `python examples/python_api.py [FOLDER]`; it writes its inputs and
outputs into FOLDER (a temporary folder by default). The script is typed
throughout and passes `mypy --strict` with the installed stubs.
"""

import random
import sys
import tempfile
from pathlib import Path

import quorvex
from quorvex import ContigRegions, PrimerCandidate, PrimerSpecificityResult, PrimerSpecificityTag, Region

COMPLEMENT = str.maketrans("ACGTacgt", "TGCAtgca")
PRIMER_LENGTH = 20


def reverse_complement(seq: str) -> str:
    return seq.translate(COMPLEMENT)[::-1]


def write_fasta(path: Path, records: list[tuple[str, str]]) -> None:
    with open(path, "w", encoding="ascii") as f:
        for header, seq in records:
            f.write(f">{header}\n{seq}\n")


def make_inputs(folder: Path) -> tuple[Path, Path]:
    """A 6 kb reference with a 300-base stretch that the one other genome lacks."""
    rng = random.Random(7)
    backbone = "".join(rng.choices("ACGT", k=6000))
    island = "".join(rng.choices("ACGT", k=300))
    genomes = folder / "genomes"
    genomes.mkdir(parents=True, exist_ok=True)
    reference = folder / "reference.fasta"
    write_fasta(reference, [("chr1", backbone[:2500] + island + backbone[2500:])])
    write_fasta(genomes / "other.fasta", [("other_chr1", backbone)])
    return reference, genomes


def candidates_for(contigs: list[ContigRegions]) -> list[PrimerCandidate]:
    # Primers at both ends of each region stand in for a real primer design.
    candidates = []
    for contig in contigs:
        for n, region in enumerate(contig.regions, 1):
            seq = region.subsequence
            candidates.append(PrimerCandidate(
                header=f"{contig.header}_region_{n}", region_sequence=seq,
                start=region.start, end=region.end,
                left_primer_seq=seq[:PRIMER_LENGTH], right_primer_seq=reverse_complement(seq[-PRIMER_LENGTH:]),
                left_primer_offset=0, right_primer_offset=len(seq) - 1,
            ))
    return candidates


def is_specific(result: PrimerSpecificityResult) -> bool:
    # Tags compare by identity and each read makes a new one: compare values.
    return int(result.tag) != int(PrimerSpecificityTag.NonSpecific_Amplification)


def main(folder: Path) -> int:
    reference, genomes = make_inputs(folder)
    contigs: list[ContigRegions] = quorvex.process_seqs(
        str(reference), str(genomes), 21, 2, 100,
        str(folder / "regions.txt"), str(folder / "regions.fasta"), 1,
    )
    regions: list[Region] = [r for c in contigs for r in c.regions]
    results = quorvex.check_specificity(candidates_for(contigs), str(genomes), 80.0, 3, 2, [])
    print()
    for region in regions:
        print(region)
    for result in results:
        print(result, "specific" if is_specific(result) else "non-specific")
    # The records are plain values that Python code may build too.
    made = ContigRegions("made_up", [Region(0, 4, "ACGT")], 4)
    print(made, made.regions[0])
    return 0 if regions and all(is_specific(r) for r in results) else 1


if __name__ == "__main__":
    if len(sys.argv) > 1:
        sys.exit(main(Path(sys.argv[1])))
    with tempfile.TemporaryDirectory() as tmp:
        sys.exit(main(Path(tmp)))

"""A small synthetic family for the conserved-region tests, and the plain
model of what a conserved search keeps."""

import math
import os
import random
from fractions import Fraction

from conftest import write_fasta

K = 21
MIN_LENGTH = 100
_COMPLEMENT = str.maketrans("ACGTacgt", "TGCAtgca")


def reverse_complement(seq):
    return seq.translate(_COMPLEMENT)[::-1]


def _random(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def make_family(root):
    """A reference of two contigs and stretches that the group and the
    neighbours hold in different ways:

    all      every group genome, no neighbour
    but_one  every group genome but g3
    flipped  every group genome, reverse-complemented in g1
    masked   every group genome, lower case in g1, an N in its middle in g2
    nb_rc    every group genome; neighbour n1 holds it reverse-complemented
    shared   every group genome and neighbour n0 (never kept)

    Returns (reference path, neighbours folder, group folder, stretches by name)."""
    rng = random.Random(19)
    names = ("all", "but_one", "flipped", "masked", "nb_rc", "shared")
    s = {name: _random(rng, 400) for name in names}
    back = [_random(rng, 1500) for _ in range(8)]
    contig_1 = back[0] + s["all"] + back[1] + s["but_one"] + back[2] + s["flipped"] + back[3]
    contig_2 = (back[4] + s["masked"] + back[5] + s["nb_rc"] + back[6] + s["shared"]).lower() + back[7]
    ref = write_fasta(root / "ref.fasta", [("contig_1 first", contig_1), ("contig_2", contig_2)], 70)
    neighbours, group = root / "neighbours", root / "group"
    neighbours.mkdir()
    group.mkdir()
    write_fasta(neighbours / "n0.fa", [("n0", "".join(back[:4])), ("n0b", "".join(back[4:]) + s["shared"])], 60)
    write_fasta(neighbours / "n1.fna", [("n1", reverse_complement(s["nb_rc"]) + _random(rng, 300))], 80)
    for i in range(4):
        parts = dict(s)
        if i == 1:
            parts["flipped"] = reverse_complement(s["flipped"])
            parts["masked"] = s["masked"].lower()
        if i == 2:
            parts["masked"] = s["masked"][:200] + "N" + s["masked"][201:]
        if i == 3:
            parts["but_one"] = ""
        # Separated by N, so that no k-mer joins two stretches.
        body = "N".join(parts[name] for name in names)
        records = [(f"g{i}_a", body[:900]), (f"g{i}_b", body[900:]), (f"g{i}_c", _random(rng, 500))]
        write_fasta(group / f"g{i}.fasta", records, (50, 61, 0, 1000)[i])
    return str(ref), str(neighbours), str(group), s


def read_fasta(path):
    records, header = [], None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                header = line[1:]
                records.append([header, ""])
            elif line:
                records[-1][1] += line
    return [(h, seq) for h, seq in records]


def _kmers(seq, k):
    seq = seq.upper()
    return {seq[i:i + k] for i in range(len(seq) - k + 1) if set(seq[i:i + k]) <= set("ACGT")}


def _file_kmers(path, k, both):
    out = set()
    for _, seq in read_fasta(path):
        out |= _kmers(seq, k)
        if both:
            out |= _kmers(reverse_complement(seq.upper()), k)
    return out


def _fasta_files(folder):
    return sorted(os.path.join(folder, n) for n in os.listdir(folder)
                  if n.rpartition(".")[2] in ("fa", "fna", "fas", "fasta") and n.rpartition(".")[0])


def required(fraction, files):
    return max(1, math.ceil(Fraction(repr(float(fraction))) * files))


def model_regions(reference, neighbours, group, fraction=1.0, both_strands=False, k=K, min_length=MIN_LENGTH,
                  max_abundance=1):
    """[(header, length, [(start, end, subsequence), ...])] by the plain rule."""
    contigs = read_fasta(reference)
    counts = {}
    for _, seq in contigs:
        up = seq.upper()
        for i in range(len(up) - k + 1):
            if set(up[i:i + k]) <= set("ACGT"):
                counts[up[i:i + k]] = counts.get(up[i:i + k], 0) + 1
    removed = set()
    for path in _fasta_files(neighbours):
        try:
            removed |= _file_kmers(path, k, both_strands)
        except UnicodeDecodeError:
            pass  # skipped with its WARNING line
    group_files = _fasta_files(group)
    held = [_file_kmers(path, k, True) for path in group_files]
    need = required(fraction, len(group_files))
    kept = {km for km, n in counts.items()
            if n <= max_abundance and km not in removed and sum(km in h for h in held) >= need}
    out = []
    for header, seq in contigs:
        up, regions = seq.upper(), []
        for i in range(len(up) - k + 1):
            if up[i:i + k] in kept:
                if regions and i <= regions[-1][1]:
                    regions[-1][1] = i + k
                else:
                    regions.append([i, i + k])
        out.append((header, len(seq), [(a, b, seq[a:b]) for a, b in regions if b - a >= min_length]))
    return out

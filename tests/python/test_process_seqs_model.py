"""process_seqs against a plain Python model on small random genomes."""

import random
from collections import Counter

import pytest

import quorvex
from conftest import write_fasta

COMPLEMENT = str.maketrans("ACGTacgtNn", "TGCAtgcaNn")


def kmers(seq, k):
    """(start, upper-case k-mer) of every window made only of A, C, G, T."""
    up = seq.upper()
    for i in range(len(up) - k + 1):
        w = up[i : i + k]
        if all(c in "ACGT" for c in w):
            yield i, w


def model(reference, comparisons, k, max_abundance, min_len):
    counts = Counter(w for _, seq in reference for _, w in kmers(seq, k))
    exclusive = {w for w, n in counts.items() if n <= max_abundance}
    for records in comparisons:
        exclusive -= {w for _, seq in records for _, w in kmers(seq, k)}
    out = []
    for header, seq in reference:
        spans = []
        for p, w in kmers(seq, k):
            if w not in exclusive:
                continue
            if spans and p <= spans[-1][1]:
                spans[-1][1] = max(spans[-1][1], p + k)
            else:
                spans.append([p, p + k])
        out.append((header, len(seq), [(s, e, seq[s:e]) for s, e in spans if e - s >= min_len]))
    return out


def random_seq(rng, n):
    seq = []
    while len(seq) < n:
        if rng.random() < 0.05:
            seq.extend("N" * rng.randint(1, 6))
        else:
            seq.append(rng.choice("ACGT"))
    return "".join(c.lower() if rng.random() < 0.3 else c for c in seq[:n])


def random_case(rng):
    reference = [(f"ref{i} contig", random_seq(rng, rng.randint(0, 300))) for i in range(rng.randint(1, 4))]
    # Repeats inside the reference give the abundance filter something to do.
    if rng.random() < 0.5 and reference[0][1]:
        h, s = reference[0]
        reference[0] = (h, s + s[: rng.randint(1, len(s))])
    comparisons = []
    for _ in range(rng.randint(0, 4)):
        records = []
        for j in range(rng.randint(1, 3)):
            _, src = rng.choice(reference)
            a = rng.randint(0, len(src))
            piece = src[a : a + rng.randint(0, 120)]
            if rng.random() < 0.4:
                piece = piece.translate(COMPLEMENT)[::-1]
            records.append((f"cmp{j}", random_seq(rng, 40) + piece + random_seq(rng, 20)))
        comparisons.append(records)
    k = rng.choice([rng.randint(1, 31), rng.randint(3, 12)])
    return reference, comparisons, k, rng.randint(0, 3), rng.randint(0, 2 * k)


@pytest.mark.parametrize("seed", range(80))
def test_regions_match_model(tmp_path, capfd, seed):
    rng = random.Random(seed)
    reference, comparisons, k, max_abundance, min_len = random_case(rng)
    ref = write_fasta(tmp_path / "ref.fa", reference, width=rng.choice([None, 60, 7]))
    cmp_dir = tmp_path / "cmp"
    cmp_dir.mkdir()
    for i, records in enumerate(comparisons):
        write_fasta(cmp_dir / f"g{i}.fasta", records)
    result = quorvex.process_seqs(ref, str(cmp_dir), k, 2, min_len, str(tmp_path / "r.txt"),
                                  str(tmp_path / "r.fa"), max_abundance)
    got = [(c.header, c.sequence_length, [(r.start, r.end, r.subsequence) for r in c.regions]) for c in result]
    assert got == model(reference, comparisons, k, max_abundance, min_len), (k, max_abundance, min_len)
    want_total = sum(len(r) for _, _, r in got)
    assert f"--  {want_total} exclusive region(s) extracted" in capfd.readouterr().out

"""A collection of N mutated copies of the bench genomes, as a folder that
`quorvex` reads: the same on every run for a seed.

Each copy takes one source genome (the sources in turn) and changes it as
relatives differ: substitutions, small insertions and deletions, and a few
blocks of several kilobases moved elsewhere (half of them
reverse-complemented, as an inversion would leave them). Every second copy is
written gzip-compressed (`.fa.gz`), the others as plain FASTA (`.fa`).

    python bench/make_collection.py --copies 300 --out /tmp/collection
    # by default the sources are every bench genome but E. coli's
"""

import argparse
import gzip
import sys
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
from genomes import SPECIES, species_genomes  # noqa: E402

SUBSTITUTION_RATE = 0.005
INDEL_RATE = 0.0005
MAX_INDEL = 5
BLOCK_MOVES = 4
BLOCK_LENGTH = (2_000, 20_000)
LINE = 80
_BASES = np.frombuffer(b"ACGT", dtype=np.uint8)
_COMPLEMENT = bytes.maketrans(b"ACGTacgtNn", b"TGCAtgcaNn")


def read_records(path: Path) -> list[tuple[str, bytes]]:
    records: list[tuple[str, list[bytes]]] = []
    with open(path, "rb") as f:
        for line in f:
            line = line.strip()
            if line.startswith(b">"):
                records.append((line[1:].decode().split()[0], []))
            elif line and records:
                records[-1][1].append(line.upper())
    return [(name, b"".join(parts)) for name, parts in records]


def _substitute(seq: bytes, rng: np.random.Generator) -> bytes:
    arr = np.frombuffer(seq, dtype=np.uint8).copy()
    at = rng.choice(len(arr), size=rng.binomial(len(arr), SUBSTITUTION_RATE), replace=False)
    codes = np.searchsorted(_BASES, arr[at])
    is_base = (codes < 4) & (_BASES[np.minimum(codes, 3)] == arr[at])
    at, codes = at[is_base], codes[is_base]
    arr[at] = _BASES[(codes + rng.integers(1, 4, len(at))) % 4]
    return arr.tobytes()


def _indels(seq: bytes, rng: np.random.Generator) -> bytes:
    events = np.sort(rng.choice(len(seq), size=rng.binomial(len(seq), INDEL_RATE), replace=False))
    parts, last = [], 0
    for at in events:
        if at < last:
            continue
        parts.append(seq[last:at])
        size = int(rng.integers(1, MAX_INDEL + 1))
        if rng.random() < 0.5:
            last = at + size  # deletion
        else:
            parts.append(_BASES[rng.integers(0, 4, size)].tobytes())  # insertion
            last = at
    parts.append(seq[last:])
    return b"".join(parts)


def _move_blocks(seq: bytes, rng: np.random.Generator) -> bytes:
    for _ in range(BLOCK_MOVES):
        length = int(rng.integers(*BLOCK_LENGTH))
        if len(seq) < 2 * length:
            break
        start = int(rng.integers(0, len(seq) - length))
        block, rest = seq[start:start + length], seq[:start] + seq[start + length:]
        if rng.random() < 0.5:
            block = block.translate(_COMPLEMENT)[::-1]
        to = int(rng.integers(0, len(rest)))
        seq = rest[:to] + block + rest[to:]
    return seq


def mutated(seq: bytes, rng: np.random.Generator) -> bytes:
    return _move_blocks(_indels(_substitute(seq, rng), rng), rng)


def fasta_bytes(records: list[tuple[str, bytes]]) -> bytes:
    out = []
    for name, seq in records:
        out.append(b">" + name.encode() + b"\n")
        out.extend(seq[i:i + LINE] + b"\n" for i in range(0, len(seq), LINE))
    return b"".join(out)


def sources(species: list[str]) -> list[Path]:
    return [path for name in species for path in species_genomes(name)]


def make_collection(out: Path, copies: int, seed: int, species: list[str]) -> list[Path]:
    """Writes the copies into `out` (made if missing) and returns their paths;
    a folder that already holds this collection is left as it is."""
    out.mkdir(parents=True, exist_ok=True)
    marker = out / ".made"
    wanted = f"{copies} {seed} {' '.join(species)}\n"
    genomes = sources(species)
    names = [f"copy{i:04d}_{genomes[i % len(genomes)].stem}.fa" + (".gz" if i % 2 else "") for i in range(copies)]
    if marker.exists() and marker.read_text() == wanted:
        return [out / name for name in names]
    for stale in out.iterdir():
        stale.unlink()
    cache: dict[Path, list[tuple[str, bytes]]] = {}
    for i, name in enumerate(names):
        source = genomes[i % len(genomes)]
        records = cache.setdefault(source, read_records(source))
        rng = np.random.default_rng([seed, i])
        data = fasta_bytes([(f"{rec}_copy{i}", mutated(seq, rng)) for rec, seq in records])
        (out / name).write_bytes(gzip.compress(data, compresslevel=6, mtime=0) if name.endswith(".gz") else data)
    marker.write_text(wanted)
    return [out / name for name in names]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--copies", type=int, default=30, help="number of genomes (default: 30)")
    parser.add_argument("--seed", type=int, default=1, help="the collection's seed (default: 1)")
    parser.add_argument("--species", nargs="+", default=[s for s in SPECIES if s != "E.Coli"],
                        help=f"source species among {', '.join(SPECIES)} (default: all but E.Coli)")
    parser.add_argument("--out", type=Path, required=True, help="folder to write")
    args = parser.parse_args()
    paths = make_collection(args.out, args.copies, args.seed, args.species)
    size = sum(p.stat().st_size for p in paths)
    print(f"{len(paths)} genome(s) in {args.out} ({size / 1e6:.0f} MB on disk)")


if __name__ == "__main__":
    main()

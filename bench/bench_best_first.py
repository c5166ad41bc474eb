"""`quorvex design` best-first (`--pairs 50`, the default) beside the
exhaustive run (`--pairs all`) on a real genome with thousands of exclusive
regions: S. aureus COL against the genomes of the other species of
bench/genomes.py, with the other S. aureus strains as the conserved group.

Each run is its own child process; the script prints, side by side, CPU
seconds (the command and its Primer3 workers), wall time and peak memory of
the largest process, the ratio of the two, and whether the pairs best-first
returns are the first that pass in the exhaustive table.

    python bench/bench_best_first.py [--pairs 50] [--skip-all]
"""

import argparse
import csv
import json
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from genomes import SPECIES, species_genomes  # noqa: E402

_MEASURE = """
import json, resource, subprocess, sys, time
start = time.perf_counter()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
wall = time.perf_counter() - start
used = resource.getrusage(resource.RUSAGE_CHILDREN)
print(json.dumps({"code": done.returncode, "cpu": used.ru_utime + used.ru_stime, "wall": wall,
                  "peak_mb": used.ru_maxrss / 1024}))
"""


def _folders(root: Path) -> tuple[Path, Path, Path]:
    strains = species_genomes("S.Aureus")
    reference = strains[[p.stem for p in strains].index("COL")]
    group, neighbours = root / "strains", root / "neighbours"
    group.mkdir()
    neighbours.mkdir()
    for g in strains:
        if g != reference:
            (group / g.name).symlink_to(g)
    for other in SPECIES:
        if other != "S.Aureus":
            for g in species_genomes(other):
                (neighbours / f"{other}_{g.name}").symlink_to(g)
    return reference, neighbours, group


def _design(root: Path, name: str, pairs: str, reference: Path, neighbours: Path, group: Path) -> dict[str, float]:
    out = root / name
    command = [sys.executable, "-m", "quorvex_cli", "design", str(reference), str(neighbours),
               "--conserved-in", str(group), "--pairs", pairs, "-o", str(out)]
    done = subprocess.run([sys.executable, "-c", _MEASURE, *command], capture_output=True, text=True, check=True)
    figures: dict[str, float] = json.loads(done.stdout)
    if figures["code"]:
        sys.exit(f"{name}: the design failed with status {figures['code']}")
    return figures


def _rows(path: Path) -> list[dict[str, str]]:
    with open(path, newline="") as f:
        return [{k: v for k, v in row.items() if k != "rank"} for row in csv.DictReader(f, dialect="excel-tab")]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pairs", default="50", help="pairs wanted by the best-first run (default: 50)")
    parser.add_argument("--skip-all", action="store_true", help="skip the exhaustive run (about 20 minutes)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        reference, neighbours, group = _folders(root)
        runs = {"best-first": _design(root, "best", args.pairs, reference, neighbours, group)}
        if not args.skip_all:
            runs["--pairs all"] = _design(root, "all", "all", reference, neighbours, group)
        print(f"{'run':<12} {'CPU s':>8} {'wall s':>8} {'peak MB':>8}")
        for name, f in runs.items():
            print(f"{name:<12} {f['cpu']:>8.1f} {f['wall']:>8.1f} {f['peak_mb']:>8.0f}")
        if "--pairs all" in runs:
            best, every = runs["best-first"], runs["--pairs all"]
            print(f"best-first / all: CPU {best['cpu'] / every['cpu']:.3f}, wall {best['wall'] / every['wall']:.3f}")
            found = _rows(root / "best" / "candidates.tsv")
            passing = [r for r in _rows(root / "all" / "candidates.tsv")
                       if r["tag"] != "NonSpecific_Amplification" and r["group_amplified"] == str(len(list(
                           group.iterdir())))]
            print(f"pairs returned equal to the first {len(found)} that pass in the exhaustive table: "
                  f"{found == passing[:len(found)]}")


if __name__ == "__main__":
    main()

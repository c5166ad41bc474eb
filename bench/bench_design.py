"""The command's main jobs on a collection of genomes: CPU seconds, wall time
and peak memory of each, at 1 genome and at a larger collection.

The reference is E. coli MG1655 (4.6 Mb); the neighbours are N mutated
copies of the other bench genomes (bench/make_collection.py: S. aureus,
V. cholerae and H. pylori, half gzip-compressed); the target group of the
conserved runs is the other E. coli genome of the bench (DH1). For each size
it times, each in its own child process:

- `quorvex regions` beside KMC3 doing the same subtraction (count the
  reference's k-mers seen once, count the collection's, subtract; forward
  strand, as `regions` matches by default), the exclusive k-mer counts
  checked equal, with the ratios ours / KMC3 of CPU time and peak memory;
- `quorvex regions --both-strands`, the search `design` runs by default;
- `quorvex regions --conserved-in`;
- `quorvex check` of 20 pairs (20 regions spread along the reference, a
  primer at each end of their first 250 bases) at 80 % and 95 %;
- `quorvex design` with its defaults and the group, which is stopped after
  --design-timeout seconds (reported as such, with no figure).

CPU seconds are user plus system time of the process and the children it
waited for; peak memory is the largest resident set among them. KMC3's are
the sums of its steps' CPU and wall times and the largest step's peak.
KMC3 is Debian's `kmc`, installed with apt-get when missing (as root).

    .venv/bin/python bench/bench_design.py                 # 1 and 30 genomes
    .venv/bin/python bench/bench_design.py --sizes 1 300   # the large collection
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from genomes import CACHE, SPECIES, species_genomes  # noqa: E402
from make_collection import make_collection  # noqa: E402

K = 21
PAIRS = 20
AMPLICON = 250
REPO = Path(__file__).resolve().parents[1]


@dataclass(frozen=True)
class Run:
    cpu: float
    wall: float
    peak_mb: float
    stdout: str
    finished: bool = True


def timed(cmd: list[str], cwd: Path, timeout: float | None = None) -> Run:
    """One child, its CPU (with the children it waited for), wall time and
    peak resident set; stopped, with its whole session, after `timeout`."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            start_new_session=True, env=dict(os.environ, NO_COLOR="1"))
    stopped = threading.Event()

    def stop() -> None:
        stopped.set()
        os.killpg(proc.pid, signal.SIGKILL)

    timer = threading.Timer(timeout, stop) if timeout else None
    if timer:
        timer.start()
    out = proc.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    if timer:
        timer.cancel()
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0 and not stopped.is_set():
        sys.exit(f"{' '.join(cmd[:3])} failed with {code}:\n{out[-3000:]}")
    return Run(usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024, out, not stopped.is_set())


def kmc_binaries() -> tuple[str, str]:
    if not shutil.which("kmc"):
        subprocess.run(["apt-get", "install", "-y", "-q", "kmc"], check=True, capture_output=True)
    return shutil.which("kmc") or "kmc", shutil.which("kmc_tools") or "kmc_tools"


def run_kmc(reference: Path, genomes: list[Path], threads: int, work: Path) -> tuple[Run, int]:
    """The KMC3 subtraction, and the number of k-mers it leaves (counted
    afterwards, untimed)."""
    kmc, kmc_tools = kmc_binaries()
    tmp = work / "kmc_tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    tmp.mkdir(parents=True)
    listing = work / "collection.list"
    listing.write_text("".join(f"{p}\n" for p in genomes))
    common = [f"-k{K}", f"-t{threads}", "-b", "-fm", "-ci1"]
    steps = [
        [kmc, *common, "-cx1", str(reference), str(work / "ref"), str(tmp)],
        [kmc, *common, "-cs2", f"@{listing}", str(work / "cmp"), str(tmp)],
        [kmc_tools, f"-t{threads}", "simple", str(work / "ref"), str(work / "cmp"), "kmers_subtract",
         str(work / "exclusive")],
    ]
    runs = [timed(cmd, work) for cmd in steps]
    timed([kmc_tools, "transform", str(work / "exclusive"), "dump", str(work / "exclusive.txt")], work)
    with open(work / "exclusive.txt", "rb") as f:
        count = sum(1 for _ in f)
    total = Run(sum(r.cpu for r in runs), sum(r.wall for r in runs), max(r.peak_mb for r in runs), "")
    return total, count


def quorvex(*args: object) -> list[str]:
    return [str(REPO / ".venv" / "bin" / "quorvex"), *map(str, args)]


def exclusive_count(stdout: str) -> int:
    found = re.findall(r"(\d+) exclusive k-mers remaining", stdout)
    if not found:
        sys.exit("the region search printed no exclusive k-mer count")
    return int(found[-1])


def _revcomp(seq: str) -> str:
    return seq.translate(str.maketrans("ACGTacgt", "TGCAtgca"))[::-1]


def write_candidates(regions_tsv: Path, out: Path) -> int:
    """PAIRS candidates on regions spread along the reference (primers of 20
    bases at both ends of the region's first AMPLICON bases)."""
    rows = [line.split("\t") for line in regions_tsv.read_text().splitlines()[1:]]
    long_enough = [r for r in rows if len(r[4]) >= 150]
    step = max(len(long_enough) // PAIRS, 1)
    chosen = long_enough[::step][:PAIRS]
    lines = ["header\tregion_sequence\tstart\tend\tleft_primer_seq\tright_primer_seq\tleft_primer_offset\t"
             "right_primer_offset"]
    for n, (_, _, start, _, seq) in enumerate(chosen):
        amplicon = seq[:AMPLICON]
        lines.append(f"pair_{n}\t{amplicon}\t{start}\t{int(start) + len(amplicon)}\t{amplicon[:20]}\t"
                     f"{_revcomp(amplicon[-20:])}\t0\t{len(amplicon) - 1}")
    out.write_text("\n".join(lines) + "\n")
    return len(chosen)


def line(step: str, genomes: int, run: Run, note: str = "") -> None:
    figures = (f"{run.cpu:9.1f}  {run.wall:8.1f}  {run.peak_mb:8.0f}" if run.finished
               else f"{'-':>9}  {run.wall:8.1f}  {'-':>8}")
    print(f"{step:<28} {genomes:>7}  {figures}  {note}", flush=True)


def bench_size(size: int, args: argparse.Namespace, reference: Path, group: Path) -> None:
    work = args.work / f"n{size}"
    work.mkdir(parents=True, exist_ok=True)
    collection = args.work / f"collection_{size}"
    genomes = make_collection(collection, size, args.seed, [s for s in SPECIES if s != "E.Coli"])
    size_mb = sum(p.stat().st_size for p in genomes) / 1e6
    t = ["-t", args.threads]

    ours = timed(quorvex("regions", reference, collection, *t, "--report", "r.txt", "--fasta", "r.fasta",
                         "--tsv", "regions.tsv"), work)
    kmc, kmc_count = run_kmc(reference, genomes, args.threads, work / "kmc")
    found = exclusive_count(ours.stdout)
    if found != kmc_count:
        sys.exit(f"regions found {found} exclusive k-mers, KMC3 {kmc_count}")
    line("regions", size, ours, f"{found} exclusive k-mers; CPU x{ours.cpu / kmc.cpu:.2f}, "
                                f"peak x{ours.peak_mb / kmc.peak_mb:.3f} of KMC3 ({size_mb:.0f} MB on disk)")
    line("  KMC3 (same subtraction)", size, kmc, f"{kmc_count} exclusive k-mers")
    both = timed(quorvex("regions", reference, collection, *t, "--both-strands", "--report", "b.txt", "--fasta",
                         "b.fasta"), work)
    line("regions --both-strands", size, both, f"{exclusive_count(both.stdout)} exclusive k-mers (design's search)")

    conserved = timed(quorvex("regions", reference, collection, *t, "--conserved-in", group, "--report", "c.txt",
                              "--fasta", "c.fasta"), work)
    line("regions --conserved-in", size, conserved,
         re.findall(r"(\d+ exclusive region\(s\) extracted)", conserved.stdout)[-1])

    pairs = write_candidates(work / "regions.tsv", work / "candidates.tsv")
    for similarity in (80, 95):
        run = timed(quorvex("check", "candidates.tsv", collection, *t, "--similarity", similarity,
                            "-o", f"checked_{similarity}.tsv"), work)
        line(f"check {pairs} pairs at {similarity} %", size, run)

    shutil.rmtree(work / "design", ignore_errors=True)
    design = timed(quorvex("design", reference, collection, *t, "--conserved-in", group, "-o", "design"), work,
                   timeout=args.design_timeout)
    if design.finished:
        ranked = max(len((work / "design" / "candidates.tsv").read_text().splitlines()) - 1, 0)
        line("design (defaults, group)", size, design, f"{ranked} pair(s) in candidates.tsv")
    else:
        line("design (defaults, group)", size, design, f"stopped after {args.design_timeout:g} s, unfinished")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 30],
                        help="collection sizes (default: 1 30; the large run is 1 300)")
    parser.add_argument("--threads", type=int, default=2, help="threads of each run (default: 2)")
    parser.add_argument("--seed", type=int, default=1, help="the collection's seed (default: 1)")
    parser.add_argument("--design-timeout", type=float, default=900.0,
                        help="seconds after which a design run is stopped (default: 900)")
    parser.add_argument("--work", type=Path, default=CACHE / "bench_design",
                        help="folder for the collections and the runs (default: bench/.cache/bench_design)")
    args = parser.parse_args()
    ecoli = species_genomes("E.Coli")
    reference = next(p for p in ecoli if p.stem.startswith("MG1655"))
    group = args.work / "group"
    group.mkdir(parents=True, exist_ok=True)
    for genome in ecoli:
        if genome != reference and not (group / genome.name).exists():
            (group / genome.name).symlink_to(genome)
    print(f"reference {reference.name}; group {', '.join(p.name for p in sorted(group.iterdir()))}; "
          f"{args.threads} thread(s)")
    print(f"{'step':<28} {'genomes':>7}  {'CPU s':>9}  {'wall s':>8}  {'peak MB':>8}")
    for size in args.sizes:
        bench_size(size, args, reference, group)


if __name__ == "__main__":
    main()

"""`quorvex pcr` side by side with exonerate's ipcress and EMBOSS primersearch.

Pairs come from `quorvex design` runs on bench genomes (each reference against
the mixed-species folder of every other genome; designs are kept in
bench/.cache/designs), in rank order, pooled over references until there are
enough: the first --pairs of them (default 1, 8 and 300). Every search runs
against the mixed-species folder of all the bench genomes (S. aureus, V.
cholerae, E. coli, H. pylori; --copies links each file that many times), so
that every pair has at least its own product.

  speed      wall time, CPU seconds and peak memory of `quorvex pcr` and of
             `ipcress -m MAX_EDITS` (one thread: it has no threads) with
             products of 1 to --max-product bases, and of primersearch on
             the small counts (up to --primersearch-pairs); the ratio
             quorvex/ipcress (target: at most 0.05 for 300 pairs).
  agreement  every ipcress product (same pair, record and primer roles, both
             ends within MAX_EDITS bases) found by quorvex; every product of
             ours that ipcress lacks explained: an indel at a site, an IUPAC
             code, one primer at both ends, or other. primersearch the same
             on the small counts.
  memory     quorvex pcr's peak memory on the folder and on four times as
             many files (links); target at most 1.1.
  check      one pair: quorvex pcr against the region check alone, quorvex
             check --similarity 95 --no-products (target: pcr no slower).
  planted    plant_sites.plant: every product within the limits found, none
             beyond them, edits as the plain scan counts them.

The machine is shared: wall times move with its load, CPU seconds less so;
both are printed. Each measured program runs in a child process: quorvex
--repeats times (the median is printed), the other tools once.

Usage: .venv/bin/python bench/bench_products.py [--pairs 1 8 300] [--threads 2]
       [--copies 1] [--max-edits 3] [--max-product 2000] [--ipcress-memory 32]
       [--primersearch-pairs 8] [--repeats 3] [--seed 1] [--skip speed|ipcress|primersearch|memory|check|planted ...]
       [--quick] [--keep DIR]

    --quick      1, 8 and 30 pairs: about a minute and a half on 2 cores
    (default)    1, 8 and 300 pairs against 49 Mb: about ten minutes, most of
                 it ipcress on 300 pairs
    --copies 3   the folder three times over (48 files, 147 Mb)

It needs ipcress and primersearch (`apt-get install -y exonerate emboss`) and
GNU time (`apt-get install -y time`); the designs need primer3-py (the venv
of `make build` has it). It exits 1 when an ipcress or primersearch product
is missing from ours, a product of ours is unexplained by the planted truth,
or a planted product is missed, duplicated or reported past the limits.
"""

import argparse
import csv
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections import Counter
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genomes import CACHE, SPECIES, mixed_reference_and_folder, species_genomes  # noqa: E402
from plant_sites import plant, same_product  # noqa: E402
from products_oracles import (EXPLANATIONS, Product, ToolProduct, explain, ipcress_command,  # noqa: E402
                              mismatch_percent, parse_ipcress, parse_primersearch, read_fasta,
                              write_ipcress_input, write_primersearch_input)

ROOT = Path(__file__).resolve().parent.parent
CANDIDATE_FIELDS = ("header", "region_sequence", "start", "end", "left_primer_seq", "right_primer_seq",
                    "left_primer_offset", "right_primer_offset")
SECTIONS = ("speed", "ipcress", "primersearch", "memory", "check", "planted")


# --- running and measuring -------------------------------------------------

@dataclass(frozen=True)
class Run:
    wall: float
    cpu: float
    peak_mib: float

    def __str__(self) -> str:
        return f"{self.wall:8.2f} s wall {self.cpu:8.2f} s CPU {self.peak_mib:7.0f} MiB"


TIME = "/usr/bin/time"


def measure(cmd: list[str], stdout_path: Path | None = None) -> Run:
    """Runs cmd in a child process: its wall time, its CPU seconds (user and
    system, threads included) and its peak resident size.

    The child is started by GNU time, not forked from this process: a fork
    starts with the parent's resident pages, and the peak survives the exec,
    so this process's own size (genomes read for the planted cases) would
    show as the child's peak."""
    with tempfile.TemporaryDirectory() as tmp:
        report = Path(tmp) / "time"
        out = open(stdout_path, "w") if stdout_path else subprocess.DEVNULL
        err = open(Path(tmp) / "stderr", "w+")
        try:
            start = time.perf_counter()
            code = subprocess.run([TIME, "-f", "%U %S %M", "-o", str(report), *cmd], stdout=out,
                                  stderr=err).returncode
            wall = time.perf_counter() - start
        finally:
            if stdout_path:
                out.close()
        if code != 0:
            err.seek(0)
            sys.exit(f"failed ({code}): {' '.join(cmd)}\n{err.read()[-2000:]}")
        err.close()
        user, system, peak_kib = report.read_text().split()[-3:]
    return Run(wall, float(user) + float(system), int(peak_kib) / 1024)


def measure_ours(opts, cmd: list[str], stdout_path: Path | None = None) -> Run:
    """Our runs are short and cheap: --repeats of them, the median wall and CPU
    time and the largest peak."""
    runs = [measure(cmd, stdout_path) for _ in range(opts.repeats)]
    return Run(statistics.median(r.wall for r in runs), statistics.median(r.cpu for r in runs),
               max(r.peak_mib for r in runs))


def quorvex_command(opts) -> list[str]:
    return [str(opts.quorvex)]


def pcr_command(opts, candidates: Path, folder: Path, out: Path) -> list[str]:
    return [*quorvex_command(opts), "pcr", str(candidates), str(folder), "-o", str(out),
            "--max-edits", str(opts.max_edits), "--max-product", str(opts.max_product),
            "--threads", str(opts.threads)]


# --- inputs ----------------------------------------------------------------

def all_genomes() -> list[tuple[str, Path]]:
    return [(species, g) for species in SPECIES for g in species_genomes(species)]


def mixed_folder(copies: int) -> Path:
    """Every bench genome, each linked `copies` times."""
    folder = CACHE / "folders" / f"mixed-all-x{copies}"
    folder.mkdir(parents=True, exist_ok=True)
    for c in range(copies):
        for species, g in all_genomes():
            link = folder / (f"{species}_{g.name}" if copies == 1 else f"{species}_{g.stem}_{c}.fasta")
            if not link.exists():
                link.symlink_to(g)
    return folder


def design(reference: Path, folder: Path, opts) -> Path:
    out = CACHE / "designs" / reference.stem
    table = out / "candidates.tsv"
    if not table.exists():
        print(f"  designing on {reference.name} against {folder.name} ...", flush=True)
        shutil.rmtree(out, ignore_errors=True)
        out.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([*quorvex_command(opts), "design", str(reference), str(folder), "-o", str(out),
                        "--threads", str(opts.threads)], check=True, stdout=subprocess.DEVNULL)
    return table


def designed_pairs(count: int, opts) -> list[dict[str, str]]:
    """The first `count` designed pairs, in rank order, reference after
    reference (S. aureus COL first)."""
    rows: list[dict[str, str]] = []
    seen: set[str] = set()
    for species in SPECIES:
        for index in range(len(species_genomes(species))):
            reference, folder = mixed_reference_and_folder(species, index)
            with open(design(reference, folder, opts), newline="") as f:
                for row in csv.DictReader(f, dialect="excel-tab"):
                    if row["header"] not in seen:
                        seen.add(row["header"])
                        rows.append({k: row[k] for k in CANDIDATE_FIELDS})
                    if len(rows) == count:
                        return rows
    sys.exit(f"the designs hold {len(rows)} pairs, fewer than {count}")


def write_candidates(path: Path, rows: list[dict[str, str]]) -> None:
    with open(path, "w", newline="") as f:
        w = csv.DictWriter(f, CANDIDATE_FIELDS, dialect="excel-tab", lineterminator="\n")
        w.writeheader()
        w.writerows(rows)


@dataclass(frozen=True)
class CalledProduct(Product):
    """A row of `quorvex pcr`'s table: the product and its call."""

    call: str = ""


def read_products(path: Path) -> list[CalledProduct]:
    with open(path, newline="") as f:
        return [CalledProduct(row["header"], row["target_file"], row["target"], int(row["start"]),
                              int(row["end"]), row["fwd_primer"], row["rev_primer"], int(row["fwd_edits"]),
                              int(row["rev_edits"]), row["call"])
                for row in csv.DictReader(f, dialect="excel-tab")]


# --- agreement -------------------------------------------------------------

def _key(p) -> tuple[str, str, str, str]:
    return p.header, p.target, p.fwd_primer, p.rev_primer


def near(a, b, tolerance: int) -> bool:
    return abs(a.start - b.start) <= tolerance and abs(a.end - b.end) <= tolerance


def unmatched(products, others, tolerance: int) -> list:
    """The products with no product of `others` at the same pair, record and
    primer roles, both ends within `tolerance` bases."""
    by_key: dict[tuple, list] = {}
    for o in others:
        by_key.setdefault(_key(o), []).append(o)
    return [p for p in products if not any(near(p, o, tolerance) for o in by_key.get(_key(p), ()))]


def repeated_rows(products: list[CalledProduct]) -> list[CalledProduct]:
    """Rows whose product (pair, file, record, span and primer roles) an
    earlier row already gave."""
    seen: set[tuple] = set()
    repeats = []
    for p in products:
        key = (p.header, p.target_file, p.target, p.start, p.end, p.fwd_primer, p.rev_primer)
        if key in seen:
            repeats.append(p)
        seen.add(key)
    return repeats


def record_sequences(folder: Path, wanted: set[str]) -> dict[str, str]:
    seqs = {}
    for path in sorted(folder.iterdir()):
        for name, seq in read_fasta(path):
            if name in wanted and name not in seqs:
                seqs[name] = seq
    return seqs


def agreement(tool: str, ours: list[Product], theirs: list[ToolProduct], pairs: list[dict[str, str]],
              folder: Path, opts) -> bool:
    """Prints the superset check and the table of our extra products."""
    within = [t for t in theirs if t.length <= opts.max_product]
    missing = unmatched(within, ours, opts.max_edits)
    extra = unmatched(ours, within, opts.max_edits)
    oligos = {r["header"]: {"left": r["left_primer_seq"], "right": r["right_primer_seq"]} for r in pairs}
    seqs = record_sequences(folder, {p.target for p in extra}) if extra else {}
    reasons = Counter(explain(p, oligos[p.header], seqs[p.target], opts.max_edits) for p in extra)
    print(f"    {tool}: {len(within)} products, {len(within) - len(missing)} found by quorvex, "
          f"{len(missing)} missing; quorvex {len(ours)} products, {len(extra)} that {tool} lacks:")
    print("      " + "  ".join(f"{reason}: {reasons.get(reason, 0)}" for reason in EXPLANATIONS))
    for t in missing[:10]:
        print(f"      MISSING {t}")
    for p in [p for p in extra if explain(p, oligos[p.header], seqs[p.target], opts.max_edits)
              == EXPLANATIONS[-1]][:10]:
        print(f"      unexplained {p}")
    return not missing


# --- sections --------------------------------------------------------------

def speed_and_agreement(opts, work: Path, folder: Path) -> bool:
    files = sorted(folder.iterdir())
    size = sum(f.stat().st_size for f in files) / 1e6
    print(f"# speed and agreement: {len(files)} files ({size:.1f} MB) in {folder.name}; quorvex pcr "
          f"--threads {opts.threads}, ipcress -m {opts.max_edits} (one thread), products of 1-"
          f"{opts.max_product} bases", flush=True)
    ok = True
    for count in opts.pairs:
        pairs = designed_pairs(count, opts)
        candidates = work / f"pairs{count}.tsv"
        write_candidates(candidates, pairs)
        ours_tsv = work / f"ours{count}.tsv"
        ours_run = measure_ours(opts, pcr_command(opts, candidates, folder, ours_tsv))
        ours = read_products(ours_tsv)
        calls = Counter(p.call for p in ours)
        repeats = repeated_rows(ours)
        print(f"  {count} pairs: quorvex pcr {ours_run}  {len(ours)} products "
              f"({calls.get('likely', 0)} likely, {calls.get('weak', 0)} weak; {len(repeats)} rows repeat "
              f"another's product, must be 0)", flush=True)
        for p in repeats[:5]:
            print(f"    DUPLICATE {p}")
        ok &= not repeats
        triples = [(r["header"], r["left_primer_seq"], r["right_primer_seq"]) for r in pairs]
        if "ipcress" not in opts.skip:
            ip_in, ip_out = work / f"pairs{count}.ipcress", work / f"ipcress{count}.txt"
            write_ipcress_input(ip_in, triples, opts.max_product)
            ip_run = measure(ipcress_command(ip_in, files, opts.max_edits, opts.ipcress_memory), ip_out)
            print(f"  {count} pairs: ipcress     {ip_run}  ratio quorvex/ipcress wall "
                  f"{ours_run.wall / ip_run.wall:.3f}, CPU {ours_run.cpu / ip_run.cpu:.3f}"
                  f"{'  (target <= 0.05)' if count >= 300 else ''}", flush=True)
            ok &= agreement("ipcress", ours, parse_ipcress(ip_out.read_text()), pairs, folder, opts)
        if "primersearch" not in opts.skip and count <= opts.primersearch_pairs:
            ok &= run_primersearch(opts, work, folder, files, pairs, triples, ours, ours_run)
    return ok


def run_primersearch(opts, work, folder, files, pairs, triples, ours, ours_run) -> bool:
    count = len(pairs)
    ps_in, ps_list = work / f"pairs{count}.primersearch", work / "files.list"
    ps_out = work / f"primersearch{count}.txt"
    write_primersearch_input(ps_in, triples)
    ps_list.write_text("".join(f"{f}\n" for f in files))
    percent = mismatch_percent([len(s) for _, l, r in triples for s in (l, r)], opts.max_edits)
    ps_run = measure(["primersearch", "-seqall", f"@{ps_list}", "-infile", str(ps_in), "-mismatchpercent",
                      str(percent), "-outfile", str(ps_out)])
    print(f"  {count} pairs: primersearch {ps_run}  ratio quorvex/primersearch wall "
          f"{ours_run.wall / ps_run.wall:.3f} (-mismatchpercent {percent}; its products past "
          f"{opts.max_edits} mismatches at a site dropped)", flush=True)
    lengths = {name: len(seq) for f in files for name, seq in read_fasta(f)}
    found = parse_primersearch(ps_out.read_text(), {h: (l, r) for h, l, r in triples}, lengths)
    found = [p for p in found if max(p.fwd_mismatches, p.rev_mismatches) <= opts.max_edits]
    return agreement("primersearch", ours, found, pairs, folder, opts)


MEMORY_PAIRS = 8


def memory_flatness(opts, work: Path, folder: Path) -> bool:
    pairs = designed_pairs(MEMORY_PAIRS, opts)
    candidates = work / "memory_pairs.tsv"
    write_candidates(candidates, pairs)
    peaks = {}
    for copies in (1, 4):
        repeated = work / f"memory_x{copies}"
        repeated.mkdir(exist_ok=True)
        for c in range(copies):
            for path in sorted(folder.iterdir()):
                link = repeated / f"c{c}_{path.name}"
                if not link.exists():
                    link.symlink_to(path.resolve())
        run = measure_ours(opts, pcr_command(opts, candidates, repeated, work / f"memory_x{copies}.tsv"))
        peaks[copies] = run.peak_mib
        print(f"  folder x{copies} ({copies * len(list(folder.iterdir()))} files): quorvex pcr {run}", flush=True)
    ratio = peaks[4] / peaks[1]
    print(f"  peak memory 4x / 1x: {ratio:.3f} (target <= 1.1)", flush=True)
    return True


def pcr_against_check(opts, work: Path, folder: Path) -> bool:
    pairs = designed_pairs(1, opts)
    candidates = work / "check_pair.tsv"
    write_candidates(candidates, pairs)
    pcr = measure_ours(opts, pcr_command(opts, candidates, folder, work / "check_pcr.tsv"))
    # The region check alone: check's own product search is the work compared.
    check = measure_ours(opts, [*quorvex_command(opts), "check", str(candidates), str(folder), "--similarity", "95",
                     "--no-products", "--threads", str(opts.threads), "-o", str(work / "check_check.tsv")])
    print(f"  1 pair: quorvex pcr   {pcr}\n  1 pair: quorvex check {check} (--similarity 95 --no-products)\n"
          f"  ratio pcr/check wall {pcr.wall / check.wall:.3f}, CPU {pcr.cpu / check.cpu:.3f} "
          f"(target <= 1)", flush=True)
    return True


def planted_cases(opts, work: Path) -> bool:
    planted = plant(work / "planted", seed=opts.seed, max_edits=opts.max_edits, max_product=opts.max_product)
    print(f"# planted (seed {opts.seed}): {len(planted.cases)} cases in {len(list(planted.folder.iterdir()))} "
          f"files; {len(planted.within)} products within the limits (<= {opts.max_edits} edits a site, <= "
          f"{opts.max_product} bases), {len(planted.beyond)} only beyond them", flush=True)
    out = work / "planted_ours.tsv"
    run = measure(pcr_command(opts, planted.candidates, planted.folder, out))
    ours = read_products(out)
    tol = opts.max_edits
    # Each truth product takes the nearest of ours; the rest are extras.
    left = list(ours)
    found, wrong_edits = 0, []
    for t in planted.within:
        near_ours = [p for p in left if same_product(p, t, tol)]
        if not near_ours:
            continue
        p = min(near_ours, key=lambda p: (abs(p.start - t.start) + abs(p.end - t.end),
                                          (p.fwd_edits, p.rev_edits) != (t.fwd_edits, t.rev_edits)))
        left.remove(p)
        found += 1
        if (p.fwd_edits, p.rev_edits) != (t.fwd_edits, t.rev_edits):
            wrong_edits.append((t, p))
    beyond = [p for p in left if any(same_product(p, b, tol) for b in planted.beyond)]
    other = [p for p in left if p not in beyond]
    duplicates = [p for p in other if any(same_product(p, t, tol) for t in planted.within)]
    other = [p for p in other if p not in duplicates]
    print(f"  quorvex pcr {run}: {len(ours)} products; within the limits {found}/{len(planted.within)} found; "
          f"beyond the limits {len(beyond)} reported (must be 0); {len(duplicates)} second reports of a found "
          f"product (must be 0); {len(other)} not in the truth; {len(wrong_edits)} found with other edit counts")
    by_edits: dict[int, Counter] = {}
    for t in planted.within:
        match = [p for p in ours if same_product(p, t, tol)]
        c = by_edits.setdefault(max(t.fwd_edits, t.rev_edits), Counter())
        c["products"] += 1
        c[match[0].call if match else "missed"] += 1
    for e in sorted(by_edits):
        c = by_edits[e]
        print(f"    worst site {e} edits: {c['products']} products, {c['likely']} likely, {c['weak']} weak, "
              f"{c['missed']} missed")
    for t in [t for t in planted.within if not any(same_product(p, t, tol) for p in ours)][:10]:
        print(f"    MISSED {t}")
    for p in (beyond + other)[:10]:
        print(f"    EXTRA {p}")
    for p in duplicates[:10]:
        print(f"    DUPLICATE {p}")
    for t, p in wrong_edits[:10]:
        print(f"    EDITS truth {t.fwd_edits}/{t.rev_edits} ours {p.fwd_edits}/{p.rev_edits}: {p}")
    if "ipcress" not in opts.skip:
        rows = list(csv.DictReader(open(planted.candidates, newline=""), dialect="excel-tab"))
        ip_in, ip_out = work / "planted.ipcress", work / "planted_ipcress.txt"
        write_ipcress_input(ip_in, [(r["header"], r["left_primer_seq"], r["right_primer_seq"]) for r in rows],
                            opts.max_product)
        measure(ipcress_command(ip_in, sorted(planted.folder.iterdir()), opts.max_edits, opts.ipcress_memory),
                ip_out)
        theirs = parse_ipcress(ip_out.read_text())
        print(f"  ipcress -m {opts.max_edits} on the same: {len(theirs)} products, "
              f"{len(theirs) - len(unmatched(theirs, planted.within, tol))} of them in the truth, "
              f"{len(planted.within) - len(unmatched(planted.within, theirs, tol))}/{len(planted.within)} "
              f"of the truth (it sees no indel)")
    return found == len(planted.within) and not (beyond or other or duplicates or wrong_edits)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--pairs", type=int, nargs="+", default=[1, 8, 300])
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--copies", type=int, default=1, help="links of each genome in the searched folder")
    ap.add_argument("--max-edits", type=int, default=3)
    ap.add_argument("--max-product", type=int, default=2000)
    ap.add_argument("--repeats", type=int, default=3,
                    help="runs of each quorvex measurement (the median is printed); the other tools run once")
    ap.add_argument("--ipcress-memory", type=int, default=32, help="ipcress -M, MB (its default: 32)")
    ap.add_argument("--primersearch-pairs", type=int, default=8,
                    help="run primersearch on the pair counts up to this one")
    ap.add_argument("--seed", type=int, default=1, help="of the planted cases")
    ap.add_argument("--skip", nargs="*", default=[], choices=SECTIONS)
    ap.add_argument("--quick", action="store_true", help="1, 8 and 30 pairs")
    ap.add_argument("--quorvex", type=Path, default=ROOT / ".venv" / "bin" / "quorvex")
    ap.add_argument("--keep", type=Path, help="keep the inputs and outputs in this folder")
    opts = ap.parse_args()
    if opts.quick:
        opts.pairs = [1, 8, 30]
    if not os.access(TIME, os.X_OK):
        sys.exit(f"{TIME} is missing: apt-get install -y time")
    for tool, section in (("ipcress", "ipcress"), ("primersearch", "primersearch")):
        if section not in opts.skip and shutil.which(tool) is None:
            sys.exit(f"{tool} is missing: apt-get install -y exonerate emboss (or --skip {section})")
    if subprocess.run([*quorvex_command(opts), "pcr", "--help"], capture_output=True).returncode != 0:
        sys.exit(f"{opts.quorvex} has no `pcr` command")

    folder = mixed_folder(opts.copies)
    ok = True
    with tempfile.TemporaryDirectory(prefix="bench_products_") as tmp:
        work = opts.keep or Path(tmp)
        work.mkdir(parents=True, exist_ok=True)
        if "speed" not in opts.skip:
            ok &= speed_and_agreement(opts, work, folder)
        if "memory" not in opts.skip:
            print(f"# memory: {MEMORY_PAIRS} pairs, the folder and the folder four times over (links)", flush=True)
            ok &= memory_flatness(opts, work, folder)
        if "check" not in opts.skip:
            print("# one pair: the product search against the region check", flush=True)
            ok &= pcr_against_check(opts, work, folder)
        if "planted" not in opts.skip:
            ok &= planted_cases(opts, work)
    print("agreement and planted cases: " + ("as required" if ok else "DIFFERENCES above"))
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()

"""check_specificity against a loop of edlib over the same search work.

Candidate regions of 300 bp are cut from one S. aureus genome (COL; primers
of 20 at both ends) and checked against a folder of other genomes:

  workload A: 1 and 8 candidates against a folder of about 20 genomes of
              mixed species (S. aureus, E. coli, H. pylori, V. cholerae);
  workload B: 200 candidates against the other S. aureus genomes.

For each similarity threshold and candidate count, check_specificity is timed
against edlib in infix mode ("HW", task "distance") with the same edit limit,
on both strands of every target record, spread over the same number of worker
processes. Our time is the whole call, reading the targets included; edlib's
genomes are read once beforehand and shared by its workers. The two sides run
one after the other, --repeats times, and the median of each side and of the
run-by-run ratios is printed: the machine is shared, so single runs are noisy.
The best distance per candidate must agree with edlib's.

Every field of every result is also compared with a stored reference run:
build the version to compare against, run this script once with
--save-reference on it (results go to bench/.cache as JSON, edlib is skipped),
then run it on the new build.

With --memory it then runs one check of 8 candidates at 95 % in a child
process on the workload's folder and on the folder repeated 4 times (links
under other names), and prints each peak resident size: the targets are read
file by file, so the peak should stay flat.

Usage: PYTHONPATH=build/release .venv/bin/python bench/bench_specificity.py
       [--workload A|B] [--threads 2] [--length 300] [--repeats 5]
       [--thresholds 80 95] [--save-reference] [--memory]
"""

import argparse
import json
import statistics
import multiprocessing as mp
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import edlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genomes import CACHE, SPECIES, reference_and_folder, species_genomes  # noqa: E402

import quorvex  # noqa: E402

COMP = bytes.maketrans(b"ACGTacgt", b"TGCATGCA")


def read_fasta(path):
    records, header, parts = [], None, []
    with open(path, "rb") as f:
        for line in f:
            line = line.strip()
            if line.startswith(b">"):
                if header is not None:
                    records.append((header, b"".join(parts)))
                header, parts = line[1:].decode(), []
            elif line:
                parts.append(line)
    if header is not None:
        records.append((header, b"".join(parts)))
    return records


def distance_limit(threshold, length):
    # Same double operations, in the same order, as the native check.
    t = threshold / -100.0
    t = t + 1.0
    t = t * length
    return int(t) if t > 0 else 0


# Filled before the worker processes fork, so they share the genomes.
TARGETS = []


def edlib_best(args):
    region, k = args
    best = None
    for pattern in (region, region.translate(COMP)[::-1]):
        for _, seq in TARGETS:
            d = edlib.align(pattern, seq, mode="HW", task="distance", k=k)["editDistance"]
            if d >= 0 and (best is None or d < best):
                best = d
    return best


def ours_best(result, length):
    if not result.most_similar_target:
        return None
    return round(length * (1 - result.max_similarity / 100))


def reference_path(workload, threshold, regions, length):
    # Workload B keeps the names its first reference runs were stored under.
    prefix = "specificity_reference" if workload == "B" else f"specificity_reference_{workload}"
    return CACHE / f"{prefix}_{threshold:g}_{regions}x{length}.json"


def mixed_folder(reference):
    """Every genome of the benchmark species except the reference, linked into one folder."""
    folder = CACHE / "folders" / f"mixed-without-{reference.stem}"
    folder.mkdir(parents=True, exist_ok=True)
    for species in SPECIES:
        for g in species_genomes(species):
            link = folder / f"{species}_{g.name}"
            if g != reference and not link.exists():
                link.symlink_to(g)
    return folder


def workload_inputs(workload):
    """The reference genome, the target folder and the candidate counts of a workload."""
    reference, folder = reference_and_folder("S.Aureus")
    if workload == "A":
        return reference, mixed_folder(reference), [1, 8]
    return reference, folder, [200]


def candidates_of(contig, count, length):
    step = (len(contig) - length) // count
    regions = [contig[i * step : i * step + length] for i in range(count)]
    candidates = [
        quorvex.PrimerCandidate(f"r{i}", r.decode(), i * step, i * step + length, r[:20].decode(),
                                r[-20:].decode(), 0, length - 1)
        for i, r in enumerate(regions)
    ]
    return regions, candidates


def as_record(r):
    # repr keeps every bit of the floats.
    return {"region_header": r.region_header, "region_start": r.region_start,
            "region_end": r.region_end, "tag": str(r.tag),
            "max_similarity": repr(r.max_similarity),
            "most_similar_target": r.most_similar_target,
            "left_primer_penalty": repr(r.left_primer_penalty),
            "right_primer_penalty": repr(r.right_primer_penalty)}


def compare_with_reference(records, path):
    if not path.exists():
        print(f"  (no reference results at {path.name}; run with --save-reference first)")
        return True
    reference = json.loads(path.read_text())
    if len(reference) != len(records):
        print(f"  results: {len(records)} records, reference has {len(reference)}")
        return False
    differing = [(i, k) for i, (a, b) in enumerate(zip(records, reference)) for k in a
                 if a[k] != b[k]]
    for i, k in differing[:10]:
        print(f"  r{i}.{k}: {records[i][k]!r} vs reference {reference[i][k]!r}")
    print(f"  all fields {'equal to' if not differing else 'DIFFER from'} the reference run")
    return not differing


MEMORY_CHILD = """
import sys, time, quorvex
reference, folder, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
seq = "".join(line.strip() for line in open(reference) if not line.startswith(">"))
cands = [quorvex.PrimerCandidate(f"r{i}", seq[i * 100000:i * 100000 + 300], 0, 300,
                                 seq[i * 100000:i * 100000 + 20], seq[i * 100000 + 280:i * 100000 + 300], 0, 299)
         for i in range(8)]
t0 = time.perf_counter()
quorvex.check_specificity(cands, folder, 95.0, 3, threads, [])
print(time.perf_counter() - t0)
"""


def memory_scaling(reference, folder, threads):
    """Peak resident size of one 8-candidate check, folder 1x and 4x."""
    peaks = {}
    with tempfile.TemporaryDirectory() as tmp:
        for copies in (1, 4):
            repeated = Path(tmp) / f"x{copies}"
            repeated.mkdir()
            for c in range(copies):
                for path in sorted(folder.iterdir()):
                    os.symlink(path, repeated / f"c{c}_{path.name}")
            proc = subprocess.Popen([sys.executable, "-c", MEMORY_CHILD, str(reference), str(repeated),
                                     str(threads)], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            out = proc.stdout.read()
            _, status, usage = os.wait4(proc.pid, 0)
            if os.waitstatus_to_exitcode(status) != 0:
                sys.exit("the memory run failed")
            peaks[copies] = usage.ru_maxrss / 1024
            print(f"memory, 8 candidates at 95%, folder {copies}x: {float(out.split()[-1]):.2f} s, "
                  f"peak {peaks[copies]:.0f} MiB", flush=True)
    print(f"peak 4x / 1x: {peaks[4] / peaks[1]:.2f}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--workload", choices=["A", "B"], default="A")
    ap.add_argument("--regions", type=int, nargs="*", help="candidate counts (default: the workload's)")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--length", type=int, default=300)
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--thresholds", type=float, nargs="*", default=[80.0, 95.0])
    ap.add_argument("--save-reference", action="store_true",
                    help="store this build's results as the reference; skip edlib")
    ap.add_argument("--memory", action="store_true", help="also measure peak memory, folder 1x and 4x")
    opts = ap.parse_args()

    reference, folder, counts = workload_inputs(opts.workload)
    counts = opts.regions or counts
    contig = max(read_fasta(reference), key=lambda r: len(r[1]))[1]
    L = opts.length
    TARGETS.extend(rec for path in sorted(folder.iterdir()) for rec in read_fasta(path))
    total = sum(len(s) for _, s in TARGETS)
    print(f"# workload {opts.workload}: regions of {L} bp from {reference.name}; "
          f"{len(TARGETS)} target records ({total / 1e6:.1f} Mb) in {len(list(folder.iterdir()))} files "
          f"of {folder.name}; {opts.threads} threads each side; median of {opts.repeats} alternating runs",
          flush=True)

    failed = False
    ctx = mp.get_context("fork")
    with ctx.Pool(opts.threads) as pool:
        pool.map(edlib_best, [(contig[:30], 0)] * opts.threads)  # start the workers outside the timing
        for count in counts:
            regions, candidates = candidates_of(contig, count, L)
            for threshold in opts.thresholds:
                k = distance_limit(threshold, L)
                path = reference_path(opts.workload, threshold, count, L)
                ours_s, theirs_s = [], []
                results = theirs_best = None
                for _ in range(1 if opts.save_reference else opts.repeats):
                    t0 = time.perf_counter()
                    results = quorvex.check_specificity(candidates, str(folder), threshold, 3,
                                                        opts.threads, [])
                    ours_s.append(time.perf_counter() - t0)
                    if opts.save_reference:
                        break
                    t0 = time.perf_counter()
                    theirs_best = pool.map(edlib_best, [(r, k) for r in regions], chunksize=1)
                    theirs_s.append(time.perf_counter() - t0)
                records = [as_record(r) for r in results]
                if opts.save_reference:
                    path.write_text(json.dumps(records))
                    print(f"{count} candidates, {threshold:g}% (k={k}): {ours_s[0]:.3f} s; "
                          f"reference saved to {path.name}", flush=True)
                    continue
                ours_d = [ours_best(r, L) for r in results]
                mismatches = [i for i, (a, b) in enumerate(zip(ours_d, theirs_best)) if a != b]
                found = sum(d is not None for d in ours_d)
                ratios = [a / b for a, b in zip(ours_s, theirs_s)]
                print(f"{count} candidates, {threshold:g}% (k={k}): ours {statistics.median(ours_s):.3f} s, "
                      f"edlib {statistics.median(theirs_s):.3f} s, median ratio ours/edlib "
                      f"{statistics.median(ratios):.3f} (runs {', '.join(f'{r:.3f}' for r in ratios)}); "
                      f"{found}/{count} found; best distances {'agree' if not mismatches else 'DIFFER'}",
                      flush=True)
                for i in mismatches[:10]:
                    print(f"  r{i}: ours {ours_d[i]} edlib {theirs_best[i]}")
                if not compare_with_reference(records, path) or mismatches:
                    failed = True
    if failed:
        sys.exit(1)
    if opts.memory:
        memory_scaling(reference, folder, opts.threads)


if __name__ == "__main__":
    main()

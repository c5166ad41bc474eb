"""check_specificity against a loop of edlib over the same search work.

Candidate regions of 300 bp are cut from one S. aureus genome (primers of 20
at both ends); the other genomes of the species are the targets. For each
similarity threshold, one run of check_specificity is timed against edlib in
infix mode ("HW", task "distance") with the same edit limit, on both strands
of every target record, spread over the same number of worker processes. The
best distance per candidate must agree; the wall-time ratio ours/edlib is
printed.

Every field of every result is also compared with a stored reference run:
build the version to compare against, run this script once with
--save-reference on it (results go to bench/.cache as JSON, edlib is skipped),
then run it on the new build.

With --memory it then runs one check of 8 candidates at 95 % in a child
process on the target folder and on the folder repeated 4 times (links under
other names), and prints each peak resident size: the targets are read file by
file, so the peak should stay flat.

Usage: PYTHONPATH=build/release .venv/bin/python bench/bench_specificity.py
       [--regions 200] [--threads 2] [--length 300] [--save-reference] [--memory]
"""

import argparse
import json
import multiprocessing as mp
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import edlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genomes import CACHE, reference_and_folder  # noqa: E402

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


def reference_path(threshold, regions, length):
    return CACHE / f"specificity_reference_{threshold:g}_{regions}x{length}.json"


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
    ap.add_argument("--regions", type=int, default=200)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--length", type=int, default=300)
    ap.add_argument("--thresholds", type=float, nargs="*", default=[80.0, 95.0])
    ap.add_argument("--save-reference", action="store_true",
                    help="store this build's results as the reference; skip edlib")
    ap.add_argument("--memory", action="store_true", help="also measure peak memory, folder 1x and 4x")
    opts = ap.parse_args()

    reference, folder = reference_and_folder("S.Aureus")
    contig = max(read_fasta(reference), key=lambda r: len(r[1]))[1]
    step = (len(contig) - opts.length) // opts.regions
    L = opts.length
    regions = [contig[i * step : i * step + L] for i in range(opts.regions)]
    candidates = [
        quorvex.PrimerCandidate(f"r{i}", r.decode(), i * step, i * step + L, r[:20].decode(),
                                r[-20:].decode(), 0, L - 1)
        for i, r in enumerate(regions)
    ]
    TARGETS.extend(rec for path in sorted(folder.iterdir()) for rec in read_fasta(path))
    total = sum(len(s) for _, s in TARGETS)
    print(f"# {len(candidates)} regions of {L} bp from {reference.name}; "
          f"{len(TARGETS)} target records ({total / 1e6:.1f} Mb) in {folder.name}; "
          f"{opts.threads} threads", flush=True)

    ctx = mp.get_context("fork")
    with ctx.Pool(opts.threads) as pool:
        pool.map(edlib_best, [(regions[0][:30], 0)])  # start the workers outside the timing
        for threshold in opts.thresholds:
            k = distance_limit(threshold, L)
            t0 = time.perf_counter()
            results = quorvex.check_specificity(candidates, str(folder), threshold, 3,
                                                opts.threads, [])
            ours = time.perf_counter() - t0
            records = [as_record(r) for r in results]
            path = reference_path(threshold, opts.regions, L)
            if opts.save_reference:
                path.write_text(json.dumps(records))
                print(f"threshold {threshold:g}% (k={k}): {ours:.2f} s; "
                      f"reference saved to {path.name}", flush=True)
                continue
            t0 = time.perf_counter()
            theirs_best = pool.map(edlib_best, [(r, k) for r in regions], chunksize=1)
            theirs = time.perf_counter() - t0
            ours_d = [ours_best(r, L) for r in results]
            mismatches = [i for i, (a, b) in enumerate(zip(ours_d, theirs_best)) if a != b]
            found = sum(d is not None for d in ours_d)
            print(f"threshold {threshold:g}% (k={k}): ours {ours:.2f} s, edlib {theirs:.2f} s, "
                  f"ratio ours/edlib {ours / theirs:.3f}; {found}/{len(regions)} found; "
                  f"best distances {'agree' if not mismatches else 'DIFFER'}", flush=True)
            for i in mismatches[:10]:
                print(f"  r{i}: ours {ours_d[i]} edlib {theirs_best[i]}")
            if not compare_with_reference(records, path) or mismatches:
                sys.exit(1)
    if opts.memory:
        memory_scaling(reference, folder, opts.threads)


if __name__ == "__main__":
    main()

"""The single-machine calls against the same calls on a Dask LocalCluster.

The S. aureus genomes of ragout-examples: one is the reference, the others
(linked `--copies` times each, so that there are enough files to spread) are
the comparison files and the targets. process_seqs and check_specificity run
once on this machine with `--threads` threads and once through quorvex_dask on
a LocalCluster of `--workers` processes of one thread each; the outputs must be
equal, and the wall-time ratio cluster/single is printed, with the cost per GB
read (process_seqs) and per candidate-GB searched (check_specificity) that the
README's scaling estimate starts from.

Usage: PYTHONPATH=build/release:src/cli .venv/bin/python bench/bench_dask.py
       [--workers 2] [--threads 2] [--copies 4] [--candidates 200]
"""

import argparse
import contextlib
import io
import os
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from genomes import species_genomes  # noqa: E402

import quorvex  # noqa: E402
import quorvex_dask  # noqa: E402
from dask.distributed import Client, LocalCluster  # noqa: E402


@contextlib.contextmanager
def quiet():
    # The extension writes to file descriptor 1 itself.
    sys.stdout.flush()
    saved = os.dup(1)
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 1)
        try:
            yield
        finally:
            os.dup2(saved, 1)
            os.close(saved)


def timed(f):
    start = time.perf_counter()
    with quiet():
        out = f()
    return time.perf_counter() - start, out


def rows(results):
    return [tuple(str(getattr(r, a)) for a in ("region_header", "tag", "max_similarity", "most_similar_target",
                                               "left_primer_penalty", "right_primer_penalty")) for r in results]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--copies", type=int, default=4)
    ap.add_argument("--candidates", type=int, default=200)
    args = ap.parse_args()

    genomes = species_genomes("S.Aureus")
    reference = genomes[0]
    with tempfile.TemporaryDirectory() as tmp_name:
        tmp = Path(tmp_name)
        folder = tmp / "genomes"
        folder.mkdir()
        for copy in range(args.copies):
            for g in genomes[1:]:
                (folder / f"{copy}_{g.name}").symlink_to(g)
        gb = sum(p.stat().st_size for p in folder.iterdir()) / 1e9
        files = len(list(folder.iterdir()))
        print(f"{files} comparison files, {gb:.3f} GB; reference {reference.name}; "
              f"{args.workers} workers x 1 thread vs {args.threads} threads")

        cluster_start = time.perf_counter()
        with LocalCluster(n_workers=args.workers, processes=True, threads_per_worker=1,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            print(f"cluster start: {time.perf_counter() - cluster_start:.2f} s (not counted)")
            one_t, one = timed(lambda: quorvex.process_seqs(str(reference), str(folder), 21, args.threads, 100,
                                                            str(tmp / "a.txt"), str(tmp / "a.fa"), 1))
            two_t, two = timed(lambda: quorvex_dask.process_seqs(str(reference), str(folder), 21, 1, 100,
                                                                 str(tmp / "b.txt"), str(tmp / "b.fa"), 1,
                                                                 client=client))
            same = (tmp / "a.fa").read_bytes() == (tmp / "b.fa").read_bytes() and \
                (tmp / "a.txt").read_bytes() == (tmp / "b.txt").read_bytes()
            print(f"process_seqs      single {one_t:7.2f} s   cluster {two_t:7.2f} s   ratio cluster/single "
                  f"{two_t / one_t:5.2f}   outputs equal: {same}")
            print(f"  cost per GB read: single {one_t / gb:6.1f} s/GB on {args.threads} threads, cluster "
                  f"{two_t / gb:6.1f} s/GB on {args.workers} workers")

            regions = [r for c in one for r in c.regions if len(r.subsequence) >= 300][:args.candidates]
            candidates = [quorvex.PrimerCandidate(f"r{i}", r.subsequence[:300], r.start, r.start + 300,
                                                  r.subsequence[:20], r.subsequence[280:300], 0, 299)
                          for i, r in enumerate(regions)]
            one_t, a = timed(lambda: quorvex.check_specificity(candidates, str(folder), 80.0, 3, args.threads, []))
            two_t, b = timed(lambda: quorvex_dask.check_specificity(candidates, str(folder), 80.0, 3, 1, [],
                                                                    client=client))
            cand_gb = len(candidates) * gb
            print(f"check_specificity single {one_t:7.2f} s   cluster {two_t:7.2f} s   ratio cluster/single "
                  f"{two_t / one_t:5.2f}   results equal: {rows(a) == rows(b)}   ({len(candidates)} candidates)")
            print(f"  cost per candidate-GB searched: single {one_t / cand_gb:6.3f} s, cluster "
                  f"{two_t / cand_gb:6.3f} s")


if __name__ == "__main__":
    main()

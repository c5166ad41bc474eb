"""Concurrent calls from several Python threads, other threads running during a
long call, and no growth in threads, descriptors or memory over many calls."""

import os
import random
import threading
import time

import pytest

from conftest import write_fasta

quorvex = pytest.importorskip("quorvex")


def bases(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    root = tmp_path_factory.mktemp("conc")
    rng = random.Random(11)
    ref = [(f"c{i}", bases(rng, 20000)) for i in range(3)]
    write_fasta(root / "ref.fa", ref, width=80)
    (root / "cmp").mkdir()
    for i in range(6):
        # Each comparison genome shares a slice of the reference.
        write_fasta(root / "cmp" / f"o{i}.fa", [(f"o{i}", bases(rng, 5000) + ref[i % 3][1][i * 2000:i * 2000 + 3000])])
    (root / "targets").mkdir()
    regions = [ref[i % 3][1][i * 700:i * 700 + 150] for i in range(12)]
    for i in range(4):
        write_fasta(root / "targets" / f"t{i}.fa", [(f"t{i}", bases(rng, 4000) + regions[i * 3] + bases(rng, 4000))])
    cands = [quorvex.PrimerCandidate(f"r{i}", r, 0, len(r), r[:20], r[-20:], 0, len(r) - 1) for i, r in enumerate(regions)]
    return root, cands


def regions_of(result):
    return [(c.header, [(r.start, r.end, r.subsequence) for r in c.regions]) for c in result]


def results_of(result):
    return [(r.region_header, int(r.tag), r.max_similarity, r.most_similar_target,
             r.left_primer_penalty, r.right_primer_penalty) for r in result]


def run_process(root, tag):
    return regions_of(quorvex.process_seqs(str(root / "ref.fa"), str(root / "cmp"), 15, 2, 30,
                                           str(root / f"{tag}.txt"), str(root / f"{tag}.fa"), 1))


def run_check(root, cands):
    return results_of(quorvex.check_specificity(cands, str(root / "targets"), 80.0, 2, 2, [1.0, 3, 3, 3, 3, 3]))


def test_concurrent_calls_match_serial_calls(data, capfd):
    root, cands = data
    serial_regions = run_process(root, "serial")
    serial_results = run_check(root, cands)
    serial_report = (root / "serial.txt").read_bytes()
    assert serial_regions and serial_results

    calls = 8
    outcomes, errors = {}, []
    start = threading.Barrier(calls)

    def worker(i):
        try:
            start.wait()
            for round_ in range(3):
                if i % 2:
                    outcomes[(i, round_)] = ("check", run_check(root, cands))
                else:
                    outcomes[(i, round_)] = ("process", run_process(root, f"t{i}_{round_}"))
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=worker, args=(i,)) for i in range(calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert not errors
    assert len(outcomes) == calls * 3
    for (i, round_), (kind, got) in outcomes.items():
        assert got == (serial_results if kind == "check" else serial_regions), (i, round_, kind)
        if kind == "process":
            assert (root / f"t{i}_{round_}.txt").read_bytes() == serial_report
    capfd.readouterr()


def test_other_threads_run_during_a_long_call(data, capfd):
    root, cands = data
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.005)

    t = threading.Thread(target=ticker)
    t.start()
    try:
        began = time.monotonic()
        for _ in range(3):
            run_process(root, "long")
            run_check(root, cands * 4)
        ended = time.monotonic()
    finally:
        stop.set()
        t.join()
    during = [x for x in ticks if began <= x <= ended]
    # The ticker must have kept going throughout, not only between calls.
    assert len(during) >= 0.3 * (ended - began) / 0.005
    gaps = [b - a for a, b in zip(during, during[1:])]
    assert max(gaps) < 0.25 * (ended - began) + 0.05
    capfd.readouterr()


def counts():
    with open("/proc/self/statm") as f:
        rss_pages = int(f.read().split()[1])
    return len(os.listdir("/proc/self/task")), len(os.listdir("/proc/self/fd")), rss_pages * os.sysconf("SC_PAGE_SIZE")


def test_tight_loop_of_small_calls_does_not_grow(tmp_path, capfd):
    write_fasta(tmp_path / "ref.fa", [("c", "ACGTTGCAAGGCTTACGATCGGATCCATGCA")])
    (tmp_path / "cmp").mkdir()
    write_fasta(tmp_path / "cmp" / "o.fa", [("o", "ACGTTGCAAG")])
    (tmp_path / "t").mkdir()
    write_fasta(tmp_path / "t" / "g.fa", [("g", "TTTTACGTTGCAAGGCTTACGTTTT")])
    cand = [quorvex.PrimerCandidate("c", "ACGTTGCAAGGCTTAC", 0, 16, "ACGTT", "CTTAC", 0, 15)]

    def small_calls(n):
        for _ in range(n):
            quorvex.process_seqs(str(tmp_path / "ref.fa"), str(tmp_path / "cmp"), 7, 2, 0,
                                 str(tmp_path / "o.txt"), str(tmp_path / "o.fa"), 1)
            quorvex.check_specificity(cand, str(tmp_path / "t"), 80.0, 1, 2, [1.0] * 6)
        capfd.readouterr()

    small_calls(300)  # pool, per-thread aligners and allocator pools settle
    threads0, fds0, _ = counts()
    small_calls(800)
    threads1, fds1, rss1 = counts()
    small_calls(800)
    threads2, fds2, rss2 = counts()
    assert threads0 == threads1 == threads2
    assert fds0 == fds1 == fds2
    # Memory is compared between two later equal stretches, so that a
    # sanitizer's quarantine filling up in the first does not count; a leak of
    # a kilobyte a call would still show as more than a megabyte.
    assert rss2 - rss1 < 1024 * 1024, (rss1, rss2)

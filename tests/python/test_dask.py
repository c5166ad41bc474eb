"""process_seqs and check_specificity on a real two-process LocalCluster:
files, results and warnings equal the single-machine call's, a worker killed
mid-run changes nothing, and the reduce keeps the merge rules across shards."""

import os
import random
import subprocess
import sys
import time
from pathlib import Path

import pytest

distributed = pytest.importorskip("dask.distributed")

import quorvex  # noqa: E402
import quorvex_dask  # noqa: E402
import quorvex_stages as stages  # noqa: E402
from conftest import local_cluster, write_fasta  # noqa: E402

NONE = 2**64 - 1
NO_PENALTY = 1.7976931348623157e308


@pytest.fixture(scope="module")
def client():
    with local_cluster() as cluster, distributed.Client(cluster) as c:
        yield c


def _random(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def _mutated(rng, seq, every):
    out = list(seq)
    for i in range(every // 2, len(out), every):
        out[i] = "ACGT"[("ACGT".index(out[i]) + 1) % 4]
    return "".join(out)


@pytest.fixture(scope="module")
def genomes(tmp_path_factory):
    """A two-contig reference; eight comparison files holding pieces of it
    (one piece in two files, so shards tie) and one unreadable file."""
    root = tmp_path_factory.mktemp("genomes")
    rng = random.Random(10)
    ref = [("contig_1", _random(rng, 6000)), ("contig_2", _random(rng, 3000).lower())]
    write_fasta(root / "ref.fasta", ref, 70)
    folder = root / "comparison"
    folder.mkdir()
    shared_piece = ref[0][1][1000:1400]
    for i in range(8):
        a = rng.randrange(0, 5200)
        body = _mutated(rng, ref[0][1][a:a + 700], 40 + i) + _random(rng, 200)
        if i in (2, 5):
            body += shared_piece
        write_fasta(folder / f"g{i}.fa", [(f"g{i}_a", body), (f"g{i}_b", _random(rng, 300))], 60)
    (folder / "broken.fna").write_bytes(b">bad\nACGT\n\xff\xfe\n")
    return root


def _contig_rows(contigs):
    return [(c.header, c.sequence_length, [(r.start, r.end, r.subsequence) for r in c.regions]) for c in contigs]


def _result_rows(results):
    return [(r.region_header, r.region_start, r.region_end, str(r.tag), r.max_similarity, r.most_similar_target,
             r.left_primer_penalty, r.right_primer_penalty) for r in results]


def _both_regions(client, reference, folder, out, capfd, **shards):
    single = quorvex.process_seqs(str(reference), str(folder), 15, 1, 40, str(out / "one.txt"),
                                  str(out / "one.fasta"), 1)
    single_console = capfd.readouterr()
    spread = quorvex_dask.process_seqs(str(reference), str(folder), 15, 1, 40, str(out / "two.txt"),
                                       str(out / "two.fasta"), 1, client=client, **shards)
    spread_console = capfd.readouterr()
    return single, single_console, spread, spread_console


@pytest.mark.parametrize("files_per_task", [1, 3, None])
def test_regions_equal_single_machine(client, genomes, tmp_path, capfd, files_per_task):
    single, one, spread, two = _both_regions(client, genomes / "ref.fasta", genomes / "comparison", tmp_path,
                                             capfd, files_per_task=files_per_task)
    assert _contig_rows(spread) == _contig_rows(single)
    assert sum(len(c.regions) for c in single) >= 3
    assert all(isinstance(c, quorvex.ContigRegions) for c in spread)
    assert (tmp_path / "two.txt").read_bytes() == (tmp_path / "one.txt").read_bytes()
    assert (tmp_path / "two.fasta").read_bytes() == (tmp_path / "one.fasta").read_bytes()
    warning = 'WARNING: Error processing "{}/broken.fna": stream did not contain valid UTF-8'.format(
        genomes / "comparison")
    assert warning in one.err and warning in two.err
    # Every stage line but the thread count and the output paths is the same.
    same = [line for line in one.out.splitlines() if "thread(s)" not in line and "-->" not in line]
    assert same == [line for line in two.out.splitlines() if "thread(s)" not in line and "-->" not in line]
    assert "exclusive k-mers remaining" in two.out


def test_a_piped_reference_is_read_once_for_both_passes(client, genomes, tmp_path, capfd):
    """The reference pass and the contig scan run here; a pipe is read once,
    as the single-machine call reads it."""
    _, _, spread, _ = _both_regions(client, genomes / "ref.fasta", genomes / "comparison", tmp_path, capfd)
    read_end, write_end = os.pipe()
    try:
        # Small enough for the pipe's buffer: no writer thread is needed.
        os.write(write_end, (genomes / "ref.fasta").read_bytes())
        os.close(write_end)
        piped = quorvex_dask.process_seqs(f"/proc/self/fd/{read_end}", str(genomes / "comparison"), 15, 1, 40,
                                          str(tmp_path / "piped.txt"), str(tmp_path / "piped.fasta"), 1,
                                          client=client)
    finally:
        os.close(read_end)
    assert _contig_rows(piped) == _contig_rows(spread)
    assert (tmp_path / "piped.txt").read_bytes() == (tmp_path / "two.txt").read_bytes()
    assert (tmp_path / "piped.fasta").read_bytes() == (tmp_path / "two.fasta").read_bytes()


def _candidates(genomes):
    """Candidates whose best target ties across shards: the shared piece lies
    whole in two files, other pieces diverged in several."""
    ref = (genomes / "ref.fasta").read_text().split(">")[1].split("\n", 1)[1].replace("\n", "")
    out = []
    for start in (1000, 1050, 300, 2500, 4000):
        seq = ref[start:start + 300] if start != 1050 else ref[1050:1350]
        out.append(quorvex.PrimerCandidate(f"cand_{start}", seq, start, start + len(seq), seq[:20],
                                           seq[-20:], 0, len(seq) - 1))
    return out


@pytest.mark.parametrize("files_per_task", [1, 2, 5])
def test_check_equal_single_machine(client, genomes, tmp_path, capfd, files_per_task):
    folder = tmp_path / "targets"
    folder.mkdir()
    for f in (genomes / "comparison").glob("g*.fa"):
        (folder / f.name).symlink_to(f)
    candidates = _candidates(genomes)
    single = quorvex.check_specificity(candidates, str(folder), 70.0, 3, 1, [])
    one = capfd.readouterr().out
    spread = quorvex_dask.check_specificity(candidates, str(folder), 70.0, 3, 1, [], client=client,
                                            files_per_task=files_per_task)
    two = capfd.readouterr().out
    assert _result_rows(spread) == _result_rows(single)
    tied = [r for r in single if r.max_similarity == 100.0]
    assert tied and all(r.most_similar_target in ("g2_a", "g5_a") for r in tied)
    assert sorted(one.splitlines()) == sorted(two.splitlines())


def test_check_unreadable_target_fails_like_single_machine(client, genomes):
    candidates = _candidates(genomes)
    with pytest.raises(OSError) as single:
        quorvex.check_specificity(candidates, str(genomes / "comparison"), 70.0, 3, 1, [])
    with pytest.raises(OSError) as spread:
        quorvex_dask.check_specificity(candidates, str(genomes / "comparison"), 70.0, 3, 1, [], client=client,
                                       files_per_task=2)
    assert str(spread.value) == str(single.value) == "stream did not contain valid UTF-8"


class _KillOnce(distributed.WorkerPlugin):
    """Ends its worker process the first time one of our tasks starts on it."""

    def __init__(self, marker, prefix):
        self.marker = marker
        self.prefix = prefix

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).startswith(self.prefix):
            try:
                fd = os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
            except FileExistsError:
                return
            os.close(fd)
            os._exit(1)


def test_worker_killed_mid_run_changes_nothing(client, genomes, tmp_path, capfd):
    import cloudpickle

    cloudpickle.register_pickle_by_value(sys.modules[__name__])
    single_regions = quorvex.process_seqs(str(genomes / "ref.fasta"), str(genomes / "comparison"), 15, 1, 40,
                                          str(tmp_path / "one.txt"), str(tmp_path / "one.fasta"), 1)
    marker = tmp_path / "killed-hits"
    client.register_plugin(_KillOnce(str(marker), "hits_task"), name="kill-hits")
    spread = quorvex_dask.process_seqs(str(genomes / "ref.fasta"), str(genomes / "comparison"), 15, 1, 40,
                                       str(tmp_path / "two.txt"), str(tmp_path / "two.fasta"), 1, client=client,
                                       files_per_task=2)
    assert marker.exists()
    assert _contig_rows(spread) == _contig_rows(single_regions)
    assert (tmp_path / "two.fasta").read_bytes() == (tmp_path / "one.fasta").read_bytes()

    folder = tmp_path / "targets"
    folder.mkdir()
    for f in (genomes / "comparison").glob("g*.fa"):
        (folder / f.name).symlink_to(f)
    candidates = _candidates(genomes)
    single = quorvex.check_specificity(candidates, str(folder), 70.0, 3, 1, [])
    marker = tmp_path / "killed-group"
    client.register_plugin(_KillOnce(str(marker), "group_task"), name="kill-group")
    spread_results = quorvex_dask.check_specificity(candidates, str(folder), 70.0, 3, 1, [], client=client,
                                                    files_per_task=2)
    assert marker.exists()
    assert _result_rows(spread_results) == _result_rows(single)
    client.unregister_worker_plugin("kill-hits")
    client.unregister_worker_plugin("kill-group")
    client.wait_for_workers(2, timeout=60)


def _partial(distance=NONE, target=NONE, header="", amplified=False, left=NO_PENALTY, right=NO_PENALTY):
    return (distance, target, header, amplified, left, right)


@pytest.mark.parametrize("earlier, later, merged", [
    # Equal distances: the earlier target stays.
    (_partial(3, 1, "a"), _partial(3, 0, "b"), _partial(3, 1, "a")),
    # A strictly smaller one later wins, numbered after the earlier group's 4 targets.
    (_partial(3, 1, "a"), _partial(2, 0, "b"), _partial(2, 4, "b")),
    # Nothing found earlier.
    (_partial(), _partial(5, 2, "b", True, 1.0, 2.0), _partial(5, 6, "b", True, 1.0, 2.0)),
    (_partial(5, 2, "a"), _partial(), _partial(5, 2, "a")),
    # Amplification at any target.
    (_partial(1, 0, "a", True), _partial(0, 0, "b", False), _partial(0, 4, "b", True)),
    # Penalty pairs: equal sums keep the earlier pair, a smaller sum replaces it.
    (_partial(1, 0, "a", False, 2.0, 1.0), _partial(1, 0, "b", False, 0.5, 2.5),
     _partial(1, 0, "a", False, 2.0, 1.0)),
    (_partial(1, 0, "a", False, 2.0, 1.0), _partial(1, 0, "b", False, 0.5, 2.0),
     _partial(1, 0, "a", False, 0.5, 2.0)),
])
def test_merge_rules_across_groups(earlier, later, merged):
    assert stages.merge_partials((4, [earlier]), (3, [later])) == (7, [merged])


def test_reduce_in_target_order_across_groups():
    # Three groups tie on distance: the first group's target is kept, whatever
    # the groups' sizes; the penalty pair comes from the smallest sum.
    groups = [(2, [_partial(4, 1, "x", False, 3.0, 3.0)]),
              (5, [_partial(4, 0, "y", True, 1.0, 2.0)]),
              (1, [_partial(4, 0, "z", False, 1.5, 1.5)])]
    assert quorvex_dask.merge_group_partials(groups) == (8, [_partial(4, 1, "x", True, 1.0, 2.0)])
    # A later group with a strictly smaller distance: its global index.
    groups[2] = (1, [_partial(3, 0, "z", False, 9.0, 9.0)])
    assert quorvex_dask.merge_group_partials(groups) == (8, [_partial(3, 7, "z", True, 1.0, 2.0)])
    with pytest.raises(BaseException, match="cannot be merged"):
        stages.merge_partials((1, [_partial()]), (1, []))


def test_bad_scheduler_address_is_one_clear_error(genomes, tmp_path):
    started = time.monotonic()
    with pytest.raises(quorvex_dask.SchedulerUnreachable, match="cannot reach a Dask scheduler at 'tcp://127.0.0.1:9'"):
        quorvex_dask.connect("tcp://127.0.0.1:9", timeout=2)
    assert time.monotonic() - started < 30


def test_ragout_genomes_equal_single_machine(client, tmp_path, capfd):
    bench = Path(__file__).resolve().parents[2] / "bench"
    sys.path.insert(0, str(bench))
    from genomes import species_genomes

    # Fetched once into bench/.cache with apt-get download (Debian's package lists).
    try:
        genomes = species_genomes("S.Aureus")
    except (OSError, subprocess.CalledProcessError) as e:
        pytest.skip(f"Debian's ragout-examples could not be fetched: {e}")
    folder = tmp_path / "comparison"
    folder.mkdir()
    for g in genomes[1:]:
        (folder / g.name).symlink_to(g)
    (folder / "unreadable.fasta").mkdir()
    single, one, spread, two = _both_regions(client, genomes[0], folder, tmp_path, capfd, files_per_task=2)
    assert _contig_rows(spread) == _contig_rows(single)
    assert (tmp_path / "two.txt").read_bytes() == (tmp_path / "one.txt").read_bytes()
    assert (tmp_path / "two.fasta").read_bytes() == (tmp_path / "one.fasta").read_bytes()
    assert "unreadable.fasta" in one.err and "unreadable.fasta" in two.err

    regions = [r for c in single for r in c.regions if len(r.subsequence) >= 150][:40]
    candidates = [quorvex.PrimerCandidate(f"r{i}", r.subsequence[:150], r.start, r.start + 150,
                                          r.subsequence[:20], r.subsequence[130:150], 0, 149)
                  for i, r in enumerate(regions)]
    (folder / "unreadable.fasta").rmdir()
    single_check = quorvex.check_specificity(candidates, str(folder), 80.0, 3, 1, [])
    spread_check = quorvex_dask.check_specificity(candidates, str(folder), 80.0, 3, 1, [], client=client,
                                                  files_per_task=1)
    assert _result_rows(spread_check) == _result_rows(single_check)


def test_stage_stubs_match_the_module(tmp_path):
    pytest.importorskip("mypy")
    import shutil
    import subprocess

    stubs = Path(__file__).resolve().parents[2] / "src" / "stubs"
    shutil.copy(stubs / "quorvex_stages-stubs" / "__init__.pyi", tmp_path / "quorvex_stages.pyi")
    env = dict(os.environ, MYPYPATH=str(tmp_path), MYPY_CACHE_DIR=str(tmp_path / ".cache"))
    done = subprocess.run([sys.executable, "-m", "mypy.stubtest", "quorvex_stages"], capture_output=True, text=True,
                          env=env, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr

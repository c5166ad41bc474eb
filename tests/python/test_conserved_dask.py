"""The conserved search and the group check on a real two-process
LocalCluster give what one machine gives: the same lists, the same report and
region FASTA bytes, the same errors."""

import errno
import shutil

import pytest

distributed = pytest.importorskip("dask.distributed")

import quorvex  # noqa: E402
import quorvex_conserved  # noqa: E402
from conftest import local_cluster, run_cli  # noqa: E402
from conserved_family import K, MIN_LENGTH, make_family, model_regions  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with local_cluster() as cluster, distributed.Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def family(tmp_path_factory):
    root = tmp_path_factory.mktemp("family")
    ref, neighbours, group, stretches = make_family(root)
    # An unreadable neighbour, skipped with its WARNING line by both runs.
    (root / "neighbours" / "broken.fa").write_bytes(b">bad\nACGT\n\xff\xfe\n")
    return ref, neighbours, group, stretches


def _run(family, out, fraction, strands, client, files_per_task=None):
    ref, neighbours, group, _ = family
    out.mkdir()
    rows, skipped = quorvex_conserved.find_conserved_regions(
        ref, neighbours, group, K, 1, MIN_LENGTH, (str(out / "r.txt"), str(out / "r.fa")), 1, fraction, strands,
        "skip", client=client, files_per_task=files_per_task)
    return rows, skipped, (out / "r.txt").read_bytes(), (out / "r.fa").read_bytes()


@pytest.mark.parametrize("fraction, strands, per_task", [(1.0, "forward", None), (0.75, "both", 1), (0.5, "forward", 2)])
def test_cluster_equals_one_machine(family, client, tmp_path, capfd, fraction, strands, per_task):
    single = _run(family, tmp_path / "single", fraction, strands, None)
    one_machine = capfd.readouterr()
    spread = _run(family, tmp_path / "spread", fraction, strands, client, per_task)
    cluster = capfd.readouterr()
    assert spread == single
    ref, neighbours, group, _ = family
    assert single[0] == model_regions(ref, neighbours, group, fraction, strands == "both")
    assert [path.rsplit("/", 1)[1] for path, _, _ in single[1]] == ["broken.fa"]
    # The same lines, the thread counts aside.
    for out in (one_machine, cluster):
        assert "WARNING" in out.err and "Group pass done" in out.out


def test_unreadable_group_file_fails_alike(family, client, tmp_path):
    ref, neighbours, group, _ = family
    bad = tmp_path / "bad"
    shutil.copytree(group, bad)
    (bad / "g1.fa").mkdir()
    errors = []
    for run_on in (None, client):
        with pytest.raises(OSError) as caught:
            quorvex_conserved.conserved_regions(ref, neighbours, str(bad), K, 1, MIN_LENGTH, str(tmp_path / "r.txt"),
                                                str(tmp_path / "r.fa"), client=run_on)
        errors.append((str(caught.value), caught.value.errno, caught.value.__notes__))
    assert errors[0] == errors[1] == ("Is a directory (os error 21)", errno.EISDIR, [f"while reading {bad / 'g1.fa'}"])
    assert not (tmp_path / "r.txt").exists()


def test_group_amplification_alike(family, client):
    ref, neighbours, group, stretches = family
    seq = stretches["all"]
    right = seq[280:300].translate(str.maketrans("ACGT", "TGCA"))[::-1]
    candidates = [quorvex.PrimerCandidate("all", seq[50:300], 50, 300, seq[50:70], right, 0, 249),
                  quorvex.PrimerCandidate("but_one", stretches["but_one"][:200], 0, 200, stretches["but_one"][:20],
                                          stretches["but_one"][180:200].translate(str.maketrans("ACGT", "TGCA"))[::-1],
                                          0, 199)]
    single = quorvex_conserved.group_amplification(candidates, group, 80.0, 3, 1, [])
    assert single == (4, [4, 3])
    assert quorvex_conserved.group_amplification(candidates, group, 80.0, 3, 1, [], client=client) == single


def test_command_with_scheduler(family, client, tmp_path):
    ref, neighbours, group, _ = family
    runs = []
    for extra in ((), ("--scheduler", client.scheduler.address)):
        out = tmp_path / str(len(runs))
        out.mkdir()
        proc = run_cli("regions", ref, neighbours, "--conserved-in", group, "--min-conserved", "0.75",
                       "--both-strands", "--skip-unreadable", "--tsv", "r.tsv", *extra, cwd=out)
        assert proc.returncode == 0, proc.stderr
        runs.append([(out / name).read_bytes() for name in ("r.tsv", "ref.regions.txt", "ref.regions.fasta")])
    assert runs[0] == runs[1]

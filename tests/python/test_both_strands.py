"""A neighbour's reverse strand removes k-mers where the search asks for both
strands (`design` by default, `regions --both-strands`), on one machine and on
a cluster alike; the forward-only search (`design --forward-only`, `regions`,
quorvex.process_seqs) stays as it was."""

import csv
import random
import re

import distributed
import pytest

import quorvex
import quorvex_stages as stages
from conftest import local_cluster, run_cli, write_fasta
from quorvex_glue import RegionSettings

K = 21


def revcomp(seq):
    return seq.translate(str.maketrans("ACGT", "TGCA"))[::-1]


@pytest.fixture(scope="module")
def planted(tmp_path_factory):
    """A reference with three islands; the neighbour holds the backbone, the
    first island reverse-complemented, and one 21-mer of the second island
    reverse-complemented on its own."""
    root = tmp_path_factory.mktemp("strands")
    rng = random.Random(28)
    dna = lambda n: "".join(rng.choices("ACGT", k=n))
    backbone = dna(9000)
    islands = [dna(600), dna(700), dna(650)]
    ref = (backbone[:2000] + islands[0] + backbone[2000:5000] + islands[1] + backbone[5000:7500] + islands[2]
           + backbone[7500:])
    lone = islands[1][300:300 + K]
    write_fasta(root / "ref.fa", [("chr", ref)], 80)
    (root / "others").mkdir()
    write_fasta(root / "others" / "n1.fa", [("n1", backbone), ("n1_flipped", revcomp(islands[0])),
                                            ("n1_lone", revcomp(lone))], 70)
    return root, ref, islands


def exclusive_kmers(stdout):
    return int(re.findall(r"(\d+) exclusive k-mers remaining", stdout)[-1])


def region_rows(path):
    with open(path, newline="") as f:
        return [(int(r["start"]), int(r["end"])) for r in csv.DictReader(f, dialect="excel-tab")]


def test_regions_both_strands_removes_the_reverse_strand(planted, tmp_path):
    root, ref, islands = planted
    runs = {}
    for name, extra in (("forward", []), ("both", ["--both-strands"])):
        proc = run_cli("regions", root / "ref.fa", root / "others", "-t", 2, "--tsv", f"{name}.tsv",
                       "--report", f"{name}.txt", "--fasta", f"{name}.fa", *extra, cwd=tmp_path)
        assert proc.returncode == 0, proc.stderr
        runs[name] = (exclusive_kmers(proc.stdout), region_rows(tmp_path / f"{name}.tsv"))
    starts = [ref.index(island) for island in islands]
    flipped = (starts[0], starts[0] + len(islands[0]))
    # Forward: the flipped island is exclusive; both strands: it is gone, and
    # so is the lone k-mer inside the second island (which stays one region:
    # the k-mers around it overlap).
    assert any(s <= flipped[0] and flipped[1] <= e for s, e in runs["forward"][1])
    assert not any(s < flipped[1] and flipped[0] < e for s, e in runs["both"][1])
    # Exactly the island's own k-mers and the lone one (the k-mers across the
    # island's ends are in no genome, yet too few to make a region).
    assert runs["forward"][0] - runs["both"][0] == len(islands[0]) - K + 1 + 1
    assert [r for r in runs["forward"][1] if r[0] >= flipped[1]] == runs["both"][1]
    # process_seqs keeps matching the forward strand only.
    contigs = quorvex.process_seqs(str(root / "ref.fa"), str(root / "others"), K, 1, 100,
                                   str(tmp_path / "p.txt"), str(tmp_path / "p.fa"), 1)
    assert [(r.start, r.end) for r in contigs[0].regions] == runs["forward"][1]
    assert (tmp_path / "p.fa").read_bytes() == (tmp_path / "forward.fa").read_bytes()


def test_a_cluster_run_equals_one_machine_on_both_strands(planted, tmp_path):
    from quorvex_dask.regions import find_regions_with

    root, _, _ = planted
    settings = RegionSettings.of(K, 1, 100, 1, "both")
    single = stages.find_regions(str(root / "ref.fa"), str(root / "others"), settings,
                                 (str(tmp_path / "a.txt"), str(tmp_path / "a.fa")), "stop")
    with local_cluster() as cluster, distributed.Client(cluster) as client:
        spread = find_regions_with(str(root / "ref.fa"), str(root / "others"), settings,
                                   (str(tmp_path / "b.txt"), str(tmp_path / "b.fa")), "stop", client=client)
    assert spread == single
    assert (tmp_path / "b.fa").read_bytes() == (tmp_path / "a.fa").read_bytes()
    forward = stages.find_regions(str(root / "ref.fa"), str(root / "others"), RegionSettings.of(K, 1, 100, 1),
                                  (str(tmp_path / "c.txt"), str(tmp_path / "c.fa")), "stop")
    assert len(forward[0][0][2]) == len(single[0][0][2]) + 1


def test_design_uses_both_strands_unless_forward_only(planted, tmp_path):
    pytest.importorskip("primer3")
    pytest.importorskip("matplotlib")
    root, ref, islands = planted
    flipped = ref.index(islands[0])
    tables = {}
    for name, extra in (("default", []), ("forward", ["--forward-only"])):
        proc = run_cli("design", root / "ref.fa", root / "others", "-t", 2, "-o", name, *extra, cwd=tmp_path)
        assert proc.returncode == 0, proc.stderr
        with open(tmp_path / name / "candidates.tsv", newline="") as f:
            tables[name] = list(csv.DictReader(f, dialect="excel-tab"))
    on_flipped = lambda rows: [r for r in rows if int(r["exclusive_start"]) <= flipped < int(r["exclusive_end"])]
    # The forward-only search keeps the flipped island, whose pair the check
    # then finds amplified on the neighbour's minus strand; both strands
    # never design on it.
    assert [r["tag"] for r in on_flipped(tables["forward"])] == ["NonSpecific_Amplification"]
    assert on_flipped(tables["default"]) == []
    assert len(tables["default"]) == len(tables["forward"]) - 1

"""`--scheduler` on `quorvex regions` and `quorvex check`: the same files as a
local run, and one clear line for an address where no scheduler answers."""

import random

import pytest

pytest.importorskip("dask.distributed")

from conftest import local_cluster, run_cli, write_fasta  # noqa: E402


@pytest.fixture(scope="module")
def scheduler():
    with local_cluster() as cluster:
        yield cluster.scheduler_address


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    root = tmp_path_factory.mktemp("cli")
    rng = random.Random(3)
    ref = "".join(rng.choice("ACGT") for _ in range(5000))
    write_fasta(root / "ref.fasta", [("chr", ref)], 60)
    (root / "genomes").mkdir()
    for i in range(4):
        a = 1000 * i
        write_fasta(root / "genomes" / f"g{i}.fa", [(f"g{i}", ref[a:a + 600])], 60)
    return root


def test_regions_and_check_on_a_scheduler_match_a_local_run(scheduler, inputs, tmp_path):
    ref, genomes = inputs / "ref.fasta", inputs / "genomes"
    for name, extra in (("local", []), ("cluster", ["--scheduler", scheduler])):
        done = run_cli("regions", ref, genomes, "-k", "15", "--min-length", "50", "--threads", "1",
                       "--report", tmp_path / f"{name}.txt", "--fasta", tmp_path / f"{name}.fasta",
                       "--tsv", tmp_path / f"{name}.tsv", *extra, cwd=tmp_path)
        assert done.returncode == 0, done.stderr
    for suffix in ("txt", "fasta", "tsv"):
        assert (tmp_path / f"cluster.{suffix}").read_bytes() == (tmp_path / f"local.{suffix}").read_bytes()

    rows = (tmp_path / "local.tsv").read_text().splitlines()
    lines = ["header\tregion_sequence\tstart\tend\tleft_primer_seq\tright_primer_seq\tleft_primer_offset\t"
             "right_primer_offset"]
    for row in rows[1:]:
        header, _length, start, end, seq = row.split("\t")
        lines.append("\t".join([header, seq, start, end, seq[:20], seq[-20:], "0", str(len(seq) - 1)]))
    (tmp_path / "candidates.tsv").write_text("\n".join(lines) + "\n")
    for name, extra in (("local", []), ("cluster", ["--scheduler", scheduler])):
        done = run_cli("check", tmp_path / "candidates.tsv", genomes, "--threads", "1", "-o",
                       tmp_path / f"{name}.check.tsv", *extra, cwd=tmp_path)
        assert done.returncode == 0, done.stderr
    assert (tmp_path / "cluster.check.tsv").read_bytes() == (tmp_path / "local.check.tsv").read_bytes()


def test_unreachable_scheduler_is_one_line(inputs, tmp_path):
    done = run_cli("regions", inputs / "ref.fasta", inputs / "genomes", "--scheduler", "tcp://127.0.0.1:9",
                   cwd=tmp_path)
    assert done.returncode == 1
    errors = [line for line in done.stderr.splitlines() if line.startswith("quorvex")]
    assert len(errors) == 1 and "cannot reach a Dask scheduler at 'tcp://127.0.0.1:9'" in errors[0], done.stderr

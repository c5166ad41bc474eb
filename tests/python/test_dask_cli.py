"""`--scheduler` on `quorvex regions`, `check` and `design`: the same files as
a local run, and one clear line for an address where no scheduler answers."""

import json
import os
import random
import subprocess
import sys

import pytest

pytest.importorskip("dask.distributed")

from conftest import CLI_SOURCE, child_env, local_cluster, run_cli, write_fasta  # noqa: E402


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
    # A target group of two strains, each with a substitution every 400 bases.
    (root / "group").mkdir()
    for i in range(2):
        strain = "".join("A" if j % 400 == 100 * i + 50 and c != "A" else c for j, c in enumerate(ref))
        write_fasta(root / "group" / f"s{i}.fa", [(f"s{i}", strain)], 60)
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


def _run_with_piped_stdin(args, data, cwd):
    """The command with `data` on standard input, a pipe that reads once."""
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join((CLI_SOURCE, env["PYTHONPATH"]))
    return subprocess.run([sys.executable, "-m", "quorvex_cli", *map(str, args)], input=data, capture_output=True,
                          env=env, cwd=cwd, timeout=300)


@pytest.mark.parametrize("group", [False, True], ids=["plain", "conserved"])
def test_a_piped_reference_on_a_scheduler_matches_a_local_run(scheduler, inputs, tmp_path, group):
    data = (inputs / "ref.fasta").read_bytes()
    extra = ["--conserved-in", inputs / "group"] if group else []
    for name, where in (("local", []), ("cluster", ["--scheduler", scheduler])):
        done = _run_with_piped_stdin(
            ["regions", "/dev/stdin", inputs / "genomes", "-k", "15", "--min-length", "50", "--threads", "1",
             "--report", f"{name}.txt", "--fasta", f"{name}.fasta", "--bed", f"{name}.bed", *extra, *where],
            data, tmp_path)
        assert done.returncode == 0, done.stderr.decode()
        assert b"Scanning 1 contig(s)" in done.stdout
    for suffix in ("txt", "fasta", "bed"):
        assert (tmp_path / f"cluster.{suffix}").read_bytes() == (tmp_path / f"local.{suffix}").read_bytes()
    assert len((tmp_path / "local.bed").read_text().splitlines()) >= 2


def test_design_on_a_scheduler_matches_a_local_run(scheduler, inputs, tmp_path):
    pytest.importorskip("primer3")
    pytest.importorskip("matplotlib")
    for name, where in (("local", []), ("cluster", ["--scheduler", scheduler])):
        done = run_cli("design", inputs / "ref.fasta", inputs / "genomes", "-k", "15", "--threads", "1",
                       "--conserved-in", inputs / "group", "--min-conserved", "0.5", "-o", name, *where,
                       cwd=tmp_path)
        assert done.returncode == 0, done.stderr
    local, cluster = sorted(os.listdir(tmp_path / "local")), sorted(os.listdir(tmp_path / "cluster"))
    assert local == cluster and "candidates.tsv" in local and "chr.png" in local
    # The run record and the page that shows it hold the run's own options
    # and times; their inputs and counts are the same.
    for file in set(local) - {"run.json", "report.html"}:
        assert (tmp_path / "cluster" / file).read_bytes() == (tmp_path / "local" / file).read_bytes(), file
    records = [json.loads((tmp_path / name / "run.json").read_text()) for name in ("local", "cluster")]
    assert records[0]["inputs"] == records[1]["inputs"] and records[0]["counts"] == records[1]["counts"]
    assert (records[0]["options"]["scheduler"], records[1]["options"]["scheduler"]) == (None, scheduler)
    assert len((tmp_path / "local" / "candidates.tsv").read_text().splitlines()) >= 2

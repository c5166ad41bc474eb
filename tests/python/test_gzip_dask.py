"""gzip-compressed genomes on a Dask cluster: `--scheduler` runs write what a
local run on the same genomes uncompressed writes."""

import gzip
import shutil

import pytest

pytest.importorskip("dask.distributed")

from conftest import local_cluster  # noqa: E402
from test_gzip import all_files, candidate_table, regions, run_cli, worlds  # noqa: E402, F401


@pytest.fixture(scope="module")
def scheduler():
    with local_cluster() as cluster:
        yield cluster.scheduler_address


def test_regions_and_check_of_gzip_genomes_on_a_scheduler(scheduler, worlds, tmp_path):
    plain, packed = worlds
    assert regions(plain, tmp_path / "local").returncode == 0
    cluster = regions(packed, tmp_path / "cluster", "--scheduler", scheduler)
    assert cluster.returncode == 0, cluster.stderr
    assert all_files(tmp_path / "cluster") == all_files(tmp_path / "local")

    candidates = candidate_table((tmp_path / "local" / "regions.tsv").read_bytes(), tmp_path / "c.tsv")
    for name, world, extra in (("local", plain, []), ("cluster", packed, ["--scheduler", scheduler])):
        done = run_cli("check", candidates, world / "genomes", "--threads", "1", "-o", tmp_path / f"{name}.tsv",
                       *extra)
        assert done.returncode == 0, done.stderr
    assert (tmp_path / "cluster.tsv").read_bytes() == (tmp_path / "local.tsv").read_bytes()


def test_a_truncated_genome_on_a_scheduler_stops_or_is_skipped(scheduler, worlds, tmp_path):
    _plain, packed = worlds
    world = tmp_path / "world"
    shutil.copytree(packed, world)
    data = gzip.compress(b">late\n" + b"ACGT" * 5000 + b"\n")
    (world / "genomes" / "cut.fa.gz").write_bytes(data[: len(data) // 2])
    stopped = regions(world, tmp_path / "stopped", "--scheduler", scheduler)
    assert stopped.returncode == 1
    assert stopped.stderr.splitlines()[-1] == (
        f"quorvex: error: region search failed: cannot read genome '{world}/genomes/cut.fa.gz': "
        "truncated gzip stream: the file ends inside a compressed member")
    skipped = regions(world, tmp_path / "skipped", "--scheduler", scheduler, "--skip-unreadable")
    assert skipped.returncode == 0, skipped.stderr
    assert "cut.fa.gz\": truncated gzip stream" in skipped.stdout + skipped.stderr
    assert regions(world, tmp_path / "local", "--skip-unreadable").returncode == 0
    assert all_files(tmp_path / "skipped") == all_files(tmp_path / "local")

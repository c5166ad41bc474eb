"""gzip-compressed genomes: the command reads them wherever it reads a genome
and writes what it writes for the same genomes uncompressed; a truncated or
corrupt one is an unreadable file; quorvex.process_seqs and
quorvex.check_specificity still read every file as text."""

import gzip
import os
import random
import shutil
import subprocess
import sys

import pytest

import quorvex
from conftest import CLI_SOURCE, child_env, run_cli, write_fasta

INVALID_UTF8 = "stream did not contain valid UTF-8"
TRUNCATED = "truncated gzip stream: the file ends inside a compressed member"


def dna(rng, n):
    return "".join(rng.choices("ACGT", k=n))


def members(data, cuts):
    """`data` as one gzip member per piece between the cuts."""
    bounds = [0, *cuts, len(data)]
    return b"".join(gzip.compress(data[a:b], compresslevel=1 + i % 9) for i, (a, b) in enumerate(zip(bounds, bounds[1:])))


# What a run writes about itself (its inputs' paths and digests, its times)
# differs from run to run by design.
RUN_FILES = ("run.json", "report.html")


def all_files(folder):
    """Every file under `folder` by its relative path, with its bytes; the
    run record and report page aside."""
    found = {}
    for dirpath, _dirs, names in os.walk(folder):
        for name in names:
            if name.endswith(RUN_FILES):
                continue
            path = os.path.join(dirpath, name)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


@pytest.fixture(scope="module")
def worlds(tmp_path_factory):
    """The same genomes twice: plain/ as text, packed/ gzip-compressed (one
    genome in several members cut inside lines and headers, one left as text
    beside the others). A reference of two contigs with islands that no other
    genome has; one genome holds a diverged copy of an island."""
    root = tmp_path_factory.mktemp("gzip")
    rng = random.Random(5)
    a, b = dna(rng, 6000), dna(rng, 4000)
    islands = [dna(rng, 400), dna(rng, 350), dna(rng, 500)]
    contig_1 = a[:1500] + islands[0] + a[1500:4000] + islands[1] + a[4000:]
    contig_2 = b[:900] + islands[2] + b[900:]
    diverged = list(islands[1])
    for i in range(5, len(diverged), 17):
        diverged[i] = "A" if diverged[i] != "A" else "C"
    genomes = {
        "g1.fa": [("g1 chromosome", a[:3000]), ("g1 plasmid", b[:2000])],
        "g2.fna": [("g2", a[2500:] + b[1500:])],
        "g3.fasta": [("g3 copy", "".join(diverged)), ("g3 rest", b[2500:] + a[:800])],
        "g4.fas": [("g4", a[100:2000].lower())],
    }
    plain, packed = root / "plain", root / "packed"
    for world in (plain, packed):
        (world / "genomes").mkdir(parents=True)
        write_fasta(world / "ref.fa", [("chr1 first", contig_1), ("chr2", contig_2)], 70)
    for name, records in genomes.items():
        write_fasta(plain / "genomes" / name, records, 61)
    (packed / "ref.fa.gz").write_bytes(gzip.compress((plain / "ref.fa").read_bytes()))
    (packed / "ref.fa").unlink()
    for name in ("g1.fa", "g3.fasta"):
        (packed / "genomes" / f"{name}.gz").write_bytes(gzip.compress((plain / "genomes" / name).read_bytes()))
    data = (plain / "genomes" / "g2.fna").read_bytes()
    (packed / "genomes" / "g2.fna.gz").write_bytes(members(data, [3, 4, 100, 4096, 4097, len(data) - 2]))
    shutil.copy(plain / "genomes" / "g4.fas", packed / "genomes" / "g4.fas")
    return plain, packed


def regions(world, out, *extra):
    """`quorvex regions` with every table, run from `out`, default names."""
    out.mkdir()
    ref = world / ("ref.fa" if (world / "ref.fa").exists() else "ref.fa.gz")
    return run_cli("regions", ref, world / "genomes", "-k", "15", "--min-length", "60", "--threads", "2",
                   "--tsv", "regions.tsv", "--json", "regions.json", "--bed", "regions.bed", *extra, cwd=out)


def test_regions_from_gzip_genomes_write_the_same_files(worlds, tmp_path):
    plain, packed = worlds
    done = {}
    for name, world in (("plain", plain), ("packed", packed)):
        proc = regions(world, tmp_path / name)
        assert proc.returncode == 0, proc.stderr
        done[name] = all_files(tmp_path / name)
    # ref.fa.gz names its outputs as ref.fa does.
    assert sorted(done["packed"]) == ["ref.regions.fasta", "ref.regions.txt", "regions.bed", "regions.json",
                                      "regions.tsv"]
    assert done["packed"] == done["plain"]
    assert done["plain"]["ref.regions.fasta"].count(b">") >= 3
    assert (tmp_path / "packed" / "ref.regions.run.json").exists()


def candidate_table(regions_tsv, path):
    lines = ["header\tregion_sequence\tstart\tend\tleft_primer_seq\tright_primer_seq\tleft_primer_offset\t"
             "right_primer_offset"]
    for row in regions_tsv.decode().splitlines()[1:]:
        header, _length, start, end, seq = row.split("\t")
        lines.append("\t".join([header, seq, start, end, seq[:20], seq[-20:], "0", str(len(seq) - 1)]))
    path.write_text("\n".join(lines) + "\n")
    return path


def test_check_of_gzip_targets_writes_the_same_table(worlds, tmp_path):
    plain, packed = worlds
    assert regions(plain, tmp_path / "r").returncode == 0
    candidates = candidate_table((tmp_path / "r" / "regions.tsv").read_bytes(), tmp_path / "c.tsv")
    out = {}
    for name, world in (("plain", plain), ("packed", packed)):
        proc = run_cli("check", candidates, world / "genomes", "--threads", "2", "-o", tmp_path / f"{name}.tsv")
        assert proc.returncode == 0, proc.stderr
        out[name] = (tmp_path / f"{name}.tsv").read_bytes()
    assert out["packed"] == out["plain"]
    # The diverged island is similar in g3 and nowhere else.
    assert b"g3 copy" in out["plain"]


def test_design_from_gzip_genomes_writes_the_same_files(worlds, tmp_path):
    pytest.importorskip("primer3")
    pytest.importorskip("matplotlib")
    plain, packed = worlds
    done = {}
    for name, world, ref in (("plain", plain, "ref.fa"), ("packed", packed, "ref.fa.gz")):
        proc = run_cli("design", world / ref, world / "genomes", "-k", "15", "--min-length", "60",
                       "--threads", "2", "--product-size", "100-250", "-o", tmp_path / name, cwd=tmp_path)
        assert proc.returncode == 0, proc.stderr
        done[name] = all_files(tmp_path / name)
    assert "candidates.tsv" in done["plain"]
    assert done["packed"] == done["plain"]


def bad_copies(packed, tmp_path, bad):
    """A copy of the packed world whose genomes also hold files `bad`."""
    world = tmp_path / "world"
    shutil.copytree(packed, world)
    for name, data in bad.items():
        (world / "genomes" / name).write_bytes(data)
    return world


def test_a_truncated_or_corrupt_genome_is_an_unreadable_file(worlds, tmp_path):
    plain, packed = worlds
    whole = gzip.compress(b">late\n" + b"ACGT" * 5000 + b"\n")
    corrupt = bytearray(whole)
    corrupt[-8] ^= 0xFF  # the CRC-32
    world = bad_copies(packed, tmp_path, {"cut.fa.gz": whole[: len(whole) // 2], "crc.fna.gz": bytes(corrupt)})

    stopped = regions(world, tmp_path / "stopped")
    assert stopped.returncode == 1
    assert stopped.stderr.splitlines()[-1] in (
        f"quorvex: error: region search failed: cannot read genome '{world}/genomes/cut.fa.gz': {TRUNCATED}",
        f"quorvex: error: region search failed: cannot read genome '{world}/genomes/crc.fna.gz': "
        "corrupt gzip stream: CRC-32 or length mismatch",
    )
    assert sorted(os.listdir(tmp_path / "stopped")) == []

    skipped = regions(world, tmp_path / "skipped", "--skip-unreadable")
    assert skipped.returncode == 0, skipped.stderr
    warned = skipped.stdout + skipped.stderr
    assert f'cut.fa.gz": {TRUNCATED}' in warned
    assert 'crc.fna.gz": corrupt gzip stream: CRC-32 or length mismatch' in warned
    assert skipped.stderr.splitlines()[-1].startswith("quorvex: warning: 2 of 6 comparison genome(s) could not be read")
    # Without the two files the regions are those of the genomes that were read.
    assert regions(plain, tmp_path / "plain").returncode == 0
    assert all_files(tmp_path / "skipped") == all_files(tmp_path / "plain")

    check = run_cli("check", candidate_table((tmp_path / "plain" / "regions.tsv").read_bytes(), tmp_path / "c.tsv"),
                    world / "genomes", "--threads", "1", "-o", tmp_path / "check.tsv")
    assert check.returncode == 1
    assert check.stderr.splitlines()[-1].startswith("quorvex: error: specificity check failed: cannot read target ")
    assert not (tmp_path / "check.tsv").exists()


def test_a_truncated_reference_is_an_error(worlds, tmp_path):
    _plain, packed = worlds
    data = (packed / "ref.fa.gz").read_bytes()
    (tmp_path / "ref.fa.gz").write_bytes(data[:-3])
    proc = run_cli("regions", tmp_path / "ref.fa.gz", packed / "genomes", "-k", "15", "--skip-unreadable",
                   cwd=tmp_path)
    assert proc.returncode == 1
    assert proc.stderr.splitlines()[-1] == (
        f"quorvex: error: region search failed: cannot read reference '{tmp_path}/ref.fa.gz': {TRUNCATED}")


def test_a_piped_gzip_reference_is_read_on_every_pass(worlds, tmp_path):
    plain, packed = worlds
    assert regions(plain, tmp_path / "plain").returncode == 0
    (tmp_path / "piped").mkdir()
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join((CLI_SOURCE, env["PYTHONPATH"]))
    args = ["-k", "15", "--min-length", "60", "--threads", "2", "--tsv", "regions.tsv", "--json", "regions.json",
            "--bed", "regions.bed", "--report", "ref.regions.txt", "--fasta", "ref.regions.fasta"]
    proc = subprocess.run(["bash", "-c", '"$0" -m quorvex_cli regions <(cat "$1") "$2" "${@:3}"', sys.executable,
                           str(packed / "ref.fa.gz"), str(packed / "genomes"), *args],
                          capture_output=True, text=True, env=env, cwd=tmp_path / "piped", timeout=120)
    assert proc.returncode == 0, proc.stderr
    assert all_files(tmp_path / "piped") == all_files(tmp_path / "plain")


def test_the_library_functions_still_read_every_file_as_text(worlds, tmp_path, capfd):
    plain, packed = worlds
    # A gzip reference is text that is not UTF-8.
    with pytest.raises(OSError) as raised:
        quorvex.process_seqs(str(packed / "ref.fa.gz"), str(plain / "genomes"), 15, 1, 60,
                             str(tmp_path / "r.txt"), str(tmp_path / "r.fa"), 1)
    assert str(raised.value) == INVALID_UTF8
    # The folder scan passes over .gz names: the packed folder holds one genome
    # it reads (g4.fas), and gzip bytes under a FASTA name are an unreadable file.
    folder = bad_copies(packed, tmp_path, {"hidden.fa": (packed / "genomes" / "g1.fa.gz").read_bytes()})
    capfd.readouterr()
    quorvex.process_seqs(str(plain / "ref.fa"), str(folder / "genomes"), 15, 1, 60,
                         str(tmp_path / "r.txt"), str(tmp_path / "r.fa"), 1)
    seen = capfd.readouterr()
    out = seen.out + seen.err
    assert "2 comparison file(s)" in out
    assert f'hidden.fa": {INVALID_UTF8}' in out

    candidate = quorvex.PrimerCandidate("x", "ACGTACGTACGTACGTACGTAAAATTTTCCCCGGGG", 0, 36,
                                        "ACGTACGTACGTACGTACGT", "CCCCGGGG", 0, 28)
    with pytest.raises(OSError) as raised:
        quorvex.check_specificity([candidate], str(folder / "genomes"), 80.0, 3, 1, [])
    assert str(raised.value) == INVALID_UTF8
    (folder / "genomes" / "hidden.fa").unlink()
    capfd.readouterr()
    quorvex.check_specificity([candidate], str(folder / "genomes"), 80.0, 3, 1, [])
    assert "1 target sequence(s)" in capfd.readouterr().out

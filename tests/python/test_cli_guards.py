"""What the `quorvex` command refuses, and how it fails: one table of command
cases, each run in a fresh folder of inputs with its exit status, its one
error line, the inputs unchanged (bytes and times) and no output left behind
but those a successful run writes. Then the same guards over a Dask cluster
whose workers run in another folder."""

import csv
import gzip
import os
import random
import subprocess
import sys
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, HTTPServer
from pathlib import Path

import pytest

from conftest import CLI_SOURCE, child_env, local_cluster, run_cli, write_fasta

CANDIDATE_COLUMNS = ["header", "region_sequence", "start", "end",
                     "left_primer_seq", "right_primer_seq", "left_primer_offset", "right_primer_offset"]


def _dna(rng, n):
    return "".join(rng.choices("ACGT", k=n))


def make_workspace(root):
    """ref.fa with two islands that the genomes of genomes/ lack, and c.tsv,
    a candidate table of one good row on the first island."""
    rng = random.Random(7)
    body, islands = _dna(rng, 3000), [_dna(rng, 300), _dna(rng, 250)]
    ref = body[:1000] + islands[0] + body[1000:2000] + islands[1] + body[2000:]
    write_fasta(root / "ref.fa", [("chr1", ref)], 70)
    (root / "genomes").mkdir()
    write_fasta(root / "genomes" / "g1.fa", [("g1", body[:1800])], 70)
    write_fasta(root / "genomes" / "g2.fna", [("g2", body[1500:])], 70)
    seq = islands[0]
    write_candidates(root / "c.tsv", [[
        "island_1", seq, 1000, 1300, seq[:20], seq[-20:].translate(str.maketrans("ACGT", "TGCA"))[::-1], 0, 299]])


def write_candidates(path, rows):
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f, dialect="excel-tab", lineterminator="\n")
        writer.writerow(CANDIDATE_COLUMNS)
        writer.writerows(rows)


def snapshot(root):
    """Every path under `root` with its kind, content (a link's target) and
    modification time; the root's own time is left out, since outputs may be
    written beside the inputs."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(folder) / name
            st = path.lstat()
            if path.is_symlink():
                seen[str(path.relative_to(root))] = ("link", os.readlink(path), st.st_mtime_ns)
            elif path.is_file():
                seen[str(path.relative_to(root))] = ("file", path.read_bytes(), st.st_mtime_ns)
            else:
                # Folders (whose time moves when an entry is made or removed) and FIFOs, never read.
                seen[str(path.relative_to(root))] = ("other", None, st.st_mtime_ns)
    return seen


def bad_row(**changes):
    """c.tsv's columns with a row on a ten-base region, changed by `changes`."""
    row = {"header": "r", "region_sequence": "ACGTACGTAC", "start": 1, "end": 11, "left_primer_seq": "ACG",
           "right_primer_seq": "GTA", "left_primer_offset": 0, "right_primer_offset": 9} | changes
    return lambda root: write_candidates(root / "c.tsv", [[row[c] for c in CANDIDATE_COLUMNS]])


def link(name, target, hard=False):
    def make(root):
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        if hard:
            os.link(root / target, root / name)
        else:
            os.symlink(target, root / name)
    return make


def folder_of(name, *files):
    def make(root):
        (root / name).mkdir()
        for f in files:
            (root / name / f).write_text(">x\nACGT\n")
    return make


def unreadable_genome(root):
    (root / "genomes" / "bad.fa").mkdir()


def fifo_and_unreadable_genome(root):
    # A genome whose writer never comes: the run only ends if the failing
    # file stops the worker that waits for it.
    os.mkfifo(root / "genomes" / "wait.fa")
    (root / "genomes" / "bad.fna").write_bytes(b">bad\nAC\xffGT\n")


def file_of(name, data):
    def make(root):
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    return make


def steps(*makes):
    def make(root):
        for m in makes:
            m(root)
    return make


# Genome files that hold no sequence: a failed download in three forms.
NO_TEXT = "no sequence: the file holds no text"
NO_GZIP_TEXT = "no sequence: its gzip stream decodes to no text"
NOT_FASTA = "not FASTA: it does not begin with a '>' header"
ERROR_PAGE = b"<html><head><title>404 Not Found</title></head></html>\n"
SAME_NAMES = "their regions and BED lines could not be told apart; give each record an identifier of its own " \
             "(the header up to its first space or tab)"
CORES = len(os.sched_getaffinity(0))


@dataclass(frozen=True)
class Case:
    args: tuple
    code: int
    line: str  # the whole error line (the last line of standard error when code is 0)
    setup: object = None
    cwd: str = "."
    outputs: tuple = ()  # what a successful run leaves, relative to the workspace
    stdout: str = "pipe"  # "pipe", "closed" or "broken"
    design: bool = False
    id: str = field(default="", compare=False)


def E(text):
    return f"quorvex: error: {text}"


REFUSE = "refusing to write over an input"
ACCEPTED = "only files named *.fa, *.fna, *.fas, *.fasta are read (lower case, each also gzip-compressed as *.gz)"
# The region files and, beside the report, the run record.
REGION_FILES = ("ref.regions.txt", "ref.regions.fasta", "ref.regions.run.json")

CASES = [
    # 1. No output over an input, and none where inputs are scanned.
    Case(("regions", "ref.fa", "genomes", "--json", "ref.fa"), 1,
         E(f"--json 'ref.fa' is the reference 'ref.fa'; {REFUSE}"), id="json-over-reference"),
    Case(("regions", "ref.fa", "genomes", "--report", "genomes/g2.fna"), 1,
         E(f"--report 'genomes/g2.fna' is the genome 'genomes/g2.fna' of SEQUENCES_DIR 'genomes'; {REFUSE}"),
         id="report-over-genome"),
    Case(("regions", "ref.fa", "genomes", "--tsv", "out.tsv"), 1,
         E(f"--tsv 'out.tsv' is the reference 'ref.fa'; {REFUSE}"), setup=link("out.tsv", "ref.fa"),
         id="symlink-to-reference"),
    Case(("regions", "ref.fa", "genomes", "--report", "keep.txt"), 1,
         E(f"--report 'keep.txt' is the genome 'genomes/g1.fa' of SEQUENCES_DIR 'genomes'; {REFUSE}"),
         setup=link("keep.txt", "genomes/g1.fa", hard=True), id="hard-link-to-genome"),
    Case(("regions", "ref.fa", "genomes", "--fasta", "out/ref.fa"), 1,
         E(f"--fasta 'out/ref.fa' is the reference 'ref.fa'; {REFUSE}"), setup=link("out", "."),
         id="through-linked-folder"),
    Case(("check", "c.tsv", "genomes", "-o", "c.tsv"), 1,
         E(f"-o 'c.tsv' is the candidate table 'c.tsv'; {REFUSE}"), id="check-over-table"),
    Case(("regions", "ref.fa", "genomes", "--json", "r.txt", "--report", "./r.txt"), 1,
         E("--report './r.txt' and --json 'r.txt' name the same file; refusing to write two outputs into it"),
         id="two-outputs-one-file"),
    Case(("regions", "ref.fa", "genomes", "--json", "-", "--tsv", "-"), 1,
         E("--json '-' and --tsv '-' name the same file; refusing to write two outputs into it"),
         id="two-tables-on-stdout"),
    Case(("regions", "ref.fa", "genomes", "--fasta", "genomes/regions.fasta"), 1,
         E("--fasta 'genomes/regions.fasta' is a FASTA file inside SEQUENCES_DIR 'genomes': the next run would "
           "read it as a genome; choose another with --fasta"), id="fasta-into-genomes"),
    Case(("check", "c.tsv", "genomes", "-o", "genomes/result.fa"), 1,
         E("-o 'genomes/result.fa' is a FASTA file inside SEQUENCES_DIR 'genomes': the next run would read it "
           "as a genome; choose another with -o"), id="check-fasta-into-genomes"),
    Case(("regions", "../ref.fa", "."), 1,
         E("the default report 'ref.regions.txt' would be written inside SEQUENCES_DIR '.', where later runs "
           "read their genomes; run from another folder or choose another with --report"),
         cwd="genomes", id="default-inside-genomes"),
    Case(("design", "ref.fa", "genomes", "-o", "genomes"), 1,
         E("-o 'genomes' is, or lies inside, SEQUENCES_DIR 'genomes': the region FASTA file written there would "
           "be read as a genome; choose another with -o"), design=True, id="design-into-genomes"),
    Case(("design", "ref.fa", "genomes", "-o", "genomes/run"), 1,
         E("-o 'genomes/run' is, or lies inside, SEQUENCES_DIR 'genomes': the region FASTA file written there "
           "would be read as a genome; choose another with -o"), design=True, id="design-below-genomes"),
    Case(("design", "../ref.fa", "."), 1,
         E("the default output folder 'ref_design' is, or lies inside, SEQUENCES_DIR '.': the region FASTA file "
           "written there would be read as a genome; choose another with -o"),
         cwd="genomes", design=True, id="design-default-inside-genomes"),
    # 2. A reference inside SEQUENCES_DIR.
    Case(("regions", "genomes/g1.fa", "genomes"), 1,
         E("the reference 'genomes/g1.fa' is also a genome of SEQUENCES_DIR 'genomes': it would subtract itself "
           "and leave no region; move it out of the folder"), id="reference-in-genomes"),
    Case(("regions", "ref.fa", "genomes"), 1,
         E("the reference 'ref.fa' is also a genome of SEQUENCES_DIR 'genomes' (as 'genomes/ref.fasta'): it "
           "would subtract itself and leave no region; move it out of the folder"),
         setup=link("genomes/ref.fasta", "../ref.fa"), id="reference-linked-into-genomes"),
    # 3. An empty folder.
    Case(("regions", "ref.fa", "near"), 1,
         E(f"no comparison genomes in 'near': {ACCEPTED}; it holds 'x.FA', 'y.fna.bz2', which are not read "
           "(rename or uncompress them)"),
         setup=folder_of("near", "notes.txt", "x.FA", "y.fna.bz2"), id="near-misses"),
    Case(("check", "c.tsv", "empty"), 1, E(f"no target genomes in 'empty': {ACCEPTED}; it is empty"),
         setup=folder_of("empty"), id="check-empty-folder"),
    # 4. Unreadable genomes stop the command by default.
    Case(("regions", "ref.fa", "genomes"), 1,
         E("region search failed: cannot read genome 'genomes/bad.fa': Is a directory"),
         setup=unreadable_genome, id="unreadable-genome"),
    Case(("regions", "ref.fa", "genomes", "--threads", "2"), 1,
         E("region search failed: cannot read genome 'genomes/bad.fna': stream did not contain valid UTF-8"),
         setup=fifo_and_unreadable_genome, id="unreadable-stops-the-other-readers"),
    Case(("regions", "ref.fa", "genomes", "--skip-unreadable", "--tsv", "r.tsv"), 0,
         "quorvex: warning: 1 of 3 comparison genome(s) could not be read and were skipped (see the WARNING "
         "lines); the regions do not account for them",
         setup=unreadable_genome, outputs=REGION_FILES + ("r.tsv",), id="skip-unreadable"),
    Case(("check", "c.tsv", "genomes"), 1,
         E("specificity check failed: cannot read target 'genomes/bad.fa': Is a directory"),
         setup=unreadable_genome, id="unreadable-target"),
    Case(("design", "ref.fa", "genomes", "-o", "run"), 1,
         E("region search failed: cannot read genome 'genomes/bad.fa': Is a directory"),
         setup=unreadable_genome, design=True, id="design-unreadable-leaves-no-folder"),
    # 5. Candidate tables, row by row, and the weights.
    Case(("check", "c.tsv", "genomes"), 1,
         E("c.tsv:2: the left primer (6 bases from offset 6) runs past the end of its region (10 bases)"),
         setup=bad_row(left_primer_seq="ACGTAC", left_primer_offset=6), id="left-primer-outside"),
    Case(("check", "c.tsv", "genomes"), 1,
         E("c.tsv:2: right_primer_offset 10 lies past the end of its region (10 bases, offsets 0 to 9)"),
         setup=bad_row(right_primer_offset=10), id="right-offset-outside"),
    Case(("check", "c.tsv", "genomes"), 1,
         E("c.tsv:2: the right primer (5 bases ending at offset 2) starts before its region"),
         setup=bad_row(right_primer_seq="GTACG", right_primer_offset=2, left_primer_seq="A"),
         id="right-primer-outside"),
    Case(("check", "c.tsv", "genomes"), 1, E("c.tsv:2: left_primer_offset 5 is after right_primer_offset 4"),
         setup=bad_row(left_primer_seq="A", right_primer_seq="C", left_primer_offset=5, right_primer_offset=4),
         id="offsets-out-of-order"),
    Case(("check", "c.tsv", "genomes"), 1, E("c.tsv:2: start 20 is after end 11"), setup=bad_row(start=20),
         id="start-after-end"),
    Case(("check", "c.tsv", "genomes"), 1, E("c.tsv:2: column 'right_primer_seq' is empty"),
         setup=bad_row(right_primer_seq=" "), id="empty-primer"),
    Case(("check", "c.tsv", "genomes", "--penalties", "1", "3", "3", "-1", "3", "3"), 2,
         "quorvex check: error: argument --penalties: '-1' is negative (a weight is zero or more) "
         "(see 'quorvex check --help')", id="negative-weight"),
    Case(("check", "c.tsv", "genomes", "--similarity", "100.5"), 2,
         "quorvex check: error: argument --similarity: '100.5' is not a percentage from 0 to 100 "
         "(see 'quorvex check --help')", id="similarity-above-100"),
    # 6. Outputs checked for writability before the run.
    Case(("regions", "ref.fa", "genomes", "--json", "missing/r.json"), 1,
         E("cannot write 'missing/r.json': No such file or directory"), id="missing-json-folder"),
    Case(("regions", "ref.fa", "genomes", "--tsv", "genomes"), 1, E("cannot write 'genomes': Is a directory"),
         id="table-onto-a-folder"),
    Case(("design", "ref.fa", "genomes", "-o", "ref.fa/run"), 1,
         E("cannot create output folder 'ref.fa/run': Not a directory"), design=True, id="design-folder-in-a-file"),
    # 7. Standard streams.
    Case(("regions", "ref.fa", "genomes", "--tsv", "r.tsv"), 0, "", stdout="closed",
         outputs=REGION_FILES + ("r.tsv",), id="stdout-closed"),
    Case(("check", "c.tsv", "genomes"), 1, E("cannot write '-': standard output is closed"), stdout="closed",
         id="check-table-to-closed-stdout"),
    Case(("regions", "ref.fa", "genomes", "--json", "r.json"), 0, "", stdout="broken",
         outputs=REGION_FILES + ("r.json",), id="stdout-broken"),
    Case(("regions", "ref.fa", "genomes", "--tsv", "-", "--json", "r.json"), 1,
         E("standard output was closed before the whole table reached it; every other output is written"),
         stdout="broken", outputs=REGION_FILES + ("r.json",), id="table-to-broken-stdout"),
    Case(("design", "ref.fa", "genomes", "-o", "run", "--product-size", "80-200"), 0, "", stdout="broken",
         outputs=("run", "run/regions.txt", "run/regions.fasta", "run/candidates.tsv", "run/amplicons.bed",
                  "run/primers.bed", "run/chr1.png", "run/oligos.tsv", "run/run.json", "run/report.html"),
         design=True, id="design-stdout-broken"),
    # 8. A reference whose records share an identifier, or that holds no sequence.
    Case(("regions", "ref.fa", "genomes", "--bed", "r.bed"), 1,
         E(f"the reference 'ref.fa' names two records 'dup' (lines 1 and 4): {SAME_NAMES}"),
         setup=file_of("ref.fa", b">dup desc A\nACGTACGT\n\n>dup desc B\nTTGCA\n"), id="repeated-identifier"),
    Case(("design", "ref.fa", "genomes", "-o", "run"), 1,
         E(f"the reference 'ref.fa' names two records 'contig2' (lines 1 and 3): {SAME_NAMES}"),
         setup=file_of("ref.fa", b">contig2 first\nACGT\n>\nACGT\n"), design=True,
         id="design-blank-header-named-like-another"),
    Case(("regions", "ref.fa", "genomes"), 1,
         E(f"region search failed: cannot read reference 'ref.fa': {NO_TEXT}"),
         setup=file_of("ref.fa", b""), id="empty-reference"),
    Case(("regions", "ref.fa", "genomes"), 1,
         E(f"region search failed: cannot read reference 'ref.fa': {NO_GZIP_TEXT}"),
         setup=file_of("ref.fa", gzip.compress(b"")), id="reference-gzip-of-nothing"),
    # 9. Genomes that hold no sequence are unreadable genomes.
    Case(("regions", "ref.fa", "genomes"), 1,
         E(f"region search failed: cannot read genome 'genomes/x.fa.gz': {NO_TEXT}"),
         setup=file_of("genomes/x.fa.gz", b""), id="zero-byte-genome"),
    Case(("regions", "ref.fa", "genomes"), 1,
         E(f"region search failed: cannot read genome 'genomes/x.fa.gz': {NO_GZIP_TEXT}"),
         setup=file_of("genomes/x.fa.gz", gzip.compress(b"\n")), id="genome-gzip-of-nothing"),
    Case(("regions", "ref.fa", "genomes"), 1,
         E(f"region search failed: cannot read genome 'genomes/x.fa.gz': {NOT_FASTA}"),
         setup=file_of("genomes/x.fa.gz", ERROR_PAGE), id="error-page-as-genome"),
    Case(("regions", "ref.fa", "genomes"), 1,
         E(f"region search failed: cannot read genome 'genomes/x.fa.gz': {NOT_FASTA}"),
         setup=file_of("genomes/x.fa.gz", b"BZh91AY&SY\xc3\x28\x91\x00\xff\n"), id="bzip2-file-as-genome"),
    Case(("regions", "ref.fa", "genomes", "--skip-unreadable", "--tsv", "r.tsv"), 0,
         "quorvex: warning: 3 of 5 comparison genome(s) could not be read and were skipped (see the WARNING "
         "lines); the regions do not account for them",
         setup=steps(file_of("genomes/x.fa.gz", b""), file_of("genomes/y.fa", b">y only a header\n"),
                     file_of("genomes/z.fna.gz", ERROR_PAGE)),
         outputs=REGION_FILES + ("r.tsv",), id="skip-genomes-without-sequence"),
    Case(("check", "c.tsv", "genomes"), 1,
         E(f"specificity check failed: cannot read target 'genomes/x.fa.gz': {NOT_FASTA}"),
         setup=file_of("genomes/x.fa.gz", ERROR_PAGE), id="error-page-as-target"),
    # 10. The group of --conserved-in.
    Case(("regions", "ref.fa", "genomes", "--conserved-in", "grp"), 1,
         E("the reference 'ref.fa' is also a genome of --conserved-in 'grp' (as 'grp/ref.fa'): as a group member "
           "it would hold every k-mer of the reference and raise every count; move it out of the folder"),
         setup=steps(folder_of("grp", "a.fa"), link("grp/ref.fa", "../ref.fa")), id="reference-linked-into-group"),
    Case(("regions", "ref.fa", "genomes", "--conserved-in", "grp"), 1,
         E(f"region search failed: cannot read group genome 'grp/b.fa': {NO_TEXT}"),
         setup=steps(folder_of("grp", "a.fa"), file_of("grp/b.fa", b"")), id="group-genome-without-sequence"),
    # 11. A thread count the system could not start.
    Case(("regions", "ref.fa", "genomes", "--threads", str(64 * CORES + 1)), 2,
         f"quorvex regions: error: argument -t/--threads: {64 * CORES + 1} is more than 64 times the {CORES} "
         f"usable core(s) (at most {64 * CORES}; 0 means one per core) (see 'quorvex regions --help')",
         id="threads-past-the-machine"),
]


def _run(case, root):
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join((CLI_SOURCE, env["PYTHONPATH"]))
    command = [sys.executable, "-m", "quorvex_cli", *case.args]
    cwd = root / case.cwd
    if case.stdout == "pipe":
        return subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd, timeout=300)
    if case.stdout == "closed":
        proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env,
                                cwd=cwd, preexec_fn=lambda: os.close(1))
    else:
        read_end, write_end = os.pipe()
        os.close(read_end)
        proc = subprocess.Popen(command, stdout=write_end, stderr=subprocess.PIPE, text=True, env=env, cwd=cwd)
        os.close(write_end)
    _, err = proc.communicate(timeout=300)
    return subprocess.CompletedProcess(command, proc.returncode, "", err)


@pytest.mark.parametrize("case", CASES, ids=[c.id for c in CASES])
def test_command_case(case, tmp_path):
    if case.design:
        pytest.importorskip("primer3")
        pytest.importorskip("matplotlib")
    make_workspace(tmp_path)
    if case.setup:
        case.setup(tmp_path)
    before = snapshot(tmp_path)

    proc = _run(case, tmp_path)

    assert proc.returncode == case.code, proc.stderr
    assert "Traceback" not in proc.stderr
    lines = proc.stderr.splitlines()
    # With a table on standard output the search's own lines go to standard
    # error, above the command's line; otherwise that line is all there is.
    assert [line for line in lines if line.startswith("quorvex")] == ([case.line] if case.line else [])
    if case.code and case.stdout == "pipe" and "-" not in case.args:
        assert lines == [case.line]
    elif case.line:
        assert lines[-1] == case.line
    after = snapshot(tmp_path)
    assert {p: v for p, v in after.items() if p in before} == before
    assert sorted(set(after) - set(before)) == sorted(case.outputs)
    for name in case.outputs:
        assert after[name][0] == "other" or after[name][1], name


def test_help_documents_the_guards():
    regions = run_cli("regions", "--help").stdout
    assert "--skip-unreadable" in regions and "WARNING line" in regions
    assert "never inside SEQUENCES_DIR" in " ".join(regions.split())
    assert "lie inside, SEQUENCES_DIR" in " ".join(run_cli("design", "--help").stdout.split())


def _cluster_run(root, *args, address=None, timeout=300):
    extra = ("--scheduler", address) if address else ()
    return run_cli(*args, *extra, cwd=root, timeout=timeout)


def _error_lines(proc):
    assert "Traceback" not in proc.stderr
    return [line for line in proc.stderr.splitlines() if line.startswith("quorvex")]


def test_cluster_whose_workers_run_in_another_folder(tmp_path, monkeypatch):
    """Relative paths reach workers started elsewhere as the caller means
    them: the same files as a local run, the same error lines for an
    unreadable genome or target; then the scheduler is lost mid-run."""
    distributed = pytest.importorskip("dask.distributed")
    root, elsewhere = tmp_path / "inputs", tmp_path / "elsewhere"
    root.mkdir()
    elsewhere.mkdir()
    make_workspace(root)
    monkeypatch.chdir(elsewhere)
    with local_cluster() as cluster:
        monkeypatch.chdir(tmp_path)
        with distributed.Client(cluster) as client:
            assert set(client.run(os.getcwd).values()) == {str(elsewhere)}
        address = cluster.scheduler_address

        for name, at in (("local", None), ("cluster", address)):
            done = _cluster_run(root, "regions", "ref.fa", "genomes", "-k", "15", "--min-length", "50",
                                "--report", f"{name}.txt", "--fasta", f"{name}.fasta", "--tsv", f"{name}.tsv",
                                address=at)
            assert done.returncode == 0, done.stderr
            done = _cluster_run(root, "check", "c.tsv", "genomes", "-o", f"{name}.check.tsv", address=at)
            assert done.returncode == 0, done.stderr
        for suffix in ("txt", "fasta", "tsv", "check.tsv"):
            assert (root / f"cluster.{suffix}").read_bytes() == (root / f"local.{suffix}").read_bytes(), suffix
        assert len((root / "local.tsv").read_text().splitlines()) == 3

        unreadable_genome(root)
        before = snapshot(root)
        for args, line in [
            (("regions", "ref.fa", "genomes"),
             "quorvex: error: region search failed: cannot read genome 'genomes/bad.fa': Is a directory"),
            (("regions", "ref.fa", "genomes", "--skip-unreadable", "--report", "s.txt", "--fasta", "s.fasta"),
             "quorvex: warning: 1 of 3 comparison genome(s) could not be read and were skipped (see the WARNING "
             "lines); the regions do not account for them"),
            (("check", "c.tsv", "genomes"),
             "quorvex: error: specificity check failed: cannot read target 'genomes/bad.fa': Is a directory"),
        ]:
            local, spread = _cluster_run(root, *args), _cluster_run(root, *args, address=address)
            assert _error_lines(local) == _error_lines(spread) == [line], spread.stderr
            assert [w for w in spread.stderr.splitlines() if "WARNING" in w] == \
                [w for w in local.stderr.splitlines() if "WARNING" in w]
        after = snapshot(root)
        assert {p: v for p, v in after.items() if p in before} == before
        assert sorted(set(after) - set(before)) == ["s.fasta", "s.run.json", "s.txt"]
        os.rmdir(root / "genomes" / "bad.fa")

        # The scheduler goes away while a task waits for a genome's writer.
        os.mkfifo(root / "genomes" / "wait.fa")
        proc = subprocess.Popen([sys.executable, "-m", "quorvex_cli", "regions", "ref.fa", "genomes",
                                 "--scheduler", address], cwd=root, env=_cli_env(), stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        writer = _open_when_read(root / "genomes" / "wait.fa", proc)
        try:
            cluster.close()
            _, err = proc.communicate(timeout=300)
        finally:
            os.close(writer)
    assert proc.returncode == 1
    assert "Traceback" not in err and len(err.splitlines()) == 1, err
    assert err.startswith(f"quorvex: error: region search failed: lost the Dask scheduler at '{address}' "
                          "during the run: ")
    assert not (root / "ref.regions.txt").exists()


def _cli_env():
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join((CLI_SOURCE, env["PYTHONPATH"]))
    return env


def _open_when_read(fifo, proc):
    """The writing end of `fifo`, once a reader has opened it (a worker's
    task); fails if `proc` ends first."""
    while True:
        try:
            return os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            assert proc.poll() is None, proc.communicate()[1]
            time.sleep(0.05)


class _QuietHttp(BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.end_headers()

    def log_message(self, *args):
        pass


def test_a_port_that_is_no_scheduler_fails_within_the_connect_timeout(tmp_path):
    pytest.importorskip("dask.distributed")
    make_workspace(tmp_path)
    # A web server, like the dashboard's port: it accepts and never speaks Dask.
    server = HTTPServer(("127.0.0.1", 0), _QuietHttp)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        address = f"tcp://127.0.0.1:{server.server_address[1]}"
        proc = run_cli("regions", "ref.fa", "genomes", "--scheduler", address, cwd=tmp_path, timeout=120)
    finally:
        server.shutdown()
    assert proc.returncode == 1
    assert _error_lines(proc) == proc.stderr.splitlines()
    [line] = _error_lines(proc)
    assert line.startswith(f"quorvex: error: region search failed: cannot reach a Dask scheduler at '{address}': ")
    # Nothing was read or written before the scheduler answered.
    assert proc.stdout == "" and not (tmp_path / "ref.regions.txt").exists()

"""What every command writes about its run: run.json (inputs with their
digests, options as they ran, counts, stage times, exit status) and, from
design, the oligo sheet."""

import csv
import gzip
import hashlib
import json
import os
import random
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import CLI_SOURCE, child_env, run_cli, write_fasta

TIME_KEYS = ("started", "stage_seconds", "total_seconds")
RECORD_KEYS = ["quorvex", "python", "primer3_py", "matplotlib", "system", "command", "command_line", "options",
               "inputs", "counts", "warnings", "exit_status"]


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, dialect="excel-tab"))
    return [dict(zip(rows[0], row)) for row in rows[1:]]


def embedded_json(page, element_id):
    found = re.search(f'<script type="application/json" id="{element_id}">(.*?)</script>', page, re.S)
    return json.loads(found.group(1))


@pytest.fixture(scope="module")
def workspace(tmp_path_factory):
    """ref.fa: two records, each with two islands that the genomes lack; one
    genome gzip-compressed and of two records, one plain."""
    root = tmp_path_factory.mktemp("record")
    rng = random.Random(11)
    dna = lambda n: "".join(rng.choices("ACGT", k=n))
    bodies = [dna(4000), dna(3000)]
    islands = [dna(500), dna(450), dna(520), dna(480)]
    ref = [("alpha first", bodies[0][:1500] + islands[0] + bodies[0][1500:3000] + islands[1] + bodies[0][3000:]),
           ("beta", bodies[1][:1000] + islands[2] + bodies[1][1000:2000] + islands[3] + bodies[1][2000:])]
    write_fasta(root / "ref.fa", ref, 60)
    (root / "genomes").mkdir()
    write_fasta(root / "genomes" / "g1.fa", [("g1", bodies[0])], 60)
    text = f">g2a\n{bodies[1][:1800]}\n>g2b\n{bodies[1][1500:]}\n"
    (root / "genomes" / "g2.fa.gz").write_bytes(gzip.compress(text.encode()))
    return root


def test_design_record_names_what_ran_and_on_what(workspace, tmp_path):
    out = tmp_path / "out"
    proc = run_cli("design", workspace / "ref.fa", workspace / "genomes", "--threads", 2, "--probe",
                   "--out-dir", out)
    assert proc.returncode == 0, proc.stderr
    record = json.loads((out / "run.json").read_text())
    assert list(record) == RECORD_KEYS + list(TIME_KEYS)
    assert record["command"] == "design" and record["exit_status"] == 0 and record["warnings"] == []
    assert record["command_line"][:2] == ["quorvex", "design"]
    # Every option with the value it ran with: defaults, and those the
    # design settles itself (the probe's).
    options = record["options"]
    assert list(options) == sorted(options)
    assert options["k"] == 21 and options["product_size"] == [100, 300] and options["threads"] == 2
    assert options["probe"] is True and options["probe_opt_tm"] == 69.0 and options["panel"] is None
    assert options["out_dir"] == str(out)
    # Each input with its size, its date and the digest of its bytes; the
    # records of the compressed genome are counted as decompressed.
    inputs = {Path(e["path"]).name: e for e in record["inputs"]}
    assert [e["role"] for e in record["inputs"]] == ["reference", "genome", "genome"]
    for name, path, records in (("ref.fa", workspace / "ref.fa", 2), ("g1.fa", workspace / "genomes" / "g1.fa", 1),
                                ("g2.fa.gz", workspace / "genomes" / "g2.fa.gz", 2)):
        entry = inputs[name]
        assert entry["sha256"] == hashlib.sha256(path.read_bytes()).hexdigest()
        assert entry["size"] == path.stat().st_size and entry["records"] == records
    rows = read_table(out / "candidates.tsv")
    counts = record["counts"]
    assert counts["contigs"] == 2 and counts["regions"] == 4 and counts["pairs"] == len(rows) > 0
    assert sum(counts["tags"].values()) == len(rows)
    assert counts["pairs_with_probe"] == sum(1 for r in rows if r["probe_seq"])
    assert {"region search", "primer design", "specificity check", "pictures"} <= set(record["stage_seconds"])
    assert record["quorvex"]["version"] and record["python"] and record["primer3_py"]
    # The page carries the same record.
    assert embedded_json((out / "report.html").read_text(), "run-record") == record


def test_a_second_run_differs_only_in_its_times(workspace, tmp_path):
    texts = []
    for _ in range(2):
        proc = run_cli("design", workspace / "ref.fa", workspace / "genomes", "--threads", 1,
                       "--out-dir", tmp_path / "out", cwd=tmp_path)
        assert proc.returncode == 0, proc.stderr
        texts.append((tmp_path / "out" / "run.json").read_text())
    # Line for line the same keys, so that a diff of the files shows only values.
    assert [line.split(":")[0] for line in texts[0].splitlines()] == \
        [line.split(":")[0] for line in texts[1].splitlines()]
    first, second = (json.loads(text) for text in texts)
    for key in TIME_KEYS:
        first.pop(key)
        second.pop(key)
    assert first == second


def test_oligo_sheet_lists_every_oligo_of_the_ranked_pairs(workspace, tmp_path):
    import primer3

    out = tmp_path / "out"
    proc = run_cli("design", workspace / "ref.fa", workspace / "genomes", "--probe", "--out-dir", out)
    assert proc.returncode == 0, proc.stderr
    ranked = read_table(out / "candidates.tsv")
    sheet = read_table(out / "oligos.tsv")
    expected = [(f"{r['header']}_{suffix}", r[column], r["rank"]) for r in ranked
                for column, suffix in (("left_primer_seq", "F"), ("right_primer_seq", "R"), ("probe_seq", "P"))
                if r[column]]
    assert [(o["name"], o["sequence"], o["rank"]) for o in sheet] == expected
    assert any(o["name"].endswith("_P") for o in sheet)
    by_name = {o["name"]: o for o in sheet}
    for r in ranked:
        # The primers' Tm is the one of their design (same conditions).
        for side, suffix in (("left", "F"), ("right", "R")):
            line = by_name[f"{r['header']}_{suffix}"]
            assert float(line["tm"]) == pytest.approx(float(r[f"{side}_tm"]), abs=0.05)
    for o in sheet:
        seq = o["sequence"]
        assert int(o["length"]) == len(seq)
        assert float(o["gc_percent"]) == pytest.approx(100 * sum(c in "GC" for c in seq) / len(seq), abs=0.05)
        assert float(o["tm"]) == pytest.approx(primer3.calc_tm(seq), abs=0.05)


def test_oligo_sheet_of_a_panel_lists_the_picked_pairs_only(workspace, tmp_path):
    out = tmp_path / "out"
    proc = run_cli("design", workspace / "ref.fa", workspace / "genomes", "--panel", "2", "--max-dimer-dg", "-4",
                   "--out-dir", out)
    assert proc.returncode == 0, proc.stderr
    panel = read_table(out / "panel.tsv")
    picked = [r["header"] for r in panel if r["decision"] == "picked"]
    assert 1 <= len(picked) < len(read_table(out / "candidates.tsv"))
    sheet = read_table(out / "oligos.tsv")
    assert [o["name"] for o in sheet] == [f"{h}_{s}" for h in picked for s in ("F", "R")]
    record = json.loads((out / "run.json").read_text())
    assert record["counts"]["panel"] == {"picked": len(picked)} and record["options"]["max_dimer_dg"] == -4.0


def test_a_group_design_counts_the_pairs_that_detect_the_whole_group(workspace, tmp_path):
    # Two strains that carry the reference's bases: every pair amplifies in both.
    group = tmp_path / "strains"
    group.mkdir()
    text = (workspace / "ref.fa").read_text()
    for name in ("s1.fa", "s2.fa"):
        (group / name).write_text(text.replace(">", f">{name}_"))
    out = tmp_path / "out"
    proc = run_cli("design", workspace / "ref.fa", workspace / "genomes", "--conserved-in", group,
                   "--out-dir", out)
    assert proc.returncode == 0, proc.stderr
    rows = read_table(out / "candidates.tsv")
    record = json.loads((out / "run.json").read_text())
    specific = sum(1 for r in rows if r["tag"] != "NonSpecific_Amplification")
    assert {r["group_amplified"] for r in rows} == {"2"} and specific > 0
    assert record["counts"]["group"] == {"genomes": 2, "pairs_detecting_all": specific}
    assert record["options"]["min_conserved"] == 1.0
    assert [e["role"] for e in record["inputs"]][-2:] == ["group genome", "group genome"]
    assert sorted(embedded_json((out / "report.html").read_text(), "table-data")["groupGenomes"]) == ["s1.fa", "s2.fa"]


def test_an_empty_design_says_why_in_its_record_and_page(workspace, tmp_path):
    out = tmp_path / "out"
    proc = run_cli("design", workspace / "ref.fa", workspace / "genomes", "--product-size", "2000-3000",
                   "--out-dir", out)
    assert proc.returncode == 0, proc.stderr
    warning = proc.stderr.splitlines()[-1].removeprefix("quorvex: warning: ")
    record = json.loads((out / "run.json").read_text())
    assert record["warnings"] == [warning] == ["no pair was designed, so the table and the tracks are empty"]
    assert record["counts"]["pairs"] == record["counts"]["oligos"] == 0
    page = (out / "report.html").read_text()
    assert embedded_json(page, "table-data")["rows"] == [] and warning in page
    assert (out / "oligos.tsv").read_text() == "name\tsequence\tlength\ttm\tgc_percent\trank\n"


def test_regions_and_check_write_their_record_beside_their_output(workspace, tmp_path):
    proc = run_cli("regions", workspace / "ref.fa", workspace / "genomes", "--tsv", "r.tsv", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    record = json.loads((tmp_path / "ref.regions.run.json").read_text())
    assert record["command"] == "regions" and record["counts"]["regions"] == 4
    assert record["counts"]["region_bases"] == sum(int(r["end"]) - int(r["start"])
                                                   for r in read_table(tmp_path / "r.tsv"))
    assert [e["role"] for e in record["inputs"]] == ["reference", "comparison genome", "comparison genome"]

    proc = run_cli("design", workspace / "ref.fa", workspace / "genomes", "--out-dir", tmp_path / "d")
    assert proc.returncode == 0, proc.stderr
    proc = run_cli("check", tmp_path / "d" / "candidates.tsv", workspace / "genomes", "-o", tmp_path / "hits.tsv",
                   "--html", tmp_path / "hits.html")
    assert proc.returncode == 0, proc.stderr
    record = json.loads((tmp_path / "hits.run.json").read_text())
    assert record["command"] == "check" and record["inputs"][0]["role"] == "candidate table"
    assert "records" not in record["inputs"][0] and record["inputs"][0]["sha256"]
    hits, designed = read_table(tmp_path / "hits.tsv"), read_table(tmp_path / "d" / "candidates.tsv")
    assert record["counts"]["candidates"] == len(hits) == len(designed)
    # The page shows the results with each candidate's primers, and their Tm.
    table = embedded_json((tmp_path / "hits.html").read_text(), "table-data")
    assert table["columns"] == [*hits[0], "left_primer_seq", "right_primer_seq"]
    assert [row[-2:] for row in table["rows"]] == [[r["left_primer_seq"], r["right_primer_seq"]] for r in designed]
    assert [[o[0] for o in d["oligos"]] for d in table["details"]] == [["left primer", "right primer"]] * len(hits)
    # The table gives Tm to one decimal.
    assert table["details"][0]["oligos"][0][3] == pytest.approx(float(designed[0]["left_tm"]), abs=0.06)
    # A table on standard output has no record beside it, unless asked for.
    before = set(os.listdir(tmp_path))
    proc = run_cli("check", tmp_path / "d" / "candidates.tsv", workspace / "genomes", cwd=tmp_path)
    assert proc.returncode == 0 and set(os.listdir(tmp_path)) == before
    proc = run_cli("check", tmp_path / "d" / "candidates.tsv", workspace / "genomes", "--run-json", "-",
                   "-o", tmp_path / "again.tsv", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert json.loads(proc.stdout)["command"] == "check"


def test_a_skipped_genome_is_a_warning_of_the_record(workspace, tmp_path):
    genomes = tmp_path / "genomes"
    genomes.mkdir()
    for path in (workspace / "genomes").iterdir():
        (genomes / path.name).write_bytes(path.read_bytes())
    (genomes / "empty.fa").write_bytes(b"")
    proc = run_cli("regions", workspace / "ref.fa", genomes, "--skip-unreadable", "--html", "page.html",
                   cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    record = json.loads((tmp_path / "ref.regions.run.json").read_text())
    assert record["counts"]["skipped_genomes"] == 1
    [warning] = record["warnings"]
    assert "empty.fa" in warning and "no sequence" in warning
    [empty] = [e for e in record["inputs"] if e["path"].endswith("empty.fa")]
    assert empty["size"] == 0 and "records" not in empty and "no sequence" in empty["error"]
    page = (tmp_path / "page.html").read_text()
    assert "empty.fa" in page and embedded_json(page, "table-data")["columns"][:2] == ["header", "sequence_length"]


def test_a_table_lost_on_standard_output_is_recorded_as_a_failure(workspace, tmp_path):
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join((CLI_SOURCE, env["PYTHONPATH"]))
    read_end, write_end = os.pipe()
    os.close(read_end)
    proc = subprocess.Popen([sys.executable, "-m", "quorvex_cli", "regions", str(workspace / "ref.fa"),
                             str(workspace / "genomes"), "--tsv", "-"], stdout=write_end, stderr=subprocess.PIPE,
                            text=True, env=env, cwd=tmp_path)
    os.close(write_end)
    _, err = proc.communicate(timeout=300)
    assert proc.returncode == 1
    assert err.splitlines()[-1] == ("quorvex: error: standard output was closed before the whole table reached "
                                    "it; every other output is written")
    record = json.loads((tmp_path / "ref.regions.run.json").read_text())
    assert record["exit_status"] == 1 and record["error"].startswith("standard output was closed")


@pytest.mark.parametrize("args, message", [
    (("--html", "x.json", "--json", "x.json"), "--json 'x.json' and --html 'x.json' name the same file"),
    (("--run-json", "REF"), "--run-json 'REF' is the reference"),
    (("--report", "r.txt", "--fasta", "r.run.json"),
     "--fasta 'r.run.json' and the default run record 'r.run.json' name the same file"),
])
def test_record_and_page_paths_go_through_the_guards(workspace, tmp_path, args, message):
    args = [str(workspace / "ref.fa") if a == "REF" else a for a in args]
    message = message.replace("REF", str(workspace / "ref.fa"))
    proc = run_cli("regions", workspace / "ref.fa", workspace / "genomes", *args, cwd=tmp_path)
    assert proc.returncode == 1 and message in proc.stderr, proc.stderr
    assert not list(tmp_path.iterdir())


def test_compiler_and_processor_flags_are_read_from_here(tmp_path):
    import quorvex
    from quorvex_cli.build_info import cpu_flags, elf_comment

    [compiler, *_] = elf_comment(quorvex.__file__)
    assert compiler.startswith(("GCC:", "clang version")) or "clang" in compiler
    assert elf_comment(str(tmp_path / "missing.so")) == [] and elf_comment(__file__) == []
    (tmp_path / "cpuinfo").write_text("processor\t: 0\nflags\t\t: fpu sse2 avx2 avx512f\n\nprocessor\t: 1\n")
    assert cpu_flags(str(tmp_path / "cpuinfo")) == {"avx2": True, "avx512f": True, "avx512bw": False,
                                                    "avx512vbmi": False}
    assert cpu_flags(str(tmp_path / "missing")) is None

"""The `quorvex` command's regions and check subcommands, its help and its
error lines, run as a user runs them: in a subprocess."""

import csv
import json
import os
import random

import pytest

import quorvex
from conftest import CLI_SOURCE, run_cli, run_python, write_fasta

COMPLEMENT = str.maketrans("ACGT", "TGCA")
CANDIDATE_COLUMNS = ["header", "region_sequence", "start", "end",
                     "left_primer_seq", "right_primer_seq", "left_primer_offset", "right_primer_offset"]
RESULT_COLUMNS = ["region_header", "region_start", "region_end", "tag", "max_similarity",
                  "most_similar_target", "left_primer_penalty", "right_primer_penalty"]


def dna(rng, n):
    return "".join(rng.choices("ACGT", k=n))


@pytest.fixture(scope="module")
def genomes(tmp_path_factory):
    """A reference of two contigs with three islands (at 1000, 2700 and 600)
    that the one other genome lacks."""
    root = tmp_path_factory.mktemp("genomes")
    rng = random.Random(11)
    a, b = dna(rng, 4000), dna(rng, 3000)
    islands = [dna(rng, 300), dna(rng, 250), dna(rng, 400)]
    contig_1 = a[:1000] + islands[0] + a[1000:2400] + islands[1] + a[2400:]
    contig_2 = b[:600] + islands[2] + b[600:]
    write_fasta(root / "ref.fasta", [("chr1 first contig", contig_1), ("chr2", contig_2)])
    (root / "others").mkdir()
    write_fasta(root / "others" / "other.fa", [("other", a + b)])
    return root


def read_tsv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f, dialect="excel-tab"))


def one_error_line(proc, code):
    assert proc.returncode == code, proc.stderr
    lines = proc.stderr.splitlines()
    assert len(lines) == 1, proc.stderr
    assert "Traceback" not in proc.stderr
    return lines[0]


@pytest.mark.parametrize("command", ["regions", "check", "design", "demo"])
def test_every_subcommand_has_help(command):
    proc = run_cli(command, "--help")
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout.startswith(f"usage: quorvex {command}")


def test_regions_defaults_name_files_after_the_reference(genomes, tmp_path):
    proc = run_cli("regions", genomes / "ref.fasta", genomes / "others", "--threads", 2,
                   "--json", "regions.json", "--tsv", "regions.tsv", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert "Contig scan done" in proc.stdout
    assert (tmp_path / "ref.regions.txt").stat().st_size > 0
    fasta = (tmp_path / "ref.regions.fasta").read_text()
    assert fasta.count(">") == 3

    contigs = json.loads((tmp_path / "regions.json").read_text())
    assert [(c["header"], c["sequence_length"]) for c in contigs] == [("chr1 first contig", 4550), ("chr2", 3400)]
    spans = [(c["header"], r["start"], r["end"]) for c in contigs for r in c["regions"]]
    # Each island plus up to k-1 bases that no other genome has on either side.
    for (_, start, end), (island_start, island_end) in zip(spans, [(1000, 1300), (2700, 2950), (600, 1000)]):
        assert island_start - 20 <= start <= island_start and island_end <= end <= island_end + 20
    rows = read_tsv(tmp_path / "regions.tsv")
    assert rows[0] == ["header", "sequence_length", "start", "end", "subsequence"]
    assert [(r[0], int(r[2]), int(r[3])) for r in rows[1:]] == spans
    assert all(len(r[4]) == int(r[3]) - int(r[2]) for r in rows[1:])


def test_regions_options_reach_the_search(genomes, tmp_path):
    proc = run_cli("regions", genomes / "ref.fasta", genomes / "others", "-k", 15, "--min-length", 390,
                   "--max-abundance", 2, "--report", tmp_path / "r.txt", "--fasta", tmp_path / "r.fa",
                   "--json", "-")
    assert proc.returncode == 0, proc.stderr
    # With a table on standard output, the search's own lines go to standard error.
    contigs = json.loads(proc.stdout)
    assert [len(c["regions"]) for c in contigs] == [0, 1]
    assert "(k=15, min-len=390 bp)" in proc.stderr
    assert (tmp_path / "r.fa").read_text().startswith(">")


def write_candidates(path, rows, columns=CANDIDATE_COLUMNS):
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f, dialect="excel-tab", lineterminator="\n")
        writer.writerow(columns)
        writer.writerows([row[c] for c in columns] for row in rows)


@pytest.fixture(scope="module")
def check_case(tmp_path_factory):
    """Three candidates against one target: an exact copy (amplified), a copy
    with one substitution 15 bases from the left primer's 3' end, and a region
    found nowhere."""
    root = tmp_path_factory.mktemp("check")
    rng = random.Random(5)
    exact, near, absent = dna(rng, 200), dna(rng, 200), dna(rng, 200)
    changed = near[:4] + ("A" if near[4] != "A" else "C") + near[5:]
    (root / "targets").mkdir()
    write_fasta(root / "targets" / "t.fasta",
                [("target", dna(rng, 300) + exact + dna(rng, 300) + changed.translate(COMPLEMENT)[::-1] + dna(rng, 300))])
    rows = [
        {"header": name, "region_sequence": seq, "start": start, "end": start + 200,
         "left_primer_seq": seq[:20], "right_primer_seq": seq[-20:].translate(COMPLEMENT)[::-1],
         "left_primer_offset": 0, "right_primer_offset": 199}
        for name, seq, start in [("exact", exact, 10), ("near", near, 500), ("absent", absent, 900)]
    ]
    return root, rows


def test_check_writes_one_row_per_candidate_like_the_api(check_case, tmp_path):
    root, rows = check_case
    # Columns in another order and an extra column are fine.
    shuffled = CANDIDATE_COLUMNS[::-1]
    with open(tmp_path / "c.tsv", "w", newline="") as f:
        writer = csv.writer(f, dialect="excel-tab", lineterminator="\n")
        writer.writerow(["note"] + shuffled)
        writer.writerows([["x"] + [row[c] for c in shuffled] for row in rows])
    proc = run_cli("check", tmp_path / "c.tsv", root / "targets", "--threads", 2, "-o", tmp_path / "out.tsv")
    assert proc.returncode == 0, proc.stderr
    assert "Specificity check done" in proc.stdout
    table = read_tsv(tmp_path / "out.tsv")
    assert table[0] == RESULT_COLUMNS + ["products", "weak_products", "closest_target", "closest_length",
                                         "closest_fwd_tm", "closest_rev_tm"]

    candidates = [quorvex.PrimerCandidate(*(row[c] for c in CANDIDATE_COLUMNS)) for row in rows]
    expected = quorvex.check_specificity(candidates, str(root / "targets"), 80.0, 3, 2, [])
    assert [r[3] for r in table[1:]] == ["NonSpecific_Amplification", "NonSpecific_Amplification",
                                         "Specific_LowGlobalSim"]
    for row, result in zip(table[1:], expected):
        assert row[:4] == [result.region_header, str(result.region_start), str(result.region_end), str(result.tag)]
        assert [float(v) for v in (row[6], row[7])] == [result.left_primer_penalty, result.right_primer_penalty]
        assert row[5] == result.most_similar_target
    assert [float(r[4]) for r in table[1:3]] == [expected[0].max_similarity, expected[1].max_similarity]
    assert table[1][5] == table[2][5] == "target"
    # The region found nowhere: no similarity to show, not the extension's sentinel.
    assert expected[2].max_similarity < 0 and table[3][4:6] == ["", ""]
    assert float(table[2][6]) == 1.0


@pytest.mark.parametrize("options, tags", [
    # A weight of 4 on ordinary positions makes the one substitution in the
    # left primer's site reach the limit of 3.
    (["--penalties", "4", "3", "3", "3", "3", "3"], ["NonSpecific_Amplification", "Specific_PositionalMismatches"]),
    (["--mismatch-limit", "0"], ["Specific_PositionalMismatches", "Specific_PositionalMismatches"]),
    (["--similarity", "100"], ["NonSpecific_Amplification", "Specific_LowGlobalSim"]),
])
def test_check_options_reach_the_check(check_case, tmp_path, options, tags):
    root, rows = check_case
    write_candidates(tmp_path / "c.tsv", rows[:2])
    proc = run_cli("check", tmp_path / "c.tsv", root / "targets", *options)
    assert proc.returncode == 0, proc.stderr
    # Results on standard output, the check's own lines on standard error.
    table = list(csv.reader(proc.stdout.splitlines(), dialect="excel-tab"))
    assert table[0][:len(RESULT_COLUMNS)] == RESULT_COLUMNS
    assert [r[3] for r in table[1:]] == tags
    assert "Specificity check done" in proc.stderr


HEADER = "\t".join(CANDIDATE_COLUMNS) + "\n"
GOOD = "r1\tACGTACGTAC\t1\t11\tACG\tGTA\t0\t9\n"


@pytest.mark.parametrize("content, message", [
    (HEADER + GOOD + "r2\tACGT\t1\tx\tA\tC\t0\t3\n", "c.tsv:3: column 'end': 'x' is not a non-negative integer"),
    (HEADER + GOOD + "r2\tACGT\t-1\t4\tA\tC\t0\t3\n", "c.tsv:3: column 'start': '-1' is not a non-negative integer"),
    (HEADER + "\n" + GOOD + "r2\tACGT\t1\t4\n", "c.tsv:4: expected 8 fields, found 4"),
    (HEADER + "r2\t \t1\t4\tA\tC\t0\t3\n", "c.tsv:2: column 'region_sequence' is empty"),
    (HEADER.replace("\tend", "") + "r2\tACGT\t1\tA\tC\t0\t3\n", "c.tsv:1: header lacks column(s) end"),
    (HEADER.replace("start", "header"), "c.tsv:1: column 'header' appears twice"),
    ("", "c.tsv: no header line"),
    (HEADER + GOOD + "r\xe9\tACGT\t1\t4\tA\tC\t0\t3\n", None),
])
def test_bad_candidate_tables_name_the_line(check_case, tmp_path, content, message):
    root, _ = check_case
    path = tmp_path / "c.tsv"
    if message is None:
        path.write_bytes(content.encode("latin-1"))
        message = "c.tsv:3: not valid UTF-8"
    else:
        path.write_text(content)
    line = one_error_line(run_cli("check", "c.tsv", root / "targets", cwd=tmp_path), 1)
    assert line.startswith(f"quorvex: error: {message}")


def test_error_lines_and_exit_codes(genomes, check_case, tmp_path):
    ref, others = genomes / "ref.fasta", genomes / "others"
    write_candidates(tmp_path / "c.tsv", check_case[1])
    (tmp_path / "dir_targets" / "x.fa").mkdir(parents=True)
    cases = [
        (["regions", "nope.fa", others], 1, "quorvex: error: cannot read reference 'nope.fa': No such file or directory"),
        (["regions", ref, ref], 1, f"quorvex: error: cannot read sequences folder '{ref}': Not a directory"),
        (["regions", others, others], 1, f"quorvex: error: cannot read reference '{others}': Is a directory"),
        (["check", tmp_path / "c.tsv", "missing"], 1,
         "quorvex: error: cannot read sequences folder 'missing': No such file or directory"),
        # A missing output folder fails before the search.
        (["regions", ref, others, "--report", tmp_path / "no" / "r.txt"], 1,
         f"quorvex: error: cannot write '{tmp_path / 'no' / 'r.txt'}': No such file or directory"),
        # The extension's own error, with the step that failed and the file.
        (["check", tmp_path / "c.tsv", tmp_path / "dir_targets"], 1,
         f"quorvex: error: specificity check failed: cannot read target '{tmp_path / 'dir_targets' / 'x.fa'}': "
         "Is a directory"),
        (["check", tmp_path / "c.tsv", check_case[0] / "targets", "-o", tmp_path / "no" / "out.tsv"], 1,
         f"quorvex: error: cannot write '{tmp_path / 'no' / 'out.tsv'}': No such file or directory"),
        (["regions", ref, others, "-k", "32"], 2,
         "quorvex regions: error: argument -k: 32 is not a k-mer length from 1 to 31 (see 'quorvex regions --help')"),
        (["regions", ref, others, "--threads", "-1"], 2, "quorvex regions: error: argument -t/--threads: -1 is not"),
        (["check", "c.tsv", "d", "--penalties", "1", "2"], 2,
         "quorvex check: error: argument --penalties: expected 6 arguments"),
        (["check", "c.tsv", "d", "--similarity", "nan"], 2, "quorvex check: error: argument --similarity: 'nan' is not"),
        (["check", "c.tsv", "d", "--bogus"], 2, "quorvex: error: unrecognized arguments: --bogus"),
        (["design", ref, others, "--min-size", "30"], 2,
         "quorvex: error: --min-size 30, --opt-size 20 and --max-size 27 must be in increasing order"),
        (["frobnicate"], 2, "quorvex: error: argument COMMAND: invalid choice: 'frobnicate'"),
        ([], 2, "quorvex: error: the following arguments are required: COMMAND"),
    ]
    for args, code, start in cases:
        proc = run_cli(*args, cwd=tmp_path)
        assert one_error_line(proc, code).startswith(start), args
    assert not (tmp_path / "no").exists()


def test_a_fatal_native_failure_is_one_line(genomes, tmp_path):
    # The table refuses empty regions, so the fatal path is reached with a
    # check that fails the way the extension fails on one.
    code = f"""
        import sys
        import quorvex
        from quorvex_cli.main import main
        try:
            quorvex.process_seqs({str(genomes / 'ref.fasta')!r}, {str(genomes / 'others')!r}, 32, 1, 1,
                                 {str(tmp_path / 'r.txt')!r}, {str(tmp_path / 'r.fa')!r}, 1)
        except BaseException as e:
            panic = e
        def failing(*args, **kwargs):
            raise panic
        import quorvex_stages
        quorvex_stages.check_targets = failing
        sys.argv = ["quorvex"]
        sys.exit(main(["check", {str(tmp_path / 'c.tsv')!r}, {str(genomes / 'others')!r}]))
    """
    (tmp_path / "c.tsv").write_text(HEADER + GOOD)
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.pathsep.join(p for p in (CLI_SOURCE, here, os.environ.get("PYTHONPATH")) if p)
    proc = run_python(code, env={"PYTHONPATH": path})
    proc.stderr = proc.stderr.decode()
    assert one_error_line(proc, 1) == (
        "quorvex: error: specificity check failed: internal failure: k must be <= 31 for u64 representation")


def test_tables_read_back_into_the_same_values(genomes, tmp_path):
    """A header may hold a carriage return, a tab or a quote: every table
    the command writes reads back into the values it wrote."""
    header = 'chr1\rx "q"\tdesc'
    seq = (genomes / "ref.fasta").read_text().split("\n")[1]
    (tmp_path / "ref.fa").write_text(f">{header}\n{seq}\n")
    proc = run_cli("regions", tmp_path / "ref.fa", genomes / "others", "--tsv", tmp_path / "r.tsv",
                   "--json", tmp_path / "r.json", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    regions = json.loads((tmp_path / "r.json").read_text())
    assert regions[0]["header"] == header and regions[0]["regions"]
    table = read_tsv(tmp_path / "r.tsv")
    assert table[0] == ["header", "sequence_length", "start", "end", "subsequence"]
    assert [(r[0], int(r[2]), r[4]) for r in table[1:]] == [
        (header, r["start"], r["subsequence"]) for r in regions[0]["regions"]]

    # The candidate table that check reads, written as design writes it.
    from quorvex_cli.candidate_table import read_candidates
    from quorvex_cli.tables import candidate_row, tsv_writer

    region = regions[0]["regions"][0]["subsequence"]
    written = [quorvex.PrimerCandidate(name, region, 0, len(region), region[:20], region[-20:], 0, len(region) - 1)
               for name in (header, "a\nb", '"', "")]
    with open(tmp_path / "c.tsv", "w", encoding="utf-8", newline="") as f:
        writer = tsv_writer(f)
        writer.writerow(CANDIDATE_COLUMNS)
        writer.writerows(candidate_row(c) for c in written)
    read = read_candidates(str(tmp_path / "c.tsv"))
    assert [candidate_row(c) for c in read] == [candidate_row(c) for c in written]
    check = run_cli("check", tmp_path / "c.tsv", genomes / "others", "-o", tmp_path / "out.tsv")
    assert check.returncode == 0, check.stderr
    assert [r[0] for r in read_tsv(tmp_path / "out.tsv")[1:]] == [header, "a\nb", '"', ""]

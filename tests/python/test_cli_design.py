"""`quorvex design` and `quorvex demo` end to end, and the command without its
optional design dependencies."""

import csv
import os
import random
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from quorvex_cli.product_columns import PRODUCT_SUMMARY_FIELDS

from conftest import CLI_SOURCE, run_cli, write_fasta

pytest.importorskip("primer3")
pytest.importorskip("matplotlib")

TAG_RANK = {"Specific_LowGlobalSim": 0, "Specific_PositionalMismatches": 1, "NonSpecific_Amplification": 2}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, dialect="excel-tab"))
    return [dict(zip(rows[0], row)) for row in rows[1:]]


def assert_png(path):
    data = Path(path).read_bytes()
    assert data.startswith(PNG_SIGNATURE) and len(data) > 5000


def assert_ranked(rows):
    assert [int(r["rank"]) for r in rows] == list(range(1, len(rows) + 1))
    # An empty similarity: no similar target, which ranks first within its
    # tag, by pair penalty.
    keys = [(TAG_RANK[r["tag"]], bool(r["max_similarity"]), float(r["max_similarity"] or 0),
             float(r["pair_penalty"])) for r in rows]
    assert keys == sorted(keys)


def assert_pairs_sit_on_the_reference(rows, contigs):
    for r in rows:
        seq = contigs[r["contig"]]
        start, end = int(r["start"]), int(r["end"])
        assert int(r["exclusive_start"]) <= start < end <= int(r["exclusive_end"])
        assert r["region_sequence"] == seq[start:end]
        assert seq[start:end].startswith(r["left_primer_seq"].upper())
        right = r["right_primer_seq"].upper().translate(str.maketrans("ACGT", "TGCA"))[::-1]
        assert seq[start:end].endswith(right)
        assert (int(r["left_primer_offset"]), int(r["right_primer_offset"])) == (0, end - start - 1)


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    out = tmp_path_factory.mktemp("demo") / "run"
    proc = run_cli("demo", "--out-dir", out, "--threads", 2)
    assert proc.returncode == 0, proc.stderr
    return out, proc.stdout


def test_demo_prints_findings_and_leaves_table_and_pictures(demo):
    out, stdout = demo
    assert "Planted exclusive stretches: contig_1:8000-8400, contig_1:20400-20950, " \
           "contig_2:12000-12700, contig_2:24700-25550" in stdout
    assert "Found 4 exclusive region(s) on 2 contig(s):" in stdout
    assert f"Ranked candidates  {out / 'candidates.tsv'}" in stdout
    rows = read_table(out / "candidates.tsv")
    assert len(rows) == 4
    assert_ranked(rows)
    # The decoy in relative_1 is a diverged copy of the first stretch.
    decoyed = [r for r in rows if r["most_similar_target"]]
    assert [(r["header"], r["most_similar_target"]) for r in decoyed] == [("contig_1_region_1", "relative_1_decoy")]
    assert rows[-1]["header"] == "contig_1_region_1"
    for row in rows:
        assert f"{row['header']}  " in stdout and row["tag"] in stdout
    reference = (out / "data" / "reference.fasta").read_text().split(">")[1:]
    contigs = {part.split("\n", 1)[0]: part.split("\n", 1)[1].replace("\n", "") for part in reference}
    assert_pairs_sit_on_the_reference(rows, contigs)
    for name in ("contig_1.png", "contig_2.png"):
        assert_png(out / name)
    assert (out / "regions.txt").exists() and (out / "regions.fasta").read_text().count(">") == 4


def test_demo_is_the_same_on_every_run(demo, tmp_path):
    out, _ = demo
    proc = run_cli("demo", "--out-dir", tmp_path, "--threads", 1)
    assert proc.returncode == 0, proc.stderr
    assert (tmp_path / "candidates.tsv").read_bytes() == (out / "candidates.tsv").read_bytes()
    assert (tmp_path / "data" / "reference.fasta").read_bytes() == (out / "data" / "reference.fasta").read_bytes()


def test_design_table_can_be_checked_again(demo, tmp_path):
    out, _ = demo
    proc = run_cli("check", out / "candidates.tsv", out / "data" / "genomes")
    assert proc.returncode == 0, proc.stderr
    rechecked = list(csv.reader(proc.stdout.splitlines(), dialect="excel-tab"))[1:]
    assert [(r[0], r[3]) for r in rechecked] == [(r["header"], r["tag"]) for r in read_table(out / "candidates.tsv")]


@pytest.fixture(scope="module")
def small(tmp_path_factory):
    """A reference with three islands, one of them copied (reverse strand) into
    a comparison genome with a substitution every 15 bases: every k-mer of it
    stays exclusive, yet its pair meets a similar target."""
    root = tmp_path_factory.mktemp("small")
    rng = random.Random(3)
    dna = lambda n: "".join(rng.choices("ACGT", k=n))
    a = dna(6000)
    islands = [dna(500), dna(450), dna(600)]
    ref = a[:1000] + islands[0] + a[1000:3000] + islands[1] + a[3000:5000] + islands[2] + a[5000:]
    copy = list(islands[1])
    for i in range(7, 450, 15):
        copy[i] = "A" if copy[i] != "A" else "G"
    copy = "".join(copy).translate(str.maketrans("ACGT", "TGCA"))[::-1]
    write_fasta(root / "ref.fa", [("seq one|x/y", ref)])
    (root / "others").mkdir()
    write_fasta(root / "others" / "g1.fasta", [("g1", a), ("g1_copy", copy)])
    return root, {"seq one|x/y": ref}


def test_design_ranks_specific_first_and_draws_each_contig(small, tmp_path):
    root, contigs = small
    # Every region's best pair, the failing one included.
    proc = run_cli("design", root / "ref.fa", root / "others", "--threads", 2, "--product-size", "150-250",
                   "--opt-tm", "59", "--min-size", "19", "--pairs", "all", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    out = tmp_path / "ref_design"
    rows = read_table(out / "candidates.tsv")
    assert len(rows) == 3
    assert_ranked(rows)
    assert [r["most_similar_target"] for r in rows] == ["", "", "g1_copy"]
    assert rows[2]["tag"] != "Specific_LowGlobalSim"
    assert_pairs_sit_on_the_reference(rows, contigs)
    for r in rows:
        assert 150 <= int(r["end"]) - int(r["start"]) <= 250
        assert min(len(r["left_primer_seq"]), len(r["right_primer_seq"])) >= 19
    # The header's first word names the candidates and, made safe, the picture.
    assert {r["header"] for r in rows} == {"seq_region_1", "seq_region_2", "seq_region_3"}
    assert_png(out / "seq.png")
    assert "Pictures           ref_design/seq.png\n" in proc.stdout


@pytest.mark.parametrize("args, why, warning", [
    (("--product-size", "2000-3000"), "Nothing to design: every region is shorter than the shortest product (2000 "
     "bases; the longest region has 639); try a --product-size of at most 639 bases", "no pair was designed"),
    (("--min-tm", "80", "--opt-tm", "81", "--max-tm", "82"), "Nothing designed: Primer3 found no pair within the "
     "settings in any region long enough; try a wider --product-size", "no pair was designed"),
    # Every region similar to a target, and every primer binding it.
    (("--similarity", "0", "--mismatch-limit", "100"), "Nothing passed: every one of the 15 pair(s) checked "
     "may amplify a neighbour (region check or product search); try more pairs per region (--alternatives 10)", "no pair passed the check"),
])
def test_design_that_finds_nothing_says_why(small, tmp_path, args, why, warning):
    root, _ = small
    proc = run_cli("design", root / "ref.fa", root / "others", *args, "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    assert f"      {why}" in proc.stdout
    assert proc.stderr.splitlines()[-1] == f"quorvex: warning: {warning}, so the table and the tracks are empty"
    assert len((tmp_path / "out" / "candidates.tsv").read_text().splitlines()) == 1
    assert_png(tmp_path / "out" / "seq.png")


def test_exhaustive_design_without_a_pair_counts_the_short_regions(small, tmp_path):
    root, _ = small
    proc = run_cli("design", root / "ref.fa", root / "others", "--product-size", "2000-3000", "--pairs", "all",
                   "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    assert ("0 pair(s) designed; 3 region(s) had none within the settings, 3 of them shorter than the "
            "shortest product (2000 bases)") in proc.stdout
    assert "Nothing to design: every region is shorter than the shortest product" in proc.stdout
    assert "[3/3]" not in proc.stdout
    assert proc.stderr.splitlines()[-1] == ("quorvex: warning: no pair was designed, so the table and the tracks "
                                            "are empty")


GOLDEN = Path(__file__).parent / "golden" / "design_pairs_all"


def without_columns(table, names):
    lines = table.decode().split("\n")
    header = lines[0].split("\t")
    keep = [i for i, name in enumerate(header) if name not in names]
    return "\n".join("\t".join(line.split("\t")[i] for i in keep) if line else line for line in lines).encode()


@pytest.mark.parametrize("case, args", [
    # The copied island's pair binds its copy: one pair fails.
    ("plain", ("--mismatch-limit", "20")),
    ("probe", ("--probe", "--product-size", "150-250", "--panel", "2")),
])
def test_pairs_all_writes_what_earlier_releases_wrote(small, tmp_path, case, args):
    """The files of the exhaustive run as the release before best-first
    wrote them, with primer3-py 2.4.0."""
    import primer3

    if primer3.__version__ != "2.4.0":
        pytest.skip(f"the expected files come from primer3-py 2.4.0, not {primer3.__version__}")
    root, _ = small
    proc = run_cli("design", root / "ref.fa", root / "others", *args, "--pairs", "all", "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    expected = sorted(GOLDEN.glob(f"{case}.*"))
    assert len(expected) >= 3
    for path in expected:
        written = (tmp_path / "out" / path.name.split(".", 1)[1]).read_bytes()
        if path.name.endswith("candidates.tsv"):
            # The product search's columns came later; every other byte is as it was.
            written = without_columns(written, PRODUCT_SUMMARY_FIELDS)
        assert written == path.read_bytes(), path.name
    if case == "plain":
        assert "NonSpecific_Amplification" in (GOLDEN / "plain.candidates.tsv").read_text()


def test_best_first_takes_a_regions_next_pair_when_its_first_misses_a_group_genome(tmp_path):
    """One region; the group's second genome differs from the reference at the
    3'-terminal base of the region's best left primer, so that pair misses it."""
    rng = random.Random(5)
    dna = lambda n: "".join(rng.choices("ACGT", k=n))
    left, island, right = dna(3000), dna(500), dna(3000)
    ref = left + island + right
    write_fasta(tmp_path / "ref.fa", [("chr", ref)])
    (tmp_path / "others").mkdir()
    write_fasta(tmp_path / "others" / "n.fa", [("n", left + dna(500) + right)])
    (tmp_path / "group").mkdir()
    write_fasta(tmp_path / "group" / "s1.fa", [("s1", ref)])
    design = lambda out, *args: run_cli("design", tmp_path / "ref.fa", tmp_path / "others", "--conserved-in",
                                        tmp_path / "group", *args, "--out-dir", tmp_path / out)
    one = design("one", "--pairs", "all")
    assert one.returncode == 0, one.stderr
    [best] = read_table(tmp_path / "one" / "candidates.tsv")
    snp = int(best["start"]) + len(best["left_primer_seq"]) - 1
    write_fasta(tmp_path / "group" / "s2.fa", [("s2", ref[:snp] + ("A" if ref[snp] != "A" else "C") + ref[snp + 1:])])
    every = design("every", "--pairs", "all", "--min-conserved", "0.5")
    assert every.returncode == 0, every.stderr
    [first] = read_table(tmp_path / "every" / "candidates.tsv")
    # The changed 3'-terminal base: the region check's penalty and the
    # product search (a weak product only) both miss s2.
    assert (first["header"], first["left_primer_seq"], first["group_amplified"], first["group_detected"]) == (
        best["header"], best["left_primer_seq"], "1", "1")
    proc = design("best", "--pairs", "1", "--min-conserved", "0.5")
    assert proc.returncode == 0, proc.stderr
    [found] = read_table(tmp_path / "best" / "candidates.tsv")
    k = int(found["header"].rpartition("_alt")[2])
    assert found["header"] == f"{best['header']}_alt{k}" and 1 <= k < 5
    assert found["group_detected"] == "2" and float(found["pair_penalty"]) >= float(best["pair_penalty"])
    # Its left primer does not end on the changed base.
    assert int(found["start"]) + len(found["left_primer_seq"]) - 1 != snp
    assert f"Best-first: 1 of {k + 1} pair(s) checked passed, in {k + 1} check(s); 1 of 1 region(s)" in proc.stdout


def test_best_first_on_the_demo_returns_the_exhaustive_runs_best_that_pass(demo, tmp_path):
    out, _ = demo
    data = out / "data"
    # Primers that bind with up to 20 mismatch points: the decoyed region's
    # pairs amplify its copy and fail.
    runs = {}
    for name, pairs in (("all", "all"), ("two", "2")):
        proc = run_cli("design", data / "reference.fasta", data / "genomes", "--mismatch-limit", "20",
                       "--pairs", pairs, "--out-dir", tmp_path / name)
        assert proc.returncode == 0, proc.stderr
        runs[name] = (read_table(tmp_path / name / "candidates.tsv"), proc.stdout)
    every, _ = runs["all"]
    assert [r["tag"] for r in every].count("NonSpecific_Amplification") == 1
    passing = [r for r in every if r["tag"] != "NonSpecific_Amplification"]
    found, stdout = runs["two"]
    same = lambda rows: [{k: v for k, v in r.items() if k != "rank"} for r in rows]
    assert same(found) == same(passing[:2]) and [r["rank"] for r in found] == ["1", "2"]
    # The first check takes every region's best pair; the decoyed region's
    # next pairs are checked only while one could still rank among the two.
    tally = re.search(r"Best-first: (\d+) of (\d+) pair\(s\) checked passed, in (\d+) check\(s\); 4 of 4 region",
                      stdout)
    assert tally is not None and int(tally[1]) == 3
    # One check of the four best pairs, then one of each next pair of the
    # decoyed region (four more at most: five pairs a region).
    passed, checked, checks = map(int, tally.groups())
    assert checked == 4 + checks - 1 and 1 <= checks - 1 <= 4


def test_only_design_needs_primer3_and_matplotlib(small, tmp_path):
    # Packages that fail to import stand in for missing ones.
    blocked = tmp_path / "blocked"
    for name in ("primer3", "matplotlib"):
        (blocked / name).mkdir(parents=True)
        (blocked / name / "__init__.py").write_text(f"raise ImportError('blocked', name={name!r})\n")
    path = os.pathsep.join(p for p in (str(blocked), CLI_SOURCE, os.environ.get("PYTHONPATH")) if p)
    root, _ = small
    regions = run_cli("regions", root / "ref.fa", root / "others", "--tsv", "-", env={"PYTHONPATH": path},
                      cwd=tmp_path)
    assert regions.returncode == 0, regions.stderr
    assert len(regions.stdout.splitlines()) == 4
    # The check runs; only its product columns need Primer3, and it says so.
    table = tmp_path / "c.tsv"
    table.write_text("header\tregion_sequence\tstart\tend\tleft_primer_seq\tright_primer_seq\tleft_primer_offset\t"
                     "right_primer_offset\nr\t" + "ACGT" * 30 + "\t0\t120\tACGTACGTACGTACGTAC\tACGTACGTACGTACGTAC\t0\t119\n")
    check = run_cli("check", table, root / "others", env={"PYTHONPATH": path}, cwd=tmp_path)
    assert check.returncode == 0, check.stderr
    assert check.stdout.splitlines()[0].endswith("right_primer_penalty")
    assert "warning: the product search needs primer3-py (primer3 is missing)" in check.stderr
    pcr = run_cli("pcr", table, root / "others", env={"PYTHONPATH": path}, cwd=tmp_path)
    assert pcr.returncode == 1
    assert pcr.stderr == ("quorvex: error: pcr needs primer3-py (primer3 is missing); install it with: "
                          "pip install 'quorvex[design]'\n")
    design = run_cli("design", root / "ref.fa", root / "others", env={"PYTHONPATH": path}, cwd=tmp_path)
    assert design.returncode == 1
    assert design.stderr == ("quorvex: error: design needs primer3-py and matplotlib (primer3 is missing); "
                             "install them with: pip install 'quorvex[design]'\n")


def test_installed_console_script():
    script = shutil.which("quorvex", path=os.path.dirname(sys.executable))
    if script is None:
        pytest.skip("quorvex is not installed in this interpreter's environment")
    proc = subprocess.run([script, "regions", "--help"], capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0 and proc.stdout.startswith("usage: quorvex regions")


def read_bed(path):
    """BED6 lines, checked for the shape bedtools and browsers expect."""
    lines = []
    for text in Path(path).read_text().splitlines():
        fields = text.split("\t")
        assert len(fields) == 6, text
        chrom, start, end, name, score, strand = fields
        assert chrom and not any(c.isspace() for c in chrom) and name
        assert int(start) >= 0 and int(start) < int(end), text
        assert strand in "+-." and len(strand) == 1
        lines.append((chrom, int(start), int(end), name, int(score), strand))
    return lines


def test_regions_bed_matches_the_tsv(small, tmp_path):
    root, _ = small
    proc = run_cli("regions", root / "ref.fa", root / "others", "--tsv", tmp_path / "r.tsv",
                   "--bed", tmp_path / "r.bed", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    regions = read_table(tmp_path / "r.tsv")
    assert len(regions) == 3
    # The header "seq one|x/y": its identifier is the first word.
    assert read_bed(tmp_path / "r.bed") == [
        ("seq", int(r["start"]), int(r["end"]), f"seq_region_{n}", 0, ".") for n, r in enumerate(regions, 1)]
    # The same file on standard output.
    out = run_cli("regions", root / "ref.fa", root / "others", "--bed", "-", cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    assert out.stdout == (tmp_path / "r.bed").read_text()


def test_regions_bed_goes_through_the_guards(small, tmp_path):
    root, _ = small
    same = run_cli("regions", root / "ref.fa", root / "others", "--tsv", tmp_path / "x", "--bed", tmp_path / "x",
                   cwd=tmp_path)
    assert same.returncode == 1 and "name the same file" in same.stderr
    over = run_cli("regions", root / "ref.fa", root / "others", "--bed", root / "ref.fa", cwd=tmp_path)
    assert over.returncode == 1 and "refusing to write over an input" in over.stderr
    assert (root / "ref.fa").read_text().startswith(">seq one")


def test_design_bed_tracks_match_the_table(small, tmp_path):
    root, contigs = small
    proc = run_cli("design", root / "ref.fa", root / "others", "--pairs", "all", "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    rows = read_table(tmp_path / "out" / "candidates.tsv")
    assert len(rows) == 3
    # By record and position; the rank stays in the score.
    assert read_bed(tmp_path / "out" / "amplicons.bed") == sorted(
        ("seq", int(r["start"]), int(r["end"]), r["header"], int(r["rank"]), ".") for r in rows)
    primers = read_bed(tmp_path / "out" / "primers.bed")
    assert len(primers) == 2 * len(rows) and primers == sorted(primers)
    named = {line[3]: line for line in primers}
    seq = contigs["seq one|x/y"]
    complement = str.maketrans("ACGT", "TGCA")
    for r in rows:
        left, right = named[f"{r['header']}_left"], named[f"{r['header']}_right"]
        assert left == ("seq", int(r["start"]), int(r["start"]) + len(r["left_primer_seq"]),
                        f"{r['header']}_left", int(r["rank"]), "+")
        assert right == ("seq", int(r["end"]) - len(r["right_primer_seq"]), int(r["end"]),
                         f"{r['header']}_right", int(r["rank"]), "-")
        assert seq[left[1]:left[2]] == r["left_primer_seq"].upper()
        assert seq[right[1]:right[2]] == r["right_primer_seq"].upper().translate(complement)[::-1]
    assert f"BED tracks         {tmp_path / 'out' / 'amplicons.bed'}" in proc.stdout


def test_design_without_a_region_says_why(small, tmp_path):
    root, _ = small
    # A copy of the reference among the neighbours leaves no exclusive k-mer.
    (tmp_path / "same").mkdir()
    shutil.copy(root / "ref.fa", tmp_path / "same" / "copy.fa")
    proc = run_cli("design", root / "ref.fa", tmp_path / "same", "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    assert "Primer design  --  0 region(s)" in proc.stdout
    assert "No region to design on: every stretch of the reference long enough is in SEQUENCES_DIR" in proc.stdout
    assert proc.stderr.splitlines()[-1] == ("quorvex: warning: no exclusive region was found, so the table and "
                                            "the tracks are empty")
    assert len((tmp_path / "out" / "candidates.tsv").read_text().splitlines()) == 1


def test_bedtools_takes_the_design_tracks_as_they_are(tmp_path):
    """Records out of byte order in the reference and ranks out of position
    order: the tracks still come sorted, as bedtools' sorted modes need."""
    bedtools = shutil.which("bedtools")
    if bedtools is None:
        pytest.skip("bedtools is not installed (tools/ensure-debian-packages.sh installs it)")
    rng = random.Random(29)
    dna = lambda n: "".join(rng.choices("ACGT", k=n))
    contigs = {name: dna(3000) for name in ("zeta", "Beta", "alpha")}
    write_fasta(tmp_path / "ref.fa", list(contigs.items()))
    (tmp_path / "others").mkdir()
    write_fasta(tmp_path / "others" / "g.fa", [(f"g_{n}", s[:1000] + s[2000:]) for n, s in contigs.items()])
    proc = run_cli("design", tmp_path / "ref.fa", tmp_path / "others", "--out-dir", tmp_path / "out",
                   "--min-length", "300")
    assert proc.returncode == 0, proc.stderr
    out = tmp_path / "out"
    amplicons = read_bed(out / "amplicons.bed")
    assert {line[0] for line in amplicons} == set(contigs)
    # Byte order puts "Beta" before "alpha" before "zeta".
    assert [line[0] for line in amplicons] == sorted(line[0] for line in amplicons)
    ranks = [line[4] for line in amplicons]
    assert ranks != sorted(ranks)
    for args in (["merge", "-i", out / "amplicons.bed"], ["merge", "-i", out / "primers.bed"],
                 ["intersect", "-sorted", "-u", "-a", out / "amplicons.bed", "-b", out / "primers.bed"]):
        done = subprocess.run([bedtools, *map(str, args)], capture_output=True, text=True, timeout=60)
        assert done.returncode == 0 and not done.stderr, done.stderr
        assert done.stdout
    # The same lines in rank order are what bedtools refuses.
    by_rank = sorted((out / "amplicons.bed").read_text().splitlines(), key=lambda t: int(t.split("\t")[4]))
    (tmp_path / "by_rank.bed").write_text("\n".join(by_rank) + "\n")
    refused = subprocess.run([bedtools, "intersect", "-sorted", "-u", "-a", str(tmp_path / "by_rank.bed"),
                              "-b", str(out / "primers.bed")], capture_output=True, text=True, timeout=60)
    assert refused.returncode != 0


def test_design_probe_lies_inside_its_amplicon_between_the_primers(small, tmp_path):
    root, contigs = small
    proc = run_cli("design", root / "ref.fa", root / "others", "--pairs", "all", "--probe", "--probe-opt-size", "22",
                   "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    rows = read_table(tmp_path / "out" / "candidates.tsv")
    assert len(rows) == 3 and "3 of them with a probe" in proc.stdout
    seq = contigs["seq one|x/y"]
    for r in rows:
        probe, start, end = r["probe_seq"].upper(), int(r["start"]), int(r["end"])
        probe_start = int(r["probe_start"])
        assert seq[probe_start:probe_start + len(probe)] == probe
        assert start + len(r["left_primer_seq"]) <= probe_start
        assert probe_start + len(probe) <= end - len(r["right_primer_seq"])
        assert 68 <= float(r["probe_tm"]) <= 70 and 18 <= len(probe) <= 30
    probes = [line for line in read_bed(tmp_path / "out" / "primers.bed") if line[3].endswith("_probe")]
    assert probes == sorted(("seq", int(r["probe_start"]), int(r["probe_start"]) + len(r["probe_seq"]),
                             f"{r['header']}_probe", int(r["rank"]), "+") for r in rows)
    # The table with probe columns is still one that check reads.
    again = run_cli("check", tmp_path / "out" / "candidates.tsv", root / "others")
    assert again.returncode == 0, again.stderr
    assert len(again.stdout.splitlines()) == 4


def test_design_without_a_fitting_probe_keeps_the_pair(small, tmp_path):
    root, _ = small
    plain = run_cli("design", root / "ref.fa", root / "others", "--pairs", "all", "--out-dir", tmp_path / "plain")
    assert plain.returncode == 0, plain.stderr
    # No 18-27 base oligo melts at 85 degrees.
    proc = run_cli("design", root / "ref.fa", root / "others", "--pairs", "all", "--probe", "--probe-min-tm", "85",
                   "--probe-opt-tm", "86", "--probe-max-tm", "87", "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    rows = read_table(tmp_path / "out" / "candidates.tsv")
    assert [(r["probe_seq"], r["probe_start"], r["probe_tm"]) for r in rows] == [("", "", "")] * 3
    fields = lambda r: {k: v for k, v in r.items() if not k.startswith("probe_")}
    assert [fields(r) for r in rows] == read_table(tmp_path / "plain" / "candidates.tsv")


def test_pairs_with_a_probe_rank_first():
    import quorvex
    from quorvex_cli.design_table import rank as _rank
    from quorvex_cli.primer_design import PrimerPair

    tags = quorvex.PrimerSpecificityTag
    pair = lambda n, probe: PrimerPair(1, "c", f"c_region_{n}", 0, 300, "ACGT" * 30, 10, 130, "ACGTACGTACGTACGTAC",
                                       "GTACGTACGTACGTACGT", 60.0, 60.0, 0.5 * n, probe,
                                       40 if probe else None, 60.0 if probe else None)
    result = lambda n, tag: quorvex.PrimerSpecificityResult(f"c_region_{n}", 10, 130, tag, -1e9, "", 0.0, 0.0)
    pairs = [pair(1, ""), pair(2, "ACGTACGTACGTACGTACGT"), pair(3, ""), pair(4, "ACGTACGTACGTACGTACGA")]
    results = [result(1, tags.Specific_LowGlobalSim), result(2, tags.NonSpecific_Amplification),
               result(3, tags.Specific_PositionalMismatches), result(4, tags.Specific_PositionalMismatches)]
    ranked = _rank(pairs, results)
    # Probe first, then tag within each group.
    assert [p.header for p in ranked] == ["c_region_4", "c_region_2", "c_region_1", "c_region_3"]
    assert [p.row(True)[-3:] for p in ranked][2] == ["", "", ""]


def test_pairs_without_a_similar_target_rank_by_pair_penalty():
    """The extension's stand-in for "no similar target" grows with the
    amplicon's length; the ranking never sorts on it."""
    import quorvex
    from quorvex_cli.design_table import rank as _rank
    from quorvex_cli.primer_design import PrimerPair

    tag = quorvex.PrimerSpecificityTag.Specific_LowGlobalSim
    cases = [  # name, start, amplicon length, pair penalty, similarity
        ("long_cheap", 500, 101, 0.23, -1.8264e19), ("short_dear", 100, 100, 10.15, -1.8447e19),
        ("similar_low", 900, 150, 0.1, 42.5), ("similar_high", 1200, 150, 0.1, 61.0),
        ("tie_later", 3000, 120, 0.23, -1.81e19), ("tie_earlier", 2000, 130, 0.23, -1.80e19)]
    pairs = [PrimerPair(1, "c", name, 0, 5000, "ACGT" * 40, start, start + length, "ACGTACGTACGTACGTAC",
                        "GTACGTACGTACGTACGT", 60.0, 60.0, penalty) for name, start, length, penalty, _ in cases]
    results = [quorvex.PrimerSpecificityResult(name, start, start + length, tag, similarity, "", 0.0, 0.0)
               for name, start, length, _, similarity in cases]
    ranked = _rank(pairs, results)
    assert [p.header for p in ranked] == ["long_cheap", "tie_earlier", "tie_later", "short_dear", "similar_low",
                                          "similar_high"]


@pytest.mark.parametrize("header, chrom", [
    ("seq one|x/y", "seq"),
    ("tab1\tdesc", "tab1"),
    # samtools and bedtools cut at ASCII space and tab only.
    ("nbsp1\u00a0desc", "nbsp1\u00a0desc"),
    ("em\u2003space two", "em\u2003space"),
    ("  lead desc", "lead"),
    ("", "contig3"),
])
def test_record_identifiers_end_where_samtools_ends_them(header, chrom):
    from quorvex_cli.names import contig_name

    assert contig_name(header, 3) == chrom


@pytest.mark.parametrize("args, message", [
    (("--probe-opt-tm", "61"), "--probe-opt-tm needs --probe"),
    (("--probe", "--probe-opt-size", "31"), "--probe-opt-size 31 is not within the probe lengths, 18 to 30"),
    (("--probe", "--probe-min-tm", "62", "--probe-opt-tm", "60"),
     "--probe-min-tm 62, --probe-opt-tm 60 and --probe-max-tm 70 must be in increasing order"),
])
def test_design_refuses_bad_probe_options(small, tmp_path, args, message):
    root, _ = small
    proc = run_cli("design", root / "ref.fa", root / "others", *args, "--out-dir", tmp_path / "out")
    assert proc.returncode == 2 and message in proc.stderr
    assert not (tmp_path / "out").exists()


def revcomp(seq):
    return seq.translate(str.maketrans("ACGT", "TGCA"))[::-1]


def test_panel_skips_a_pair_built_to_dimerise():
    import primer3
    from quorvex_cli.panel import Assay, pick_panel

    first = Assay("a", (("left", "CGACGAGGCCGACTACATAC"), ("right", "GTCTCGAGGGTTGTTGAGCA")))
    # Its left primer is the reverse complement of the first pair's right one.
    dimer = Assay("b", (("left", revcomp("GTCTCGAGGGTTGTTGAGCA")), ("right", "AGGTTCCCATGCGCCATTTA")))
    other = Assay("c", (("left", "GTAGCGCGTTCGTTGACATC"), ("right", "GGCTAACTGCTGTAGGTGCA")))
    last = Assay("d", (("left", "ACCTAAGGCTCGGTGAAACG"), ("right", "GCATAGCTGCTAGCCTCCAA")))
    entries = pick_panel([first, dimer, other, last], 2, -9.0)
    # Two picked, so the walk stops before the last pair.
    assert [(e.assay.header, e.chosen) for e in entries] == [("a", True), ("b", False), ("c", True)]
    clash = entries[1].clash
    assert (clash.other, clash.oligo, clash.other_oligo) == ("a", "left", "right")
    expected = primer3.calc_heterodimer(dimer.oligos[0][1], first.oligos[1][1]).dg / 1000
    assert clash.interaction == "heterodimer" and clash.dg == pytest.approx(expected) and clash.dg < -20
    # A limit no dimer reaches keeps every pair.
    assert all(e.chosen for e in pick_panel([first, dimer, other, last], 4, -100.0))


def test_design_panel_follows_the_ranking(small, tmp_path):
    import primer3

    root, _ = small
    proc = run_cli("design", root / "ref.fa", root / "others", "--probe", "--panel", "2", "--max-dimer-dg", "-4",
                   "--out-dir", tmp_path / "out")
    assert proc.returncode == 0, proc.stderr
    ranked = read_table(tmp_path / "out" / "candidates.tsv")
    panel = read_table(tmp_path / "out" / "panel.tsv")
    assert [(r["rank"], r["header"], r["probe_seq"]) for r in panel] == \
        [(r["rank"], r["header"], r["probe_seq"]) for r in ranked[:len(panel)]]
    picked = [r for r in panel if r["decision"] == "picked"]
    assert 1 <= len(picked) <= 2 and panel[0]["decision"] == "picked"
    # With this strict limit the fixture's pairs do clash (checked below).
    assert len(picked) < len(panel)
    assert len(picked) == 2 or len(panel) == len(ranked)
    oligos = lambda r: {"left": r["left_primer_seq"], "right": r["right_primer_seq"], "probe": r["probe_seq"]}
    by_header = {r["header"]: r for r in panel}
    for r in panel:
        if r["decision"] == "picked":
            assert r["clashes_with"] == r["dg_kcal_per_mol"] == ""
            continue
        assert r["decision"] == "skipped"
        other = by_header[r["clashes_with"]]
        assert other["decision"] == "picked" and int(other["rank"]) < int(r["rank"])
        mine, theirs = r["oligos"].split("/")
        a, b = oligos(r)[mine], oligos(other)[theirs]
        dg = {"heterodimer": primer3.calc_heterodimer(a, b).dg,
              "3' end": min(primer3.calc_end_stability(a, b).dg, primer3.calc_end_stability(b, a).dg)}
        assert float(r["dg_kcal_per_mol"]) == pytest.approx(dg[r["interaction"]] / 1000, abs=0.005)
        assert float(r["dg_kcal_per_mol"]) < -4
    assert "Panel              " in proc.stdout


@pytest.mark.parametrize("args, message", [
    (("--max-dimer-dg", "-5"), "--max-dimer-dg needs --panel"),
    (("--panel", "0"), "0 is not a positive integer"),
])
def test_design_refuses_bad_panel_options(small, tmp_path, args, message):
    root, _ = small
    proc = run_cli("design", root / "ref.fa", root / "others", *args, "--out-dir", tmp_path / "out")
    assert proc.returncode == 2 and message in proc.stderr


@pytest.mark.parametrize("args, message", [
    (("--pairs", "0"), "0 is not a positive integer"),
    (("--pairs", "some"), "invalid integer 'some'"),
    (("--pairs", "all", "--alternatives", "3"), "--alternatives needs --pairs N: --pairs all designs one pair per region"),
    (("--alternatives", "0"), "0 is not a positive integer"),
])
def test_design_refuses_bad_best_first_options(small, tmp_path, args, message):
    root, _ = small
    proc = run_cli("design", root / "ref.fa", root / "others", *args, "--out-dir", tmp_path / "out")
    assert proc.returncode == 2 and message in proc.stderr
    assert not (tmp_path / "out").exists()

"""Regions conserved in a target group (quorvex_conserved, `regions
--conserved-in`, `design --conserved-in`) against the plain model, on a small
synthetic family whose stretches the group and the neighbours hold in
different ways."""

import csv
import errno
import shutil
from pathlib import Path

import pytest

import quorvex_conserved
from conftest import run_cli
from conserved_family import K, MIN_LENGTH, make_family, model_regions, read_fasta


@pytest.fixture(scope="module")
def family(tmp_path_factory):
    return make_family(tmp_path_factory.mktemp("family"))


def _rows(contigs):
    return [(c.header, c.sequence_length, [(r.start, r.end, r.subsequence) for r in c.regions]) for c in contigs]


def _spans(rows, stretches, ref):
    """The stretches whose every base some region covers, by name."""
    found = set()
    for name, seq in stretches.items():
        for header, _, regions in rows:
            contig = dict(read_fasta(ref))[header]
            at = contig.upper().find(seq.upper())
            if at >= 0 and any(s <= at and at + len(seq) <= e for s, e, _ in regions):
                found.add(name)
    return found


@pytest.mark.parametrize("fraction, both_strands, whole", [
    # N in the middle of `masked` in g2 splits it; g3 lacks `but_one`.
    (1.0, False, {"all", "flipped", "nb_rc"}),
    (0.75, False, {"all", "flipped", "nb_rc", "but_one", "masked"}),
    # 0.76 of 4 files is 3.04: all four.
    (0.76, False, {"all", "flipped", "nb_rc"}),
    # A neighbour's reverse complement removes `nb_rc` only with both strands.
    (1.0, True, {"all", "flipped"}),
    (0.5, True, {"all", "flipped", "but_one", "masked"}),
])
def test_regions_equal_the_plain_model(family, tmp_path, fraction, both_strands, whole):
    ref, neighbours, group, stretches = family
    report, fasta = tmp_path / "r.txt", tmp_path / "r.fasta"
    contigs = quorvex_conserved.conserved_regions(ref, neighbours, group, K, 2, MIN_LENGTH, str(report), str(fasta),
                                                  min_conserved=fraction, both_strands=both_strands)
    expected = model_regions(ref, neighbours, group, fraction, both_strands)
    assert _rows(contigs) == expected
    assert _spans(expected, stretches, ref) == whole
    # The FASTA file is the plain one: every region, in order.
    assert [seq for _, seq in read_fasta(fasta)] == [r[2] for _, _, regions in expected for r in regions]
    lines = report.read_text().splitlines()
    strands = "both strands" if both_strands else "forward strand"
    need = {1.0: 4, 0.75: 3, 0.76: 4, 0.5: 2}[fraction]
    assert lines[0] == (f"# CONSERVED IN: {group}  |  files: 4  |  min-conserved: {fraction:g} (at least {need} "
                        f"files, either strand)  |  neighbours: {strands}")
    assert lines[1] == "" and lines[2] == "HEADER: contig_1 first"


def test_the_split_around_an_N_in_a_group_genome(family, tmp_path):
    ref, neighbours, group, stretches = family
    rows = _rows(quorvex_conserved.conserved_regions(ref, neighbours, group, K, 1, MIN_LENGTH,
                                                     str(tmp_path / "r.txt"), str(tmp_path / "r.fa")))
    contig = dict(read_fasta(ref))["contig_2"]
    at = contig.find(stretches["masked"].lower())
    # Every k-mer over the N's position is missing from g2; both sides stay.
    assert [(s - at, e - at) for s, e, _ in rows[1][2] if at <= s < at + 400] == [(0, 200), (201, 400)]


@pytest.mark.parametrize("fraction, files, need", [
    (1.0, 7, 7), (0.7, 10, 7), (0.5, 3, 2), (1 / 3, 3, 1), (0.34, 3, 2), (0.1, 30, 3), (1e-9, 5, 1)])
def test_fraction_rounds_up_to_whole_files(fraction, files, need):
    assert quorvex_conserved.required_files(fraction, files) == need


@pytest.mark.parametrize("fraction", [0.0, -0.1, 1.01, float("nan")])
def test_fraction_outside_zero_one_is_refused(family, tmp_path, fraction):
    ref, neighbours, group, _ = family
    with pytest.raises(ValueError, match="min_conserved"):
        quorvex_conserved.conserved_regions(ref, neighbours, group, K, 1, MIN_LENGTH, str(tmp_path / "r.txt"),
                                            str(tmp_path / "r.fa"), min_conserved=fraction)
    assert not (tmp_path / "r.txt").exists()


def _group_with_unreadable(group, tmp_path):
    bad = tmp_path / "group_bad"
    shutil.copytree(group, bad)
    (bad / "g9.fa").mkdir()
    return bad


def test_an_unreadable_group_file_stops_the_run_and_writes_nothing(family, tmp_path):
    ref, neighbours, group, _ = family
    bad = _group_with_unreadable(group, tmp_path)
    report, fasta = tmp_path / "r.txt", tmp_path / "r.fa"
    with pytest.raises(OSError) as caught:
        quorvex_conserved.conserved_regions(ref, neighbours, str(bad), K, 2, MIN_LENGTH, str(report), str(fasta))
    assert caught.value.errno == errno.EISDIR
    assert caught.value.__notes__ == [f"while reading {bad / 'g9.fa'}"]
    proc = run_cli("regions", ref, neighbours, "--conserved-in", bad, "--report", report, "--fasta", fasta,
                   "--tsv", tmp_path / "r.tsv", cwd=tmp_path)
    assert proc.returncode == 1
    assert proc.stderr == (f"quorvex: error: region search failed: cannot read group genome '{bad / 'g9.fa'}': "
                           "Is a directory\n")
    assert not any(p.exists() for p in (report, fasta, tmp_path / "r.tsv"))


def test_command_writes_the_same_regions_and_tables(family, tmp_path):
    ref, neighbours, group, _ = family
    proc = run_cli("regions", ref, neighbours, "--conserved-in", group, "--min-conserved", "0.75", "--both-strands",
                   "--tsv", "r.tsv", "--json", "r.json", "-t", "2", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    expected = model_regions(ref, neighbours, group, 0.75, True)
    with open(tmp_path / "r.tsv", newline="") as f:
        rows = list(csv.reader(f, dialect="excel-tab"))
    assert rows[0] == ["header", "sequence_length", "start", "end", "subsequence"]
    assert rows[1:] == [[h, str(n), str(s), str(e), sub] for h, n, regions in expected for s, e, sub in regions]
    assert "[2/3] Counting conserved k-mers  --  4 group file(s), both strands, kept in >= 3" in proc.stdout
    report = (tmp_path / "ref.regions.txt").read_text()
    assert report.startswith(f"# CONSERVED IN: {group}  |  files: 4  |  min-conserved: 0.75 (at least 3 files, "
                             "either strand)  |  neighbours: both strands\n\nHEADER: contig_1 first\n")


def test_a_gzip_group_gives_the_same_files(family, tmp_path):
    # The group (and the neighbours) as .fa.gz files, one of them in two gzip
    # members: every output file equals the plain run's, byte for byte, but
    # the report's line that names the group folder.
    import gzip

    ref, neighbours, group, _ = family
    packed = {}
    for name, folder in (("neighbours", neighbours), ("group", group)):
        out = tmp_path / name
        out.mkdir()
        for i, path in enumerate(sorted(p for p in Path(folder).iterdir() if p.is_file())):
            data = path.read_bytes()
            cut = len(data) // 2 if i == 0 else len(data)
            (out / (path.name + ".gz")).write_bytes(gzip.compress(data[:cut]) + gzip.compress(data[cut:]))
        packed[name] = out
    args = ("--min-conserved", "0.75", "--both-strands", "--tsv", "r.tsv", "-t", "2")
    (tmp_path / "plain").mkdir()
    (tmp_path / "packed").mkdir()
    plain = run_cli("regions", ref, neighbours, "--conserved-in", group, *args, cwd=tmp_path / "plain")
    zipped = run_cli("regions", ref, packed["neighbours"], "--conserved-in", packed["group"], *args,
                     cwd=tmp_path / "packed")
    assert plain.returncode == 0 and zipped.returncode == 0, zipped.stderr
    for name in ("ref.regions.txt", "ref.regions.fasta", "r.tsv"):
        want = (tmp_path / "plain" / name).read_text().replace(str(group), "GROUP")
        got = (tmp_path / "packed" / name).read_text().replace(str(packed["group"]), "GROUP")
        assert got == want, name
    assert "4 group file(s)" in zipped.stdout


def test_command_refuses_what_cannot_show_conservation(family, tmp_path):
    ref, neighbours, group, _ = family
    (tmp_path / "empty").mkdir()
    (tmp_path / "n_copy").mkdir()
    shutil.copy(f"{neighbours}/n0.fa", tmp_path / "n_copy" / "n0.fa")
    (tmp_path / "mixed").mkdir()
    (tmp_path / "mixed" / "n0.fa").hardlink_to(tmp_path / "n_copy" / "n0.fa")
    cases = [
        (["--conserved-in", tmp_path / "empty"], 2, "quorvex: error: no group genomes in"),
        (["--conserved-in", group, "--min-conserved", "0"], 2,
         "quorvex regions: error: argument --min-conserved: '0' is not a fraction above 0 and at most 1"),
        (["--conserved-in", group, "--min-conserved", "1.5"], 2, "quorvex regions: error: argument --min-conserved"),
        (["--min-conserved", "0.5"], 2, "quorvex: error: --min-conserved needs --conserved-in"),
        (["--conserved-in", neighbours], 2, f"quorvex: error: --conserved-in '{neighbours}' is SEQUENCES_DIR"),
        (["--conserved-in", tmp_path / "missing"], 1, "quorvex: error: cannot read group folder"),
        (["--conserved-in", group, "--fasta", f"{group}/out.fa"], 1,
         f"quorvex: error: --fasta '{group}/out.fa' would be written inside --conserved-in"),
    ]
    for extra, code, start in cases:
        proc = run_cli("regions", ref, neighbours if "mixed" not in str(extra) else tmp_path / "n_copy", *extra,
                       cwd=tmp_path)
        assert proc.returncode == code, (extra, proc.stderr)
        assert proc.stderr.startswith(start), (extra, proc.stderr)
        assert proc.stderr.count("\n") == 1
    proc = run_cli("regions", ref, tmp_path / "n_copy", "--conserved-in", tmp_path / "mixed", cwd=tmp_path)
    assert proc.returncode == 1 and "is also the comparison genome" in proc.stderr
    assert not list(tmp_path.glob("*.regions.*"))


def test_design_counts_group_amplification_and_ranks_detecting_pairs_first(family, tmp_path):
    pytest.importorskip("primer3")
    pytest.importorskip("matplotlib")
    ref, neighbours, group, stretches = family
    # Every region's pair, those that miss a group genome included.
    proc = run_cli("design", ref, neighbours, "--conserved-in", group, "--min-conserved", "0.75", "-o", "out",
                   "-t", "2", "--pairs", "all", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    with open(tmp_path / "out" / "candidates.tsv", newline="") as f:
        rows = list(csv.DictReader(f, dialect="excel-tab"))
    assert rows and all(r.keys() >= {"group_amplified", "tag"} for r in rows)
    by_stretch = {next(n for n, seq in stretches.items() if r["region_sequence"].upper() in seq.upper()): r
                  for r in rows}
    # g3 lacks `but_one`.
    assert by_stretch["but_one"]["group_amplified"] == "3"
    assert by_stretch["all"]["group_amplified"] == "4"
    detecting = [r["group_amplified"] == "4" and r["tag"] != "NonSpecific_Amplification" for r in rows]
    assert detecting == sorted(detecting, reverse=True) and detecting[0] and not detecting[-1]
    assert (tmp_path / "out" / "regions.txt").read_text().startswith("# CONSERVED IN: ")
    assert "Group check  --  " in proc.stdout

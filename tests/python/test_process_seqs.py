"""End-to-end behaviour of process_seqs: results, files left behind, errors."""

import os
from pathlib import Path

import pytest

import quorvex
from conftest import write_fasta

REF = [("c1", "ACGTTGCAAGGCTTACCGATTGACC"), ("c2 plasmid", "ctctcNNNNggccatagtc")]


def revcomp(seq):
    return seq.translate(str.maketrans("ACGTacgt", "TGCAtgca"))[::-1]


def setup(tmp_path, ref=REF, comparisons=None):
    """Reference at tmp/ref.fa, comparison files in tmp/cmp; returns the paths."""
    cmp_dir = tmp_path / "cmp"
    cmp_dir.mkdir()
    for name, records in (comparisons or {}).items():
        write_fasta(cmp_dir / name, records)
    ref_path = write_fasta(tmp_path / "ref.fa", ref) if ref is not None else str(tmp_path / "ref.fa")
    return ref_path, str(cmp_dir), str(tmp_path / "out.txt"), str(tmp_path / "out.fa")


def run(ref_path, cmp_dir, report, fasta, k=4, min_len=0, max_abundance=1, threads=2):
    return quorvex.process_seqs(ref_path, cmp_dir, k, threads, min_len, report, fasta, max_abundance)


def regions(result):
    return [(c.header, c.sequence_length, [(r.start, r.end, r.subsequence) for r in c.regions]) for c in result]


@pytest.mark.parametrize(
    "case",
    [
        # name, how to break the inputs, which output files exist afterwards
        ("missing reference", dict(ref=None), set()),
        ("missing directory", dict(cmp="nowhere"), set()),
        ("report folder missing", dict(report="nodir/out.txt"), set()),
        ("fasta folder missing", dict(fasta="nodir/out.fa"), set()),
    ],
    ids=lambda c: c[0],
)
def test_failures_raise_oserror_and_leave_only_what_was_created(tmp_path, capfd, case):
    _, broken, left = case
    ref_path, cmp_dir, report, fasta = setup(tmp_path, ref=broken.get("ref", REF))
    if "cmp" in broken:
        cmp_dir = str(tmp_path / broken["cmp"])
    report = str(tmp_path / broken.get("report", "out.txt"))
    fasta = str(tmp_path / broken.get("fasta", "out.fa"))
    with pytest.raises(OSError) as err:
        run(ref_path, cmp_dir, report, fasta)
    assert err.value.args == ("No such file or directory (os error 2)",)
    assert err.value.errno == 2
    # Nothing is left behind, temporary files included.
    assert {p.name for p in tmp_path.iterdir() if p.is_file()} - {"ref.fa"} == left
    out = capfd.readouterr().out
    if broken.get("ref", REF) is None:
        assert out == ""  # nothing after the spinner
    if "report" in broken or "fasta" in broken:
        assert "Scanning 2 contig(s)" in out and "Contig scan done" not in out


def test_empty_reference_returns_empty_list_and_empty_files(tmp_path, capfd):
    ref_path, cmp_dir, report, fasta = setup(tmp_path, ref=[], comparisons={"a.fa": REF})
    assert run(ref_path, cmp_dir, report, fasta) == []
    assert Path(report).read_bytes() == b"" and Path(fasta).read_bytes() == b""
    out = capfd.readouterr().out
    assert "0 candidate k-mers retained" in out and "0 exclusive region(s) extracted" in out


@pytest.mark.parametrize(
    "name, comparisons, kwargs, want",
    [
        ("no comparison files", {}, {},
         [(0, 25, "ACGTTGCAAGGCTTACCGATTGACC")], ),
        ("max_abundance 0 keeps nothing", {"a.fa": [("x", "GGGG")]}, dict(max_abundance=0), []),
        ("comparison equal to reference", {"a.fa": REF}, {}, []),
        ("lower-case copy removes upper-case k-mers", {"a.fa": [("x", REF[0][1].lower())]}, {}, None),
        # Only the palindromes ACGT and TGCA are their own reverse complements;
        # TGCA's neighbours still cover its bases.
        ("reverse complement removes only palindromes", {"a.fa": [(h, revcomp(s)) for h, s in REF]}, {},
         [(1, 25, "CGTTGCAAGGCTTACCGATTGACC")]),
        ("other extensions are not comparison files", {"a.fa.gz": REF, "b.FA": REF, "c.txt": REF}, {},
         [(0, 25, "ACGTTGCAAGGCTTACCGATTGACC")]),
    ],
)
def test_subtraction_cases(tmp_path, capfd, name, comparisons, kwargs, want):
    paths = setup(tmp_path, comparisons=comparisons)
    result = run(*paths, **kwargs)
    assert [c.header for c in result] == ["c1", "c2 plasmid"]
    assert [c.sequence_length for c in result] == [25, 19]
    got_c1 = [(r.start, r.end, r.subsequence) for r in result[0].regions]
    if want is None:  # everything of c1 is gone, c2 untouched
        assert got_c1 == []
        assert [(r.start, r.end) for r in result[1].regions] == [(0, 5), (9, 19)]
    else:
        assert got_c1 == want
    capfd.readouterr()


def test_regions_match_files_and_case_is_kept(tmp_path, capfd):
    paths = setup(tmp_path, comparisons={"a.fa": [("x", "TTGCAAGG")]})
    result = run(*paths)
    assert regions(result) == [
        ("c1", 25, [(0, 6, "ACGTTG"), (8, 25, "AGGCTTACCGATTGACC")]),
        ("c2 plasmid", 19, [(0, 5, "ctctc"), (9, 19, "ggccatagtc")]),
    ]
    assert Path(paths[2]).read_text() == (
        "HEADER: c1\nREGIONS: 2 exclusive regions found\n"
        "\tRegion 1: 0-6 (length: 6)\n\tRegion 2: 8-25 (length: 17)\n\n"
        "HEADER: c2 plasmid\nREGIONS: 2 exclusive regions found\n"
        "\tRegion 1: 0-5 (length: 5)\n\tRegion 2: 9-19 (length: 10)\n\n"
    )
    assert Path(paths[3]).read_text() == (
        ">c1_region_1_0:6\nACGTTG\n>c1_region_2_8:25\nAGGCTTACCGATTGACC\n"
        ">c2 plasmid_region_1_0:5\nctctc\n>c2 plasmid_region_2_9:19\nggccatagtc\n"
    )
    # A second run with a length filter truncates both files.
    run(*paths, min_len=7)
    assert Path(paths[3]).read_text() == (
        ">c1_region_1_8:25\nAGGCTTACCGATTGACC\n>c2 plasmid_region_1_9:19\nggccatagtc\n"
    )
    capfd.readouterr()


def test_k_zero_gives_empty_regions_one_past_each_base(tmp_path, capfd):
    paths = setup(tmp_path, ref=[("z", "ANC")])
    result = run(*paths, k=0, max_abundance=5)
    assert regions(result) == [("z", 3, [(1, 1, ""), (3, 3, "")])]
    assert Path(paths[3]).read_text() == ">z_region_1_1:1\n>z_region_2_3:3\n"
    assert regions(run(*paths, k=0, max_abundance=5, min_len=1)) == [("z", 3, [])]
    capfd.readouterr()


def test_unreadable_comparison_file_is_warned_about_and_skipped(tmp_path, capfd):
    paths = setup(tmp_path, comparisons={"a.fa": [("x", "TTGCAAGG")]})
    os.mkdir(Path(paths[1]) / "sub.fa")
    (Path(paths[1]) / "bad.fa").write_bytes(b">x\nACGTTGCAAGG\n\xff\xfe\n")
    result = run(*paths)
    assert regions(result)[0][2] == [(0, 6, "ACGTTG"), (8, 25, "AGGCTTACCGATTGACC")]
    captured = capfd.readouterr()
    # Standard error is not a terminal here: the warnings still reach it.
    lines = sorted(captured.err.splitlines())
    assert lines == sorted([
        f'    WARNING: Error processing "{paths[1]}/sub.fa": Is a directory (os error 21)',
        f'    WARNING: Error processing "{paths[1]}/bad.fa": stream did not contain valid UTF-8',
    ])
    assert "3 comparison file(s)" in captured.out


@pytest.mark.parametrize("which", ["report", "fasta", "hard link"])
def test_output_naming_the_reference_is_refused(tmp_path, capfd, which):
    ref_path, cmp_dir, report, fasta = setup(tmp_path)
    before = Path(ref_path).read_bytes()
    clash = ref_path
    if which == "hard link":
        clash = str(tmp_path / "link.fa")
        os.link(ref_path, clash)
    if which == "fasta":
        fasta = clash
    else:
        report = clash
    with pytest.raises(OSError) as err:
        run(ref_path, cmp_dir, report, fasta)
    assert f'"{clash}"' in err.value.args[0]
    assert Path(ref_path).read_bytes() == before
    assert not (tmp_path / "out.txt").exists() and not (tmp_path / "out.fa").exists()
    capfd.readouterr()


def test_same_path_for_both_outputs_is_refused(tmp_path, capfd):
    ref_path, cmp_dir, report, _ = setup(tmp_path)
    with pytest.raises(OSError, match="name the same file"):
        run(ref_path, cmp_dir, report, report)
    assert not Path(report).exists()
    capfd.readouterr()


def panic_of(fn):
    with pytest.raises(BaseException) as err:
        fn()
    assert type(err.value).__name__ == "PanicException"
    assert not isinstance(err.value, Exception)
    return err.value.args[0]


def test_k_above_31_panics_on_the_reference_or_on_the_workers(tmp_path, capfd):
    paths = setup(tmp_path, comparisons={"a.fa": REF, "b.fa": REF})
    assert panic_of(lambda: run(*paths, k=32)) == "k must be <= 31 for u64 representation"
    # With no reference records the first sequence is met on a worker; the
    # call must end (no hang on the channel) with the worker's message.
    write_fasta(tmp_path / "ref.fa", [])
    assert panic_of(lambda: run(*paths, k=40)) == (
        "k-mer extraction thread panicked: k must be <= 31 for u64 representation"
    )
    # Nothing to read at all: no failure.
    empty = tmp_path / "empty"
    empty.mkdir()
    assert run(paths[0], str(empty), paths[2], paths[3], k=40) == []
    capfd.readouterr()

"""check_specificity end to end: results, order, console lines and failures."""

import json
import random
import re

import pytest

from conftest import run_python, run_python_on_pty, write_fasta

quorvex = pytest.importorskip("quorvex")

COMP = str.maketrans("ACGT", "TGCA")


def revcomp(s):
    return s.translate(COMP)[::-1]


def bases(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


@pytest.fixture
def genomes(tmp_path):
    """Two target files and the regions placed in them.

    Region kinds: exact copy in g1 (amplifies), copy in g2 with the left
    primer's 3'-terminal base changed (does not bind with limit 1), reverse
    complement in g2 (amplifies), and one that occurs nowhere.
    """
    rng = random.Random(5)
    regions = {name: bases(rng, 120) for name in ("exact", "mismatch", "reverse", "absent")}
    mutated = regions["mismatch"]
    mutated = mutated[:19] + ("A" if mutated[19] != "A" else "C") + mutated[20:]
    g1 = bases(rng, 3000) + regions["exact"] + bases(rng, 3000)
    g2 = bases(rng, 2000) + mutated + bases(rng, 2000) + revcomp(regions["reverse"]) + bases(rng, 900)
    d = tmp_path / "targets"
    d.mkdir()
    write_fasta(d / "a.fa", [("g1 first genome", g1)], width=70)
    write_fasta(d / "b.fasta", [("g2", g2)], width=60)
    (d / "notes.txt").write_text("not a sequence file\n")
    return d, regions


# name -> (tag, max_similarity, target, left penalty, right penalty) with the
# default weights, threshold 90 and limit 1.
EXPECTED = {
    "exact": ("NonSpecific_Amplification", 100.0, "g1 first genome", 0.0, 0.0),
    "mismatch": ("Specific_PositionalMismatches", 100.0 * (1 - 1 / 120), "g2", 3.0, 0.0),
    "reverse": ("NonSpecific_Amplification", 100.0, "g2", 0.0, 0.0),
    "absent": ("Specific_LowGlobalSim", 100.0 * (1 - 18446744073709551615 / 120), "", -1.0, -1.0),
}

RUN = """
import json, quorvex as q
regions = json.loads({regions!r})
order = {order!r}
cands = [q.PrimerCandidate(f"{{n}}#{{i}}", regions[n], i, i + 120, regions[n][:20],
                           regions[n][-20:], 0, 119) for i, n in enumerate(order)]
res = q.check_specificity(cands, {dir!r}, {threshold!r}, {limit!r}, {threads!r}, {penalties!r})
print("RESULTS", json.dumps([[r.region_header, r.region_start, r.region_end, str(r.tag),
                              r.max_similarity, r.most_similar_target, r.left_primer_penalty,
                              r.right_primer_penalty] for r in res]))
"""


def run_check(d, regions, order, threads=2, threshold=90.0, limit=1, penalties=(), env=None):
    code = RUN.format(regions=json.dumps(regions), order=list(order), dir=str(d),
                      threshold=threshold, limit=limit, threads=threads,
                      penalties=list(penalties))
    proc = run_python(code, env=env)
    assert proc.returncode == 0, proc.stderr.decode()
    out = proc.stdout.decode()
    head, _, tail = out.partition("RESULTS ")
    return head, json.loads(tail)


@pytest.mark.parametrize("threads", [1, 2, 8])
def test_results_keep_candidate_order_for_any_pool_size(genomes, threads):
    d, regions = genomes
    order = ["absent", "exact", "mismatch", "reverse"] * 6
    _, results = run_check(d, regions, order, threads=threads)
    assert [r[0] for r in results] == [f"{n}#{i}" for i, n in enumerate(order)]
    for i, (name, r) in enumerate(zip(order, results)):
        assert r[1:3] == [i, i + 120]
        assert tuple(r[3:]) == EXPECTED[name], name


def test_console_lines_are_exact(genomes):
    d, regions = genomes
    out, _ = run_check(d, regions, ["exact", "absent", "mismatch", "reverse", "exact"])
    assert out == (
        "      Loaded 2 target sequence(s) from disk\n"
        "\n"
        "[3/3] Specificity check  --  5 candidate(s)  x  2 target sequence(s)\n"
        "      Done. Specificity check done:\n"
        "        Specific (low global similarity)  1\n"
        "        Specific (positional mismatches)  1\n"
        "        Non-Specific (amplification)      3\n"
    )


def test_console_lines_styled_when_colour_is_forced(genomes):
    d, regions = genomes
    out, _ = run_check(d, regions, ["exact"], env={"CLICOLOR_FORCE": "1"})
    lines = out.splitlines()
    assert "\x1b[" in lines[0] and "\x1b[" in lines[2] and "\x1b[" in lines[3]
    # Only the label, the words and the numbers are styled.
    plain = re.sub("\x1b\\[[0-9;]*m", "", out)
    assert plain.splitlines()[2] == "[3/3] Specificity check  --  1 candidate(s)  x  2 target sequence(s)"
    assert plain.splitlines()[-1] == "        Non-Specific (amplification)      1"


@pytest.mark.parametrize("penalties", [[], [9.0] * 5, [9.0] * 7])
def test_penalty_arrays_of_other_lengths_use_the_defaults(genomes, penalties):
    d, regions = genomes
    _, results = run_check(d, regions, ["mismatch"], penalties=penalties, limit=5)
    assert results[0][6] == 3.0
    assert results[0][3] == "NonSpecific_Amplification"


def test_six_penalty_weights_are_used_in_order(genomes):
    d, regions = genomes
    _, results = run_check(d, regions, ["mismatch"], penalties=[1.0, 2, 3, 4, 5, 7.5], limit=5)
    assert results[0][6] == 7.5
    assert results[0][3] == "Specific_PositionalMismatches"


def test_empty_candidate_list(genomes):
    d, regions = genomes
    out, results = run_check(d, regions, [])
    assert results == []
    assert "[3/3] Specificity check  --  0 candidate(s)  x  2 target sequence(s)\n" in out
    assert out.endswith(
        "        Specific (low global similarity)  0\n"
        "        Specific (positional mismatches)  0\n"
        "        Non-Specific (amplification)      0\n"
    )


def test_directory_without_sequence_files(genomes, tmp_path):
    _, regions = genomes
    empty = tmp_path / "empty"
    empty.mkdir()
    out, results = run_check(empty, regions, ["exact", "absent"])
    assert out.startswith("      Loaded 0 target sequence(s) from disk\n")
    assert [tuple(r[3:]) for r in results] == [EXPECTED["absent"]] * 2


def test_missing_directory_raises_oserror_before_the_stage_header(tmp_path):
    code = f"""
    import quorvex as q
    c = q.PrimerCandidate("c", "ACGTACGT", 0, 8, "ACG", "CGT", 0, 7)
    try:
        q.check_specificity([c], {str(tmp_path / "missing")!r}, 90.0, 1, 1, [])
    except OSError as e:
        print("OSError", e.args)
    """
    proc = run_python(code)
    assert proc.returncode == 0, proc.stderr.decode()
    assert proc.stdout.decode() == "OSError ('No such file or directory (os error 2)',)\n"


def test_empty_region_raises_panic_and_prints_no_summary(genomes):
    d, _ = genomes
    code = f"""
    import quorvex as q
    ok = q.PrimerCandidate("ok", "ACGTACGTAC", 0, 10, "ACG", "GTA", 0, 9)
    bad = q.PrimerCandidate("bad", "", 0, 0, "", "", 0, 0)
    try:
        q.check_specificity([ok, bad, ok], {str(d)!r}, 90.0, 1, 2, [])
    except Exception:
        print("caught as Exception")
    except BaseException as e:
        print(type(e).__name__, e.args)
    """
    proc = run_python(code)
    assert proc.returncode == 0, proc.stderr.decode()
    out = proc.stdout.decode()
    assert out.endswith("PanicException ('Pattern is empty',)\n")
    assert "[3/3]" in out and "Done." not in out


@pytest.mark.parametrize("fails", [False, True])
def test_bar_is_cleared_on_success_and_left_drawn_on_failure(genomes, fails):
    d, regions = genomes
    region = regions["exact"]
    code = f"""
    import quorvex as q
    ok = q.PrimerCandidate("ok", {region!r}, 0, 120, "A", "A", 0, 119)
    bad = q.PrimerCandidate("bad", "", 0, 0, "", "", 0, 0)
    try:
        q.check_specificity([ok, ok] + ([bad] if {fails!r} else []), {str(d)!r}, 90.0, 1, 1, [])
    except BaseException as e:
        print(type(e).__name__)
    """
    rc, out, err = run_python_on_pty(code)
    out = out.decode()
    assert rc == 0
    assert "Checking  " in err and " primers " in err
    after_last_draw = err[err.rindex("primers"):]
    if fails:
        assert out.endswith("PanicException\n")
        assert "\x1b[2K" not in after_last_draw
    else:
        assert "Done." in out
        assert "\x1b[2K" in after_last_draw


@pytest.mark.parametrize("place", ["first", "middle", "last"])
def test_a_bad_target_fails_the_call_before_anything_is_evaluated(tmp_path, place):
    # Files are listed by name: the bad one sorts first, between or after the
    # good ones. The failure names it, and comes before the targets' count.
    rng = random.Random(3)
    region = bases(rng, 120)
    d = tmp_path / "targets"
    d.mkdir()
    write_fasta(d / "b.fa", [("g1", bases(rng, 500) + region)])
    write_fasta(d / "d.fa", [("g2", bases(rng, 500))])
    bad = d / {"first": "a.fa", "middle": "c.fa", "last": "e.fa"}[place]
    bad.write_bytes(b">bad\nAC\xffGT\n")
    code = f"""
    import quorvex as q
    c = q.PrimerCandidate("c", {region!r}, 0, 120, {region[:20]!r}, {region[-20:]!r}, 0, 119)
    try:
        q.check_specificity([c], {str(d)!r}, 90.0, 1, 2, [])
    except OSError as e:
        print("ERROR", str(e), e.__notes__)
    """
    proc = run_python(code)
    out = proc.stdout.decode()
    assert proc.returncode == 0, proc.stderr.decode()
    assert out.endswith(f"ERROR stream did not contain valid UTF-8 ['while reading {bad}']\n")
    assert "Loaded" not in out and "Specificity check" not in out


def _mutated(base):
    return "A" if base != "A" else "C"


@pytest.mark.parametrize("target_of, tag", [
    # Three bases inserted into the interior, and a mismatch three bases
    # before the right primer's site: both primers' sites are perfect.
    (lambda r, n: r[:100] + "GTA" + r[100:n - 23] + _mutated(r[n - 23]) + r[n - 22:],
     "NonSpecific_Amplification"),
    # Three interior bases deleted, and a mismatch at the right primer's
    # 3'-terminal base (the first base of its site on this strand).
    (lambda r, n: r[:100] + r[103:n - 20] + _mutated(r[n - 20]) + r[n - 19:],
     "Specific_PositionalMismatches"),
], ids=["insertion-before-the-site", "deletion-before-the-site"])
def test_primer_sites_are_read_where_the_region_has_them(tmp_path, capfd, target_of, tag):
    """A gap in the amplicon's interior does not move the primer sites: each
    site is read in the region's positions through the alignment."""
    rng = random.Random(27)
    region = bases(rng, 200)
    n = len(region)
    folder = tmp_path / "targets"
    folder.mkdir()
    write_fasta(folder / "t.fa", [("t", bases(rng, 500) + target_of(region, n) + bases(rng, 500))])
    candidate = quorvex.PrimerCandidate("c", region, 0, n, region[:20], revcomp(region[-20:]), 0, n - 1)
    [result] = quorvex.check_specificity([candidate], str(folder), 80.0, 3, 1, [])
    capfd.readouterr()
    assert result.max_similarity == pytest.approx(100.0 * (1 - 4 / n))
    assert str(result.tag) == tag
    assert (result.left_primer_penalty, result.right_primer_penalty) == ((0.0, 0.0) if tag.startswith("Non")
                                                                         else (0.0, 3.0))

"""The primer-first product search (`quorvex pcr`, quorvex_pcr and the columns
it adds to `check`) on targets with products planted on purpose: the sites an
in-silico PCR must find (a random interior, a bulge, an IUPAC code, a primer
facing itself, either strand) and those it must not (too many edits, too
long), with the binding call of each."""

import csv
import gzip
import random

import pytest

from conftest import local_cluster, run_cli, write_fasta

LEFT = "GATCGGATCCTAGCATGCAA"
RIGHT = "TTGCCAGTACGGATAGCTCA"
OTHER_LEFT = "CCTAGACGTTAGCAGGTCAT"
OTHER_RIGHT = "AGTCCGATTGCAACCGGTAT"
COMPLEMENT = str.maketrans("ACGT", "TGCA")


def rc(s):
    return s.translate(COMPLEMENT)[::-1]


def candidate_table(path, rows, probes=None):
    fields = ["header", "region_sequence", "start", "end", "left_primer_seq", "right_primer_seq",
              "left_primer_offset", "right_primer_offset"] + (["probe_seq"] if probes else [])
    with open(path, "w", newline="") as f:
        w = csv.writer(f, dialect="excel-tab", lineterminator="\n")
        w.writerow(fields)
        for i, (header, left, right) in enumerate(rows):
            region = left + "A" * 120 + rc(right.replace("R", "A").replace("N", "A"))
            w.writerow([header, region, 0, len(region), left, right, 0, len(region) - 1] +
                       ([probes[i]] if probes else []))
    return str(path)


@pytest.fixture(scope="module")
def planted(tmp_path_factory):
    """Two target files; `expected` holds every product that the defaults
    must find, as (header, file, target, start, end, fwd, rev, fwd_edits,
    rev_edits, call)."""
    root = tmp_path_factory.mktemp("pcr")
    rng = random.Random(27)

    def bases(n):
        return "".join(rng.choice("ACGT") for _ in range(n))

    # Plants lie over 2,000 bases apart: no two of them make a product.
    t1, t2 = list(bases(12000)), list(bases(17000))

    def plant(seq, at, text):
        seq[at:at + len(text)] = text
        return at, at + len(text)

    expected = []
    # A perfect product around a random interior: the region is nowhere, the
    # primers are.
    s, e = plant(t1, 500, LEFT + bases(150) + rc(RIGHT))
    expected.append(("pair", "a.fa", "t1", s, e, "left", "right", 0, 0, "likely"))
    # The same on the reverse strand, the left site with one base missing.
    bulged = LEFT[:8] + LEFT[9:]
    s, e = plant(t1, 4000, rc(bulged + bases(160) + rc(RIGHT)))
    expected.append(("pair", "a.fa", "t1", s, e, "right", "left", 0, 1, "likely"))
    # The left primer facing itself.
    s, e = plant(t1, 8000, LEFT + bases(300) + rc(LEFT))
    expected.append(("pair", "a.fa", "t1", s, e, "left", "left", 0, 0, "likely"))
    # A 3'-terminal mismatch on the right site: weak.
    s, e = plant(t2, 700, LEFT + bases(200) + rc(RIGHT[:-1] + "G"))
    expected.append(("pair", "b.fa.gz", "t2", s, e, "left", "right", 0, 1, "weak"))
    # Three mismatches spread over the left site: found, weak.
    three = "".join(("T" if c != "T" else "A") if i in (4, 10, 15) else c for i, c in enumerate(LEFT))
    s, e = plant(t2, 3700, three + bases(180) + rc(RIGHT))
    expected.append(("pair", "b.fa.gz", "t2", s, e, "left", "right", 3, 0, "weak"))
    # Four mismatches: beyond the default limit.
    four = "".join(("T" if c != "T" else "A") if i in (2, 7, 11, 16) else c for i, c in enumerate(LEFT))
    plant(t2, 6700, four + bases(180) + rc(RIGHT))
    # Longer than 2,000 bases.
    plant(t2, 9700, LEFT + bases(2100) + rc(RIGHT))
    # The degenerate candidate's product: R stands for G here.
    s, e = plant(t2, 14500, OTHER_LEFT.replace("R", "G") + bases(140) + rc(OTHER_RIGHT))
    expected.append(("degenerate", "b.fa.gz", "t2", s, e, "left", "right", 0, 0, "likely"))
    folder = root / "targets"
    folder.mkdir()
    write_fasta(folder / "a.fa", [("t1 first target", "".join(t1))], 70)
    with gzip.open(folder / "b.fa.gz", "wt") as f:
        f.write(">t2\n" + "".join(t2) + "\n")
    table = candidate_table(root / "candidates.tsv",
                            [("pair", LEFT, RIGHT), ("degenerate", OTHER_LEFT[:3] + "R" + OTHER_LEFT[4:], OTHER_RIGHT)])
    return root, folder, table, expected


def key(row):
    return (row["header"], row["target_file"], row["target"], int(row["start"]), int(row["end"]), row["fwd_primer"],
            row["rev_primer"], int(row["fwd_edits"]), int(row["rev_edits"]), row["call"])


def in_listing_order(folder, expected):
    """Candidates first, then target files as the folder lists them."""
    import quorvex_stages

    names = [p.rsplit("/", 1)[-1] for p in quorvex_stages.list_fasta_files(str(folder))]
    candidates = list(dict.fromkeys(k[0] for k in expected))
    return sorted(expected, key=lambda k: (candidates.index(k[0]), names.index(k[1]), k[3]))


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, dialect="excel-tab"))


def test_pcr_finds_every_planted_product_and_none_beyond_the_limits(planted, tmp_path):
    root, folder, table, expected = planted
    out, bed = tmp_path / "products.tsv", tmp_path / "products.bed"
    done = run_cli("pcr", table, folder, "-o", out, "--bed", bed)
    assert done.returncode == 0, done.stderr
    rows = read_tsv(out)
    assert [key(r) for r in rows] == in_listing_order(folder, expected)
    assert all(r["probe_edits"] == "" and len(r["fwd_tm"].split(".")[1]) == 1 for r in rows)
    assert all(min(float(r["fwd_tm"]), float(r["rev_tm"])) > 45 for r in rows if r["call"] == "likely")
    assert "6 product(s): 4 likely, 2 weak; 2 of 2 candidate(s) with a likely product" in done.stdout
    lines = [line.split("\t") for line in bed.read_text().splitlines()]
    assert [(c, int(s), int(e)) for c, s, e, *_ in lines] == sorted((k[2], k[3], k[4]) for k in expected)
    assert [(n, int(score), strand) for _, _, _, n, score, strand in lines][:3] == [
        ("pair", 0, "+"), ("pair", 1, "-"), ("pair", 0, "+")]
    # Wider limits find what the defaults leave out.
    more = run_cli("pcr", table, folder, "-o", tmp_path / "more.tsv", "--max-edits", "4", "--max-product", "2300")
    assert more.returncode == 0, more.stderr
    extra = {(r["start"], r["length"], r["fwd_edits"]) for r in read_tsv(tmp_path / "more.tsv")}
    assert ("6700", "220", "4") in extra and ("9700", "2140", "0") in extra
    # The 3' end held exactly: the terminal mismatch is no site.
    exact = run_cli("pcr", table, folder, "-o", tmp_path / "exact.tsv", "--exact-3prime", "1")
    assert exact.returncode == 0, exact.stderr
    assert [key(r) for r in read_tsv(tmp_path / "exact.tsv")] == in_listing_order(folder, [k for k in expected
                                                                                          if k[3] != 700])


def test_check_counts_the_products_that_the_region_check_cannot_see(planted, tmp_path):
    root, folder, table, expected = planted
    out = tmp_path / "check.tsv"
    done = run_cli("check", table, folder, "-o", out)
    assert done.returncode == 0, done.stderr
    rows = {r["region_header"]: r for r in read_tsv(out)}
    # The planted interiors are random: the region check sees nothing similar,
    # the primers amplify anyway.
    assert rows["pair"]["tag"] == "Specific_LowGlobalSim"
    assert (rows["pair"]["products"], rows["pair"]["weak_products"]) == ("3", "2")
    assert rows["pair"]["closest_target"] == "t1" and rows["pair"]["closest_length"] == "190"
    assert rows["degenerate"]["products"] == "1"
    plain = run_cli("check", table, folder, "--no-products")
    assert plain.returncode == 0, plain.stderr
    assert plain.stdout.splitlines()[0].split("\t")[-1] == "right_primer_penalty"


@pytest.mark.parametrize("text, message", [
    ("GATCGGATC CTAGCATGCAA", "' ' is not an IUPAC nucleotide code"),
    ("GATCGGATCXTAGCATGCAA", "'X' is not an IUPAC nucleotide code"),
    ("A" * 65, "65 bases, more than the 64"),
])
def test_pcr_refuses_oligos_it_cannot_search(planted, tmp_path, text, message):
    root, folder, _, _ = planted
    table = candidate_table(tmp_path / "bad.tsv", [("bad", LEFT, RIGHT)], probes=[text])
    done = run_cli("pcr", table, folder)
    assert done.returncode == 1 and message in done.stderr and "bad.tsv:2: column 'probe_seq'" in done.stderr


def test_a_probe_site_inside_a_product_is_counted(planted, tmp_path):
    root, folder, _, _ = planted
    import quorvex_pcr

    t1 = open(folder / "a.fa").read().split("\n", 1)[1].replace("\n", "")
    probe = t1[600:624]  # inside the first planted product
    products = quorvex_pcr.find_products([quorvex_pcr.Oligos("pair", LEFT, RIGHT, probe)], str(folder))
    first = [p for p in products if p.start == 500]
    assert [p.probe_edits for p in first] == [0]
    assert all(p.probe_edits is None for p in products if p.start != 500)


@pytest.mark.parametrize("site, call", [
    (LEFT, "likely"),
    (LEFT[:9] + "T" + LEFT[10:], "likely"),                 # one mismatch inside
    (LEFT[:-1] + "T", "weak"),                               # the 3'-terminal base
    ("GATAGGATCCTTGCATGAAA", "weak"),                        # three mismatches (Tm about 38 °C)
])
def test_the_binding_call(site, call):
    from quorvex_pcr.binding import own_tm, product_call, site_binding

    perfect = (site_binding(RIGHT, RIGHT), own_tm(RIGHT), len(RIGHT))
    matched = len(site) - next((i for i, (a, b) in enumerate(zip(LEFT[::-1], site[::-1])) if a != b), len(site))
    assert product_call(((site_binding(LEFT, site), own_tm(LEFT), len(site) - matched), perfect), 12.0) == call


def test_a_cluster_finds_what_one_machine_finds(planted):
    pytest.importorskip("distributed")
    import distributed
    import quorvex_pcr

    root, folder, table, _ = planted
    candidates = [quorvex_pcr.Oligos("pair", LEFT, RIGHT), quorvex_pcr.Oligos("other", OTHER_LEFT, RIGHT)]
    here = quorvex_pcr.find_products(candidates, str(folder))
    with local_cluster() as cluster, distributed.Client(cluster) as client:
        there = quorvex_pcr.find_products(candidates, str(folder), client=client, files_per_task=1)
    assert len(here) == 5
    assert there == here


def test_the_package_type_checks_strictly(tmp_path):
    pytest.importorskip("mypy")
    import os
    import shutil
    import subprocess
    import sys
    from pathlib import Path

    src = Path(__file__).resolve().parents[2] / "src"
    shutil.copy(src / "stubs" / "quorvex_stages-stubs" / "__init__.pyi", tmp_path / "quorvex_stages.pyi")
    shutil.copy(src / "stubs" / "quorvex-stubs" / "__init__.pyi", tmp_path / "quorvex.pyi")
    env = dict(os.environ, MYPYPATH=str(tmp_path), MYPY_CACHE_DIR=str(tmp_path / ".cache"))
    done = subprocess.run([sys.executable, "-m", "mypy", "--strict", "-p", "quorvex_pcr"], capture_output=True,
                          text=True, env=env, cwd=src / "cli", timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr

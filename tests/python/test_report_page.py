"""report.html: one file that needs nothing else, whose table sorts, filters
and pages in a real browser (headless Chromium, driven over the DevTools
protocol), and whose details show each pair's oligos."""

import csv
import io
import json
import os
import random
import re

import pytest

from chromium_page import ChromiumPage, find_chromium
from conftest import run_cli

TAGS = ("Specific_LowGlobalSim", "Specific_PositionalMismatches", "NonSpecific_Amplification")
ROWS = "Array.from(document.querySelectorAll('#ranked tbody tr.row'))"


def needs_chromium():
    if find_chromium() is not None:
        return
    if os.geteuid() == 0:
        # As root the set-up script installs it: CI must run these tests.
        pytest.fail("chromium is missing; tools/ensure-debian-packages.sh installs it")
    pytest.skip("chromium is not installed (as root, tools/ensure-debian-packages.sh installs it)")


def read_table(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, dialect="excel-tab"))
    return [dict(zip(rows[0], row)) for row in rows[1:]]


def column(page, name):
    """The text of one column of the rows on screen."""
    index = page.evaluate(f"Array.from(document.querySelectorAll('#ranked thead th')).findIndex("
                          f"th => th.textContent === {json.dumps(name)})")
    assert index >= 0, name
    return page.evaluate(f"{ROWS}.map(r => r.cells[{index}].textContent)")


def click_header(page, name):
    page.evaluate(f"Array.from(document.querySelectorAll('#ranked thead button')).find("
                  f"b => b.textContent === {json.dumps(name)}).click()")


def choose_tag(page, tag):
    page.evaluate(f"(() => {{ const s = document.getElementById('tag-filter'); s.value = {json.dumps(tag)};"
                  " s.dispatchEvent(new Event('change')); })()")


def find_text(page, text):
    """Types into the text filter and waits for the rows it leaves."""
    page.evaluate(f"(() => {{ const box = document.getElementById('text-filter'); box.value = {json.dumps(text)};"
                  " box.dispatchEvent(new Event('input')); })()")
    wanted = text.lower()
    page.wait_for(f"{ROWS}.every(r => r.textContent.toLowerCase().includes({json.dumps(wanted)})) && "
                  f"(document.getElementById('shown').textContent !== '' )")


def shown(page):
    return page.evaluate("document.getElementById('shown').textContent")


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    pytest.importorskip("primer3")
    pytest.importorskip("matplotlib")
    out = tmp_path_factory.mktemp("report") / "demo"
    proc = run_cli("demo", "--out-dir", out, "--threads", 2)
    assert proc.returncode == 0, proc.stderr
    return out


def test_the_page_holds_everything_it_shows(demo):
    page = (demo / "report.html").read_text(encoding="utf-8")
    # No script, style or picture is fetched: every src and href is data.
    assert re.findall(r'<script[^>]*\bsrc=', page) == []
    assert all(url.startswith("data:") for url in re.findall(r'\b(?:src|href)="([^"]*)"', page))
    assert page.count("data:image/svg+xml;base64,") == 2
    table = json.loads(re.search(r'<script type="application/json" id="table-data">(.*?)</script>',
                                 page, re.S).group(1))
    with open(demo / "candidates.tsv", newline="", encoding="utf-8") as f:
        lines = list(csv.reader(f, dialect="excel-tab"))
    assert table["columns"] == lines[0] and table["rows"] == lines[1:]
    record = json.loads(re.search(r'<script type="application/json" id="run-record">(.*?)</script>',
                                  page, re.S).group(1))
    assert record == json.loads((demo / "run.json").read_text()) and record["counts"]["oligos"] == 8


def test_a_column_the_table_gains_reaches_the_details():
    from quorvex_cli.report_table import MORE_SECTION, ReportTable, detail_sections

    text = "rank\theader\ttag\tmax_similarity\toff_target_products\n1\tp\tSpecific_LowGlobalSim\t\t2\n"
    table = ReportTable.from_tsv("t", text)
    sections = dict(detail_sections(table.columns))
    assert sections["Region check"] == [2, 3]
    assert sections[MORE_SECTION] == [table.columns.index("off_target_products")]


def test_demo_report_in_a_browser(demo):
    needs_chromium()
    ranked = read_table(demo / "candidates.tsv")
    oligos = {o["name"]: o for o in read_table(demo / "oligos.tsv")}
    with ChromiumPage() as page:
        page.open(demo / "report.html")
        assert column(page, "header") == [r["header"] for r in ranked]
        # Sorting: by rank the other way, then by tag (ties keep their order).
        click_header(page, "rank")
        click_header(page, "rank")
        assert column(page, "rank") == [r["rank"] for r in reversed(ranked)]
        click_header(page, "tag")
        assert column(page, "header") == [r["header"] for r in sorted(ranked, key=lambda r: r["tag"])]
        # Filtering by tag, then by text.
        chosen = [r["header"] for r in ranked if r["tag"] == "NonSpecific_Amplification"]
        assert 0 < len(chosen) < len(ranked)
        choose_tag(page, "NonSpecific_Amplification")
        assert column(page, "header") == chosen
        choose_tag(page, "")
        find_text(page, "contig_2")
        assert sorted(column(page, "header")) == sorted(r["header"] for r in ranked if r["contig"] == "contig_2")
        find_text(page, "")
        page.wait_for(f"{ROWS}.length === {len(ranked)}")
        # A row's details: its oligos with the sheet's Tm, its product, its
        # check (the last pair meets the demo's decoy).
        click_header(page, "rank")
        page.evaluate(f"{ROWS}[{len(ranked) - 1}].click()")
        details = page.evaluate("document.querySelector('#ranked tr.details').innerText")
        last = ranked[-1]
        for suffix, seq in (("F", last["left_primer_seq"]), ("R", last["right_primer_seq"])):
            line = next(text for text in details.splitlines() if seq in text)
            tm = float(line.split("\t")[3])
            assert tm == pytest.approx(float(oligos[f"{last['header']}_{suffix}"]["tm"]), abs=0.06)
        assert "relative_1_decoy" in details and last["region_sequence"] in details
        assert f"{int(last['end']) - int(last['start'])} bases" in details
        page.evaluate(f"{ROWS}[{len(ranked) - 1}].click()")
        assert page.evaluate("document.querySelector('#ranked tr.details')") is None
        page.evaluate("window.scrollTo(0, 0)")
        shot = page.screenshot()
        assert page.console_errors() == []
        # Nothing was fetched but the page and its own data.
        assert all(url == (demo / "report.html").resolve().as_uri() or url.startswith("data:")
                   for url in page.requested_urls())
    assert_not_blank(shot)


def assert_not_blank(png):
    from PIL import Image

    image = Image.open(io.BytesIO(png)).convert("RGB")
    assert image.size == (1280, 900)
    colours = image.getcolors(maxcolors=1 << 20)
    background = max(colours)[1]
    inked = sum(count for count, colour in colours if colour != background)
    # Text, the count boxes, the tag chips and the table's first rows.
    assert len(colours) > 50 and inked > 0.03 * image.size[0] * image.size[1]


def big_table(rows, seed=5):
    """A ranked table of `rows` rows with a numeric column that has empty
    values (max_similarity), names that sort by their numbers, and a group
    count of two genomes."""
    rng = random.Random(seed)
    out = io.StringIO()
    out.write("rank\theader\ttag\tmax_similarity\tnote\tgroup_amplified\n")
    for rank in range(1, rows + 1):
        similarity = "" if rng.random() < 0.2 else f"{rng.uniform(50, 100):.2f}"
        out.write(f"{rank}\tpair_{rng.randint(1, 5000)}\t{rng.choice(TAGS)}\t{similarity}\t"
                  f"{rng.choice(('alpha', 'beta', 'gamma'))}{rank % 7}\t{rank % 3}\n")
    return out.getvalue()


def test_a_large_table_pages_sorts_and_filters(tmp_path):
    needs_chromium()
    from quorvex_cli.report_page import report_page
    from quorvex_cli.report_table import ReportTable

    table = ReportTable.from_tsv("Ranked pairs", big_table(1500))
    rows = table.records()
    page_text = report_page({"command": "design"}, table, group_genomes=["s1.fa", "s2.fa"])
    (tmp_path / "report.html").write_text(page_text, encoding="utf-8")
    with ChromiumPage() as page:
        page.open(tmp_path / "report.html")
        # One page of rows in the document at a time.
        assert shown(page) == "rows 1-100 of 1500"
        assert column(page, "rank") == [str(i) for i in range(1, 101)]
        page.evaluate("document.getElementById('next').click()")
        assert column(page, "rank")[0] == "101"
        # Numbers sort as numbers, empty values last in either direction.
        numbers = sorted((r for r in rows if r["max_similarity"]), key=lambda r: float(r["max_similarity"]))
        empty = [r["rank"] for r in rows if not r["max_similarity"]]
        click_header(page, "max_similarity")
        assert shown(page) == "rows 1-100 of 1500"
        assert column(page, "rank") == [r["rank"] for r in numbers[:100]]
        click_header(page, "max_similarity")
        # Ties keep the table's order either way.
        downwards = sorted(numbers, key=lambda r: (-float(r["max_similarity"]), int(r["rank"])))
        assert column(page, "rank") == [r["rank"] for r in downwards[:100]]
        page.evaluate("(() => { const s = document.getElementById('page-size'); s.value = '500';"
                      " s.dispatchEvent(new Event('change')); })()")
        for _ in range(2):
            page.evaluate("document.getElementById('next').click()")
        assert column(page, "rank")[-len(empty):] == empty
        # Names with numbers in them sort by those numbers.
        click_header(page, "header")
        names = [r["header"] for r in sorted(rows, key=lambda r: (int(r["header"].split("_")[1]), int(r["rank"])))]
        page.evaluate("document.getElementById('prev').click()")
        page.evaluate("document.getElementById('prev').click()")
        assert column(page, "header") == names[:500]
        # Filters by tag and text together, over every page.
        choose_tag(page, "NonSpecific_Amplification")
        find_text(page, "BETA3")
        matching = [r for r in rows if r["tag"] == "NonSpecific_Amplification" and r["note"] == "beta3"]
        assert shown(page) == f"rows 1-{len(matching)} of {len(matching)} (1500 in all)"
        assert sorted(column(page, "rank"), key=int) == [r["rank"] for r in matching]
        # A row's details: every column, the group count with its genomes.
        for wanted, shown_as in (("2", "2 of 2 group genomes (all: s1.fa, s2.fa)"), ("1", "1 of 2 group genomes\n")):
            rank = next(r["rank"] for r in matching if r["group_amplified"] == wanted)
            page.evaluate(f"{ROWS}.find(r => r.cells[0].textContent === {json.dumps(rank)}).click()")
            details = page.evaluate("document.querySelector('#ranked tr.details').innerText")
            assert shown_as in details and "note\nbeta3" in details
            page.evaluate(f"{ROWS}.find(r => r.cells[0].textContent === {json.dumps(rank)}).click()")
        find_text(page, "no such text")
        page.wait_for("document.getElementById('shown').textContent === 'no row matches'")
        assert page.console_errors() == []

"""The report page at scale: a design's ranked table of ROWS pairs (20,000 by
default, made up, shaped like candidates.tsv) written as report.html, then
opened in headless Chromium.

Prints the time to write the page (with its per-row details from
primer3-py), its size, and in the browser the time until the table is on
screen, a sort, and a text filter, beside the same rows as a plain HTML
table with no script (the page one would write without paging), as a ratio.

    .venv/bin/python bench/bench_report.py [ROWS]
"""

import io
import random
import sys
import tempfile
import time
from html import escape
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path[:0] = [str(ROOT / "src" / "cli"), str(ROOT / "tests" / "python")]

from chromium_page import ChromiumPage, find_chromium  # noqa: E402
from quorvex_cli.report_page import report_page  # noqa: E402
from quorvex_cli.report_table import ReportTable  # noqa: E402
from quorvex_cli.tables import tsv_writer  # noqa: E402

COLUMNS = ("rank", "contig", "exclusive_start", "exclusive_end", "header", "region_sequence", "start", "end",
           "left_primer_seq", "right_primer_seq", "left_primer_offset", "right_primer_offset", "left_tm",
           "right_tm", "pair_penalty", "tag", "max_similarity", "most_similar_target", "left_primer_penalty",
           "right_primer_penalty")
TAGS = ("Specific_LowGlobalSim", "Specific_PositionalMismatches", "NonSpecific_Amplification")


def made_up_table(rows: int, seed: int = 29) -> str:
    rng = random.Random(seed)
    dna = lambda n: "".join(rng.choices("ACGT", k=n))
    out = io.StringIO()
    writer = tsv_writer(out)
    writer.writerow(COLUMNS)
    for rank in range(1, rows + 1):
        length = rng.randint(100, 300)
        amplicon = dna(length)
        left, right = amplicon[:20], amplicon[-20:][::-1].translate(str.maketrans("ACGT", "TGCA"))
        start = rng.randint(0, 5_000_000)
        tag = rng.choice(TAGS)
        similar = tag != TAGS[0]
        writer.writerow([rank, f"chr{rng.randint(1, 3)}", start - 50, start + length + 50,
                         f"chr1_region_{rank}", amplicon, start, start + length, left, right, 0, length - 1,
                         round(rng.uniform(57, 63), 3), round(rng.uniform(57, 63), 3), round(rng.random(), 4), tag,
                         round(rng.uniform(80, 100), 2) if similar else "", "g1_contig" if similar else "",
                         rng.randint(0, 6) if similar else "", rng.randint(0, 6) if similar else ""])
    return out.getvalue()


def plain_page(table: ReportTable) -> str:
    head = "".join(f"<th>{escape(c)}</th>" for c in table.columns)
    body = "".join("<tr>" + "".join(f"<td>{escape(v)}</td>" for v in row) + "</tr>" for row in table.rows)
    return (f'<!DOCTYPE html><html><head><meta charset="utf-8"><link rel="icon" href="data:,"></head><body>'
            f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>"
            "<script>document.body.dataset.ready = '1';</script></body></html>")


def main() -> int:
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 20_000
    if find_chromium() is None:
        print("chromium is not installed (tools/ensure-debian-packages.sh installs it)", file=sys.stderr)
        return 1
    text = made_up_table(rows)
    record = {"command": "design", "counts": {"pairs": rows}, "inputs": [], "options": {}, "exit_status": 0,
              "stage_seconds": {}, "total_seconds": 0.0}
    begun = time.perf_counter()
    table = ReportTable.from_tsv("Ranked pairs", text)
    page = report_page(record, table)
    written = time.perf_counter() - begun
    with tempfile.TemporaryDirectory() as folder:
        ours, plain = Path(folder) / "report.html", Path(folder) / "plain.html"
        ours.write_text(page, encoding="utf-8")
        plain.write_text(plain_page(table), encoding="utf-8")
        print(f"{rows} rows: page written in {written:.2f} s (per-row details included); "
              f"report.html {ours.stat().st_size / 1e6:.1f} MB, plain table {plain.stat().st_size / 1e6:.1f} MB, "
              f"candidates.tsv {len(text.encode()) / 1e6:.1f} MB")
        with ChromiumPage() as browser:
            browser.open(plain)
            plain_ms = browser.evaluate("performance.getEntriesByType('navigation')[0].loadEventEnd")
            browser.open(ours)
            ours_ms = browser.evaluate("performance.getEntriesByName('report-ready')[0].startTime")
            sort_ms = browser.evaluate(
                "(() => { const t = performance.now();"
                " document.querySelector('#ranked thead button[data-c=\"5\"]').click();"
                " return performance.now() - t; })()")
            filter_ms = browser.evaluate(
                "(() => { const box = document.getElementById('text-filter'); box.value = 'acgtac';"
                " box.dispatchEvent(new Event('input'));"
                " return new Promise(done => setTimeout(() => { const t = performance.now();"
                " box.value = 'acgtacg'; box.dispatchEvent(new Event('input'));"
                " setTimeout(() => done(performance.now() - t - 150), 150); }, 400)); })()")
            assert not browser.console_errors(), browser.console_errors()
    print(f"until the table is on screen: report.html {ours_ms:.0f} ms, plain table {plain_ms:.0f} ms "
          f"(ratio {ours_ms / plain_ms:.2f})")
    print(f"sort by a text column (region_sequence): {sort_ms:.0f} ms; text filter over every column: "
          f"{filter_ms:.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())

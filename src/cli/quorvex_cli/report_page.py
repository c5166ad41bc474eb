"""report.html: one self-contained page (its style, its script, its data and
its pictures inside it; nothing is fetched) with the run's summary, its table
and its pictures.

The table's rows travel as JSON and the page's script (report_page.js)
renders one page of them at a time, so that a table of tens of thousands of
rows opens at once; the summary is plain HTML, readable without the script."""

import base64
import json
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from html import escape
from importlib import resources
from typing import Any

from quorvex_cli.report_summary import summary_html
from quorvex_cli.report_table import ReportTable, detail_sections, row_details
from quorvex_cli.tag_style import TAG_STYLE

REPORT_HTML = "report.html"
PAGE_SIZES = (50, 100, 500)


@dataclass(frozen=True)
class Picture:
    caption: str
    svg: str


def _asset(name: str) -> str:
    return resources.files("quorvex_cli").joinpath(name).read_text(encoding="utf-8")


def _json_script(element_id: str, value: object) -> str:
    # "<" escaped, no "</script>" (nor "<!--") can end the element early.
    text = json.dumps(value, ensure_ascii=False, separators=(",", ":")).replace("<", "\\u003c")
    return f'<script type="application/json" id="{element_id}">{text}</script>'


def _table_data(table: ReportTable, group_genomes: Sequence[str] | None) -> dict[str, object]:
    return {
        "title": table.title,
        "columns": list(table.columns),
        "rows": [list(row) for row in table.rows],
        "tagStyle": {tag: list(style) for tag, style in TAG_STYLE.items()},
        "sections": [[title, columns] for title, columns in detail_sections(table.columns)],
        "details": row_details(table),
        "groupGenomes": None if group_genomes is None else list(group_genomes),
    }


def _table_section(table: ReportTable) -> str:
    sizes = "".join(f'<option value="{n}"{" selected" if n == 100 else ""}>{n} rows</option>' for n in PAGE_SIZES)
    return (
        f'<section id="table"><h2>{escape(table.title)}</h2>'
        '<div class="controls">'
        '<label>Tag <select id="tag-filter"><option value="">every tag</option></select></label>'
        '<label>Find <input id="text-filter" type="search" placeholder="text in any column"></label>'
        '<span id="shown"></span>'
        '<span class="pager"><button type="button" id="prev">previous</button><span id="page"></span>'
        f'<button type="button" id="next">next</button><select id="page-size">{sizes}</select></span>'
        "</div>"
        '<p class="sub">Click a column to sort by it (again: the other way); click a row for its details.</p>'
        '<div class="table-wrap"><table id="ranked"><thead></thead><tbody></tbody></table></div>'
        '<noscript><p>The table needs JavaScript; the same rows are in the table file beside this page.</p>'
        "</noscript></section>")


def _svg_data(svg: str) -> str:
    # From the <svg> element on: the XML declaration and the DTD's address
    # are of no use to a browser.
    start = svg.find("<svg")
    body = svg[start:] if start >= 0 else svg
    return "data:image/svg+xml;base64," + base64.b64encode(body.encode("utf-8")).decode("ascii")


def _pictures_section(pictures: Sequence[Picture]) -> str:
    if not pictures:
        return ""
    # Each picture is an image of its own: the SVG files' identifiers
    # (clip paths, markers) cannot meet in one document.
    figures = "".join(
        f'<figure><img loading="lazy" alt="{escape(p.caption)}" src="{_svg_data(p.svg)}">'
        f"<figcaption>{escape(p.caption)}</figcaption></figure>"
        for p in pictures)
    return f'<section id="pictures"><h2>Pictures</h2>{figures}</section>'


def report_page(record: Mapping[str, Any], table: ReportTable | None, pictures: Sequence[Picture] = (),
                group_genomes: Sequence[str] | None = None) -> str:
    """The whole page. `group_genomes` names the group's genomes, for the
    details of a table with a group count."""
    title = f"quorvex {record.get('command', '')}"
    return "".join((
        "<!DOCTYPE html>\n",
        '<html lang="en"><head><meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        # No favicon request: the page loads nothing.
        '<link rel="icon" href="data:,">',
        f"<title>{escape(title)}</title><style>{_asset('report_page.css')}</style></head><body>",
        summary_html(record),
        "" if table is None else _table_section(table),
        _pictures_section(pictures),
        '<section id="record"><details><summary>Run record</summary><pre id="record-text"></pre>'
        "</details></section>",
        _json_script("run-record", record),
        _json_script("table-data", None if table is None else _table_data(table, group_genomes)),
        f"<script>{_asset('report_page.js')}</script>",
        "</body></html>\n",
    ))

"""Pictures of a contig: where its exclusive regions and primer pairs lie."""

import io
from collections.abc import Sequence
from dataclasses import dataclass
from typing import IO

from matplotlib import rc_context
from matplotlib.figure import Figure
from matplotlib.ticker import FuncFormatter

from quorvex_cli.tag_style import REGION_COLOUR, TAG_STYLE

CONTIG_COLOUR = "#d0d0d0"
# Below this many pairs each one is labelled with its rank.
MAX_LABELS = 20
# A 200-base amplicon on a 5 Mb contig is far below one pixel; every mark
# keeps at least this share of the axis so that it stays visible.
MIN_MARK_SHARE = 1 / 500


@dataclass(frozen=True)
class PlacedPair:
    start: int
    end: int
    tag: str
    label: str


def _kb(length: int) -> FuncFormatter:
    if length >= 10_000:
        return FuncFormatter(lambda x, _: f"{x / 1000:g} kb")
    return FuncFormatter(lambda x, _: f"{x:g}")


def draw_contig(out: IO[bytes], title: str, length: int,
                regions: Sequence[tuple[int, int]], pairs: Sequence[PlacedPair]) -> str:
    """Writes the contig's picture to `out` as PNG; returns the same picture
    as SVG text, for the report page."""
    fig = contig_figure(title, length, regions, pairs)
    fig.savefig(out, format="png")
    return svg_text(fig)


def svg_text(fig: Figure) -> str:
    # Text stays text (the page's fonts draw it), and the file holds no date
    # and no random identifiers: the same picture gives the same bytes.
    with rc_context({"svg.fonttype": "none", "svg.hashsalt": "quorvex"}):
        out = io.StringIO()
        fig.savefig(out, format="svg", metadata={"Date": None})
    return out.getvalue()


def contig_figure(title: str, length: int, regions: Sequence[tuple[int, int]],
                  pairs: Sequence[PlacedPair]) -> Figure:
    span = max(length, 1)
    least = span * MIN_MARK_SHARE
    fig = Figure(figsize=(10, 2.8), dpi=120, layout="constrained")
    ax = fig.add_subplot()
    ax.broken_barh([(0, span)], (0.95, 0.1), color=CONTIG_COLOUR)
    ax.broken_barh([(s, max(e - s, least)) for s, e in regions], (0.8, 0.4),
                   color=REGION_COLOUR, label="exclusive region")
    for tag, (colour, legend) in TAG_STYLE.items():
        marks = [(p.start, max(p.end - p.start, least)) for p in pairs if p.tag == tag]
        if marks:
            ax.broken_barh(marks, (0.25, 0.3), color=colour, label=legend)
    if len(pairs) <= MAX_LABELS:
        for pair in pairs:
            ax.annotate(pair.label, ((pair.start + pair.end) / 2, 0.25), xytext=(0, -2),
                        textcoords="offset points", ha="center", va="top", fontsize=7)
    ax.set_xlim(0, span)
    ax.set_ylim(-0.15, 1.4)
    ax.set_yticks([0.4, 1.0], ["primer pairs", "contig"])
    ax.xaxis.set_major_formatter(_kb(length))
    ax.spines[["top", "right", "left"]].set_visible(False)
    ax.tick_params(axis="y", length=0)
    ax.set_title(title, fontsize=10, loc="left")
    ax.legend(loc="upper right", ncols=4, fontsize=7, frameon=False, bbox_to_anchor=(1.0, 1.25))
    return fig

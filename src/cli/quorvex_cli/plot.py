"""Pictures of a contig: where its exclusive regions and primer pairs lie.

A picture stays readable on a chromosome of megabases with thousands of
regions: the overview gives the share of each stretch of the contig that
exclusive regions cover and every pair as a tick in the row of its tag, with
the best pairs labelled by rank (labels spread apart, with a line to their
pair); below it, close-ups of the best pairs show each one's region, amplicon,
primers and probe. The title is wrapped, never cut.
"""

import textwrap
from collections.abc import Sequence
from dataclasses import dataclass
from typing import IO

from matplotlib.axes import Axes
from matplotlib.figure import Figure
from matplotlib.patches import Patch
from matplotlib.ticker import FuncFormatter, MaxNLocator

from quorvex_cli.label_layout import spread_labels

TAG_STYLE = {
    "Specific_LowGlobalSim": ("#1b9e77", "specific: low global similarity"),
    "Specific_PositionalMismatches": ("#7570b3", "specific: positional mismatches"),
    "NonSpecific_Amplification": ("#d95f02", "non-specific: amplification"),
}
# The overview's rows of pairs, one per tag.
ROW_LABELS = {
    "Specific_LowGlobalSim": "pairs: specific",
    "Specific_PositionalMismatches": "specific (mismatches)",
    "NonSpecific_Amplification": "non-specific",
}
REGION_COLOUR = "#8fbfe0"
CONTIG_COLOUR = "#d0d0d0"
PROBE_COLOUR = "#e7298a"
# Pairs labelled with their rank in the overview, and shown in close-up.
MAX_LABELS = 12
CLOSE_UPS = 4
# The overview's coverage is drawn in this many stretches of the contig.
COVERAGE_BINS = 400
# A 200-base amplicon on a 5 Mb contig is far below one pixel; every mark
# keeps at least this share of the axis so that it stays visible.
MIN_MARK_SHARE = 1 / 1500
# A rank label's width, as a share of the overview's axis.
LABEL_SHARE = 1 / 40
# Characters of the title per line at the picture's width.
TITLE_WIDTH = 120
WIDTH_INCHES = 11.0


@dataclass(frozen=True)
class PlacedPair:
    """A pair as the picture draws it, on contig positions (0-based, end
    excluded); the pairs of a contig come in rank order."""

    start: int
    end: int
    tag: str
    label: str
    name: str = ""
    # The left primer, the right primer and, when there is one, the probe.
    oligos: tuple[tuple[int, int], ...] = ()
    # The exclusive region the pair was designed on.
    region: tuple[int, int] | None = None


def _bases(length: int) -> FuncFormatter:
    if length >= 2_000_000:
        return FuncFormatter(lambda x, _: f"{x / 1e6:g} Mb")
    if length >= 10_000:
        return FuncFormatter(lambda x, _: f"{x / 1000:g} kb")
    return FuncFormatter(lambda x, _: f"{x:,.0f}")


def region_coverage(length: int, regions: Sequence[tuple[int, int]], bins: int) -> list[float]:
    """The share of each of `bins` equal stretches of the contig that the
    regions cover."""
    size = max(length, 1) / bins
    covered = [0.0] * bins
    for start, end in regions:
        first, last = int(start / size), min(int(max(end - 1, start) / size), bins - 1)
        for b in range(first, last + 1):
            covered[b] += max(0.0, min(end, (b + 1) * size) - max(start, b * size))
    return [min(c / size, 1.0) for c in covered]


def _overview(ax: Axes, length: int, regions: Sequence[tuple[int, int]], pairs: Sequence[PlacedPair]) -> None:
    span = max(length, 1)
    least = span * MIN_MARK_SHARE
    bins = min(COVERAGE_BINS, span)
    coverage = region_coverage(span, regions, bins)
    edges = [span * b / bins for b in range(bins + 1)]
    ax.stairs([2.05 + 0.8 * c for c in coverage], edges, baseline=2.05, fill=True, color=REGION_COLOUR)
    ax.broken_barh([(0, span)], (1.96, 0.06), color=CONTIG_COLOUR)
    rows = {tag: 1.25 - 0.38 * n for n, tag in enumerate(TAG_STYLE)}
    for tag, (colour, _) in TAG_STYLE.items():
        marks = [(p.start, max(p.end - p.start, least)) for p in pairs if p.tag == tag]
        if marks:
            ax.broken_barh(marks, (rows[tag], 0.3), color=colour)
    labelled = list(pairs[:MAX_LABELS])
    centres = [(p.start + p.end) / 2 for p in labelled]
    gap = span * LABEL_SHARE
    for pair, centre, x in zip(labelled, centres, spread_labels(centres, gap, gap / 2, span - gap / 2)):
        top = rows.get(pair.tag, 0.5) + 0.3
        ax.plot([centre, centre, x], [top, 1.62, 1.68], color="#555555", linewidth=0.6)
        ax.text(x, 1.69, pair.label, ha="center", va="bottom", fontsize=7)
    ax.set_xlim(0, span)
    ax.set_ylim(0.45, 2.9)
    ax.set_yticks([2.45, *[y + 0.15 for y in rows.values()]],
                  ["regions (share covered)", *(ROW_LABELS[tag] for tag in rows)], fontsize=7)
    ax.xaxis.set_major_formatter(_bases(length))
    ax.spines[["top", "right", "left"]].set_visible(False)
    ax.tick_params(axis="y", length=0)
    ax.tick_params(axis="x", labelsize=8)


def _close_up(ax: Axes, pair: PlacedPair, length: int) -> None:
    low, high = pair.region if pair.region is not None else (pair.start, pair.end)
    low, high = min(low, pair.start), max(high, pair.end)
    # The amplicon takes a third of the view at least: a region of kilobases
    # runs on past its edges.
    reach = max(pair.end - pair.start, 20)
    view = (max(low, pair.start - reach), min(high, pair.end + reach))
    pad = max((view[1] - view[0]) * 0.04, 5)
    colour, legend = TAG_STYLE.get(pair.tag, ("#777777", pair.tag))
    ax.broken_barh([(low, high - low)], (0.75, 0.3), color=REGION_COLOUR)
    ax.broken_barh([(pair.start, pair.end - pair.start)], (0.45, 0.14), color=colour)
    for n, (start, end) in enumerate(pair.oligos):
        if n == 2:
            ax.broken_barh([(start, end - start)], (0.2, 0.14), color=PROBE_COLOUR)
            continue
        tail, head = (start, end) if n == 0 else (end, start)
        ax.annotate("", xy=(head, 0.52), xytext=(tail, 0.52),
                    arrowprops={"arrowstyle": "-|>", "color": "black", "linewidth": 1.4, "shrinkA": 0, "shrinkB": 0})
    ax.set_xlim(max(view[0] - pad, 0), min(view[1] + pad, max(length, high)))
    ax.set_ylim(0.1, 1.15)
    ax.set_yticks([0.9, 0.52, *([0.27] if len(pair.oligos) > 2 else [])],
                  ["region", "amplicon", *(["probe"] if len(pair.oligos) > 2 else [])], fontsize=7)
    ax.xaxis.set_major_formatter(FuncFormatter(lambda x, _: f"{x:,.0f}"))
    ax.tick_params(axis="x", labelsize=7)
    ax.tick_params(axis="y", length=0)
    ax.spines[["top", "right", "left"]].set_visible(False)
    title = f"#{pair.label} {pair.name}  {pair.start:,}-{pair.end:,} ({pair.end - pair.start} bp)"
    ax.set_title(textwrap.shorten(title, 60) + f"\n{legend}", fontsize=8, loc="left", color=colour)
    ax.xaxis.set_major_locator(MaxNLocator(nbins=4))


def draw_contig(out: IO[bytes], title: str, length: int,
                regions: Sequence[tuple[int, int]], pairs: Sequence[PlacedPair]) -> None:
    """The picture of one contig as PNG: `pairs` in rank order."""
    contig_figure(title, length, regions, pairs).savefig(out, format="png")


def contig_figure(title: str, length: int, regions: Sequence[tuple[int, int]],
                  pairs: Sequence[PlacedPair]) -> Figure:
    close = list(pairs[:CLOSE_UPS])
    rows = (len(close) + 1) // 2
    fig = Figure(figsize=(WIDTH_INCHES, 3.3 + 1.9 * rows), dpi=110, layout="constrained")
    grid = fig.add_gridspec(1 + rows, 2, height_ratios=[2.6, *([1.6] * rows)])
    _overview(fig.add_subplot(grid[0, :]), length, regions, pairs)
    for n, pair in enumerate(close):
        _close_up(fig.add_subplot(grid[1 + n // 2, n % 2]), pair, length)
    shown = f"{len(pairs)} pair(s)" + (f"; the best {len(close)} below" if close else "")
    fig.suptitle(textwrap.fill(f"{title}  -  {len(regions)} exclusive region(s), {shown}", TITLE_WIDTH),
                 fontsize=10, x=0.01, ha="left")
    handles = [Patch(color=REGION_COLOUR, label="exclusive region"),
               *(Patch(color=colour, label=legend) for colour, legend in TAG_STYLE.values()),
               *([Patch(color=PROBE_COLOUR, label="probe")] if any(len(p.oligos) > 2 for p in close) else [])]
    fig.legend(handles=handles, loc="outside lower center", ncols=len(handles), fontsize=7, frameon=False)
    return fig

"""The design's table and pictures for people: values to the decimals that
mean something, empty fields for values that do not exist, a hydrolysis
probe that never starts with G, and pictures whose labels and title fit."""

import io
import random

import pytest

import quorvex

primer3 = pytest.importorskip("primer3")
pytest.importorskip("matplotlib")

from quorvex_cli.design_table import rank, table_columns  # noqa: E402
from quorvex_cli.label_layout import spread_labels  # noqa: E402
from quorvex_cli.primer_design import PrimerPair, Primer3Settings, design_pairs  # noqa: E402
from quorvex_cli.probe_settings import ProbeSettings  # noqa: E402

TAGS = quorvex.PrimerSpecificityTag
LEFT, RIGHT = "GCGCGCAAAATTTTGCGCGC", "ACGTTGCATTACGGATCCAA"


def _pair(name, probe=""):
    amplicon = LEFT + "A" * 40 + "GC" * 30 + RIGHT
    return PrimerPair(1, "chr", name, 0, 500, amplicon, 100, 100 + len(amplicon), LEFT, RIGHT,
                      60.03360068726653, 59.97175823799296, 0.061842449273569855,
                      probe, 150 if probe else None, 68.98765 if probe else None)


def _table(pairs, results, with_probe):
    names = [name for name, _ in table_columns(with_probe, False)]
    return [dict(zip(names, p.row(with_probe))) for p in rank(pairs, results)]


def test_table_values_for_people():
    pairs = [_pair("alone"), _pair("similar", probe="CCTTAGGATCCGTAATGCAACGTA")]
    results = [quorvex.PrimerSpecificityResult("alone", 100, 220, TAGS.Specific_LowGlobalSim, -1.8e19, "", -1.0, -1.0),
               quorvex.PrimerSpecificityResult("similar", 100, 220, TAGS.Specific_PositionalMismatches,
                                               83.33333333333333, "t1", 4.0, 7.5)]
    alone, similar = sorted(_table(pairs, results, True), key=lambda r: r["header"])
    assert (alone["left_tm"], alone["right_tm"], alone["pair_penalty"]) == ("60.0", "60.0", "0.06")
    assert alone["product_length"] == str(len(pairs[0].amplicon))
    gc = 100 * sum(b in "GC" for b in pairs[0].amplicon) / len(pairs[0].amplicon)
    assert alone["product_gc"] == f"{gc:.1f}" and alone["left_gc"] == "60.0" and alone["right_gc"] == "45.0"
    # ΔG in kcal/mol to two decimals, as primer3-py finds them.
    assert alone["left_hairpin_dg"] == f"{primer3.calc_hairpin(LEFT).dg / 1000:.2f}" != "0.00"
    assert alone["left_self_dimer_dg"] == f"{primer3.calc_homodimer(LEFT).dg / 1000:.2f}"
    # No similar target: no similarity, no target and no primer penalties.
    assert [alone[c] for c in ("max_similarity", "most_similar_target", "left_primer_penalty",
                               "right_primer_penalty", "probe_seq", "probe_tm", "probe_gc")] == [""] * 7
    assert [similar[c] for c in ("max_similarity", "most_similar_target", "left_primer_penalty",
                                 "right_primer_penalty", "probe_tm", "probe_gc")] == \
        ["83.33", "t1", "4.00", "7.50", "69.0", "45.8"]


def _random_regions(count, seed):
    rng = random.Random(seed)
    regions = [quorvex.Region(1000 * i, 1000 * i + 400, "".join(rng.choices("ACGGGCT", k=400)))
               for i in range(count)]
    return [quorvex.ContigRegions("chr", regions, 1000 * count)]


def test_the_probe_never_starts_with_g():
    contigs = _random_regions(16, 5)
    pairs = [p for p in design_pairs(contigs, Primer3Settings(probe=ProbeSettings())) if p is not None]
    probes = [p.probe_seq for p in pairs if p.probe_seq]
    assert len(probes) >= 12
    assert not [p for p in probes if p.upper().startswith("G")]
    assert all(68.0 <= p.probe_tm <= 70.0 and p.probe_tm > max(p.left_tm, p.right_tm) + 4 for p in pairs
               if p.probe_seq)
    # The same regions, G-rich, give G-first probes without the rule.
    loose = {k: v for k, v in Primer3Settings(probe=ProbeSettings()).global_args(True).items()
             if k != "PRIMER_INTERNAL_MUST_MATCH_FIVE_PRIME"}
    firsts = [primer3.bindings.design_primers({"SEQUENCE_ID": "r", "SEQUENCE_TEMPLATE": r.subsequence}, loose)
              .get("PRIMER_INTERNAL_0_SEQUENCE", "") for r in contigs[0].regions]
    assert any(p.startswith("G") for p in firsts)


@pytest.mark.parametrize("marks, gap, low, high", [
    ([5.0, 50.0, 95.0], 10.0, 0.0, 100.0),          # far apart: unmoved
    ([50.0, 50.0, 50.0, 51.0], 10.0, 0.0, 100.0),   # one spot: spread around it
    ([1.0, 2.0, 3.0], 10.0, 0.0, 100.0),            # at the edge: pushed inside
    ([99.0, 97.0, 98.5], 10.0, 0.0, 100.0),         # at the other edge, unsorted
    ([10.0, 14.0, 40.0, 44.0, 47.0], 5.0, 0.0, 100.0),
    (list(range(30)), 10.0, 0.0, 100.0),             # no room: evenly over the axis
    ([], 1.0, 0.0, 1.0),
])
def test_labels_keep_apart_in_order_inside_the_axis(marks, gap, low, high):
    placed = spread_labels(marks, gap, low, high)
    order = sorted(range(len(marks)), key=lambda i: (marks[i], i))
    xs = [placed[i] for i in order]
    room = gap if gap * (len(marks) - 1) <= high - low else (high - low) / (len(marks) - 1)
    assert all(b - a >= room - 1e-9 for a, b in zip(xs, xs[1:]))
    assert all(low - 1e-9 <= x <= high + 1e-9 for x in xs)
    if len(marks) == 3 and marks[1] - marks[0] >= gap and marks[2] - marks[1] >= gap:
        assert placed == marks


def test_a_chromosome_picture_keeps_its_title_and_labels_apart():
    from matplotlib.backends.backend_agg import FigureCanvasAgg

    from quorvex_cli.plot import PlacedPair, contig_figure

    rng = random.Random(7)
    length = 5_000_000
    starts = sorted(rng.sample(range(0, length - 1000, 500), 3000))
    regions = [(s, s + rng.randint(100, 450)) for s in starts]
    tags = ["Specific_LowGlobalSim", "Specific_PositionalMismatches", "NonSpecific_Amplification"]
    # The best pairs crowd one end of the chromosome.
    pairs = [PlacedPair(s + 5, s + 95, rng.choice(tags), str(n + 1), f"chr_region_{n}",
                        ((s + 5, s + 25), (s + 75, s + 95)), (s, e))
             for n, (s, e) in enumerate(sorted(regions[:40]) + regions[40:])]
    title = ("NC_000913.3 Escherichia coli str. K-12 substr. MG1655, complete genome, as assembled and "
             "annotated, with a description longer than any line of the picture  (5000000 bases)")
    fig = contig_figure(title, length, regions, pairs)
    FigureCanvasAgg(fig).draw()
    renderer = fig.canvas.get_renderer()
    whole = fig.bbox
    texts = fig.findobj(lambda a: hasattr(a, "get_text") and a.get_text())
    [heading] = [t for t in texts if t.get_text().startswith("NC_000913.3")]
    assert "with a description longer than any line of the picture" in heading.get_text().replace("\n", " ")
    ranks = [t for t in fig.axes[0].texts if t.get_text().isdigit()]
    assert len(ranks) == 12
    for text in (heading, *ranks):
        box = text.get_window_extent(renderer)
        assert whole.x0 <= box.x0 and box.x1 <= whole.x1 and whole.y0 <= box.y0 and box.y1 <= whole.y1, \
            text.get_text()
    boxes = [t.get_window_extent(renderer) for t in ranks]
    assert not any(a.overlaps(b) for i, a in enumerate(boxes) for b in boxes[i + 1:])
    out = io.BytesIO()
    fig.savefig(out, format="png")
    assert out.getvalue().startswith(b"\x89PNG")

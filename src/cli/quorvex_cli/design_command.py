"""`quorvex design`: regions, primer pairs designed and checked best-first
(or every region's best pair with --pairs all), a table ranked
specific-first and a picture per contig. The options are checked first
(plan), then the pipeline runs (regions, pairs, checks), then the outputs
are written whole and the files printed."""

import argparse
import math
import sys
from collections.abc import Iterator, Sequence
from contextlib import contextmanager
from dataclasses import dataclass, replace
from pathlib import Path
from types import ModuleType
from typing import TYPE_CHECKING

import quorvex
import quorvex_stages as stages

from quorvex_cli import design_messages as messages
from quorvex_cli.bed import sorted_lines, write_bed
from quorvex_cli.design_messages import DesignCounts
from quorvex_cli.design_table import CheckedPair, rank, write_panel, write_table
from quorvex_cli.errors import PROG, CliError, UsageError, quoted, reason
from quorvex_cli.guards import Inputs, Output, refuse_folder_inside, refuse_outputs
from quorvex_cli.names import contig_name, file_name
from quorvex_cli.options import (add_check_options, add_product_options, add_conserved_options, add_region_options, add_scheduler,
                                 finite_float, positive_int, size_range, usable_cores)
from quorvex_cli.output_files import PendingFiles, check_writable
from quorvex_cli.pair_check import PairVerdict, check_pairs
from quorvex_cli.probe_settings import ProbeSettings
from quorvex_cli.reference import readable_reference
from quorvex_cli.regions_command import (ConservedGroup, conserved_group, find_regions, reference_stem,
                                         refuse_group_outputs, region_inputs, require_group_options)

if TYPE_CHECKING:
    # Imported for real only when the command runs: primer3 is optional.
    from quorvex_cli.primer_design import Primer3Settings, PrimerPair, RegionJob

PANEL_NAME = "panel.tsv"
DEFAULT_MAX_DIMER_DG = -9.0
TABLE_NAME = "candidates.tsv"
REPORT_NAME = "regions.txt"
FASTA_NAME = "regions.fasta"
_PROBE_DEFAULTS = ProbeSettings()
AMPLICONS_BED = "amplicons.bed"
DEFAULT_PAIRS = 50
DEFAULT_ALTERNATIVES = 5
# --pairs all.
ALL_PAIRS = None
# Pairs per check call at least, so that the search's lanes are full, and
# regions per call to Primer3's workers (a fixed number, so that the regions
# designed do not depend on the worker count).
MIN_BATCH = 64
DESIGN_CHUNK = 32
PRIMERS_BED = "primers.bed"


@dataclass(frozen=True)
class DesignOutcome:
    contigs: list[quorvex.ContigRegions]
    region_count: int
    ranked: list[CheckedPair]
    table: Path
    pictures: list[Path]
    beds: list[Path]
    # (panel.tsv, pairs picked, pairs skipped) with --panel.
    panel: tuple[Path, int, int] | None = None
    designed_pairs: int = 0


@dataclass(frozen=True)
class DesignTools:
    """The modules that need primer3-py and matplotlib, imported when a
    design runs."""

    primer_design: ModuleType
    primer_pool: ModuleType
    best_first: ModuleType
    panel: ModuleType
    plot: ModuleType


def _design_tools() -> DesignTools:
    try:
        from quorvex_cli import best_first, panel, plot, primer_design, primer_pool
    except ImportError as e:
        raise CliError(f"design needs primer3-py and matplotlib ({e.name} is missing); "
                       "install them with: pip install 'quorvex[design]'") from None
    return DesignTools(primer_design, primer_pool, best_first, panel, plot)


def add_parser(commands: "argparse._SubParsersAction[argparse.ArgumentParser]") -> None:
    parser = commands.add_parser(
        "design", help="the whole pipeline: regions, primers, check, table and pictures",
        description="Finds the exclusive regions of REFERENCE, designs a primer pair on each with "
                    "Primer3, checks every pair against SEQUENCES_DIR and writes a table ranked "
                    "specific-first, BED tracks of the amplicons (amplicons.bed, score = rank) and primers "
                    "(primers.bed, left '+', right '-', a probe '+') and a picture per contig into the output folder.",
    )
    add_region_options(parser, strands="both")
    add_conserved_options(parser)
    add_primer3_options(parser)
    add_best_first_options(parser)
    add_probe_options(parser)
    add_panel_options(parser)
    add_check_options(parser, with_threads=False)
    add_product_options(parser, with_threads=False)
    add_scheduler(parser)
    parser.add_argument("-o", "--out-dir", metavar="DIR",
                        help="output folder (default: REFERENCE's name with _design, here); neither it nor "
                             "the default may be, or lie inside, SEQUENCES_DIR")
    parser.set_defaults(run=run)


def add_primer3_options(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("primer design (Primer3's defaults)")
    group.add_argument("--product-size", type=size_range, default=(100, 300), metavar="MIN-MAX",
                       help="amplicon length range (default: 100-300)")
    group.add_argument("--opt-size", type=positive_int, default=20, metavar="BASES",
                       help="optimal primer length (default: 20)")
    group.add_argument("--min-size", type=positive_int, default=18, metavar="BASES",
                       help="shortest primer (default: 18)")
    group.add_argument("--max-size", type=positive_int, default=27, metavar="BASES",
                       help="longest primer (default: 27)")
    group.add_argument("--opt-tm", type=finite_float, default=60.0, metavar="CELSIUS",
                       help="optimal melting temperature (default: 60)")
    group.add_argument("--min-tm", type=finite_float, default=57.0, metavar="CELSIUS",
                       help="lowest melting temperature (default: 57)")
    group.add_argument("--max-tm", type=finite_float, default=63.0, metavar="CELSIUS",
                       help="highest melting temperature (default: 63)")


def pair_count(text: str) -> int | None:
    """A number of pairs, or 'all' (None): every region's best pair."""
    if text.strip().lower() == "all":
        return ALL_PAIRS
    return positive_int(text)


def add_best_first_options(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("best-first design")
    group.add_argument("--pairs", type=pair_count, default=DEFAULT_PAIRS, metavar="N",
                       help="stop once N pairs pass the check (specific, and found in every genome of "
                            "--conserved-in) and no pair left could rank above them; regions are designed "
                            "and checked best first, by the least pair penalty Primer3 could give them. 'all' "
                            "designs every region's best pair and checks them all, passing or not "
                            f"(default: {DEFAULT_PAIRS})")
    group.add_argument("--alternatives", type=positive_int, default=None, metavar="K",
                       help="pairs asked of Primer3 per region; when one fails the check the next is tried "
                            f"(default: {DEFAULT_ALTERNATIVES}; not with --pairs all)")


def add_probe_options(parser: argparse.ArgumentParser) -> None:
    # Defaults of None tell a value given from none given: a probe option
    # without --probe is refused rather than ignored.
    group = parser.add_argument_group("probe (a hydrolysis probe: about 9 °C above the primers, no 5' G)")
    group.add_argument("--probe", action="store_true",
                       help="pick a hydrolysis (TaqMan) probe with each pair (Primer3 picks the three "
                            "oligos together); candidates.tsv gains probe_seq, probe_start, probe_tm and the "
                            "probe's GC and ΔG, and a pair for which no probe fits keeps empty probe fields and ranks after "
                            "every pair with one")
    group.add_argument("--probe-opt-tm", type=finite_float, default=None, metavar="CELSIUS",
                       help=f"optimal probe melting temperature (default: {_PROBE_DEFAULTS.opt_tm:g})")
    group.add_argument("--probe-min-tm", type=finite_float, default=None, metavar="CELSIUS",
                       help=f"lowest probe melting temperature (default: {_PROBE_DEFAULTS.min_tm:g})")
    group.add_argument("--probe-max-tm", type=finite_float, default=None, metavar="CELSIUS",
                       help=f"highest probe melting temperature (default: {_PROBE_DEFAULTS.max_tm:g})")
    group.add_argument("--probe-opt-size", type=positive_int, default=None, metavar="BASES",
                       help=f"optimal probe length, {_PROBE_DEFAULTS.min_size} to {_PROBE_DEFAULTS.max_size} "
                            f"(default: {_PROBE_DEFAULTS.opt_size})")


def add_panel_options(parser: argparse.ArgumentParser) -> None:
    group = parser.add_argument_group("panel")
    group.add_argument("--panel", type=positive_int, default=None, metavar="N",
                       help="also pick up to N pairs that can run together, walking down the ranking and "
                            "skipping a pair whose primers (and probe, with --probe) form a stable dimer with "
                            "an oligo of a pair already picked, by Primer3's thermodynamic model; writes "
                            f"{PANEL_NAME} with the pairs picked and, for each pair skipped, the pair it clashed "
                            "with and the ΔG")
    group.add_argument("--max-dimer-dg", type=finite_float, default=None, metavar="KCAL_PER_MOL",
                       help="a heterodimer, or a 3' end on the other oligo, with a ΔG below this clashes "
                            f"(default: {DEFAULT_MAX_DIMER_DG:g})")


def _check_order(low_option: str, low: float, opt_option: str, opt: float, high_option: str,
                 high: float) -> None:
    if not low <= opt <= high:
        raise UsageError(f"{low_option} {low:g}, {opt_option} {opt:g} and {high_option} {high:g} "
                         "must be in increasing order")


def _probe_settings(args: argparse.Namespace) -> ProbeSettings | None:
    given = [name for name in ("opt_tm", "min_tm", "max_tm", "opt_size")
             if getattr(args, f"probe_{name}") is not None]
    if not args.probe:
        if given:
            raise UsageError(f"--probe-{given[0].replace('_', '-')} needs --probe")
        return None
    d = _PROBE_DEFAULTS
    opt_tm = d.opt_tm if args.probe_opt_tm is None else args.probe_opt_tm
    min_tm = d.min_tm if args.probe_min_tm is None else args.probe_min_tm
    max_tm = d.max_tm if args.probe_max_tm is None else args.probe_max_tm
    opt_size = d.opt_size if args.probe_opt_size is None else args.probe_opt_size
    _check_order("--probe-min-tm", min_tm, "--probe-opt-tm", opt_tm, "--probe-max-tm", max_tm)
    if not d.min_size <= opt_size <= d.max_size:
        raise UsageError(f"--probe-opt-size {opt_size} is not within the probe lengths, "
                         f"{d.min_size} to {d.max_size}")
    return ProbeSettings(opt_tm=opt_tm, min_tm=min_tm, max_tm=max_tm, opt_size=opt_size)


def _pictures(out: Path, contigs: Sequence[quorvex.ContigRegions]) -> list[tuple[int, Path]]:
    """(contig number, picture path) for each contig that has regions, the
    picture named after the contig's identifier."""
    used: set[str] = set()
    return [(index, out / f"{file_name(contig_name(contig.header, index), used)}.png")
            for index, contig in enumerate(contigs, 1) if contig.regions]


def _draw(files: PendingFiles, pictures: Sequence[tuple[int, Path]], contigs: Sequence[quorvex.ContigRegions],
          ranked: Sequence[CheckedPair], plot: ModuleType, note: str = "") -> None:
    for index, path in pictures:
        contig = contigs[index - 1]
        placed = [plot.PlacedPair(p.start, p.end, p.tag, str(p.rank), p.header,
                                  tuple((line[1], line[2]) for line in p.primer_bed()),
                                  (p.exclusive_start, p.exclusive_end))
                  for p in ranked if p.contig_index == index]
        with files.binary(str(path)) as f:
            plot.draw_contig(f, f"{contig.header}  ({contig.sequence_length} bases){note}",
                             contig.sequence_length, [(r.start, r.end) for r in contig.regions], placed)


@contextmanager
def _output_folder(out: Path) -> Iterator[None]:
    """Creates `out` (and missing parents) for the run; when the run fails,
    removes what it created, with the region files written into it."""
    created = [p for p in (out, *out.parents) if not p.exists()]
    for folder in reversed(created):
        try:
            folder.mkdir()
        except FileExistsError:
            pass
        except OSError as e:
            raise CliError(f"cannot create output folder {quoted(str(out))}: {reason(e)}") from None
    try:
        yield
    except BaseException:
        if created:
            for name in (REPORT_NAME, FASTA_NAME):
                try:
                    (out / name).unlink()
                except OSError:
                    pass
            for folder in created:
                try:
                    folder.rmdir()
                except OSError:
                    break
        raise


@dataclass(frozen=True)
class DesignPlan:
    """What the options ask for, checked before any work: the inputs, the
    group, the output folder and its files, and the design's settings."""

    out: Path
    inputs: Inputs
    group: ConservedGroup | None
    files: list[Output]
    primer3: "Primer3Settings"
    probe: ProbeSettings | None
    max_dimer_dg: float


def _checked_options(args: argparse.Namespace) -> tuple[ProbeSettings | None, float]:
    """The options that must fit together, checked first: (probe settings,
    the panel's dimer limit)."""
    require_group_options(args)
    _check_order("--min-size", args.min_size, "--opt-size", args.opt_size, "--max-size", args.max_size)
    _check_order("--min-tm", args.min_tm, "--opt-tm", args.opt_tm, "--max-tm", args.max_tm)
    probe = _probe_settings(args)
    if args.pairs is ALL_PAIRS and args.alternatives is not None:
        raise UsageError("--alternatives needs --pairs N: --pairs all designs one pair per region")
    if args.panel is None and args.max_dimer_dg is not None:
        raise UsageError("--max-dimer-dg needs --panel")
    return probe, DEFAULT_MAX_DIMER_DG if args.max_dimer_dg is None else args.max_dimer_dg


def plan(args: argparse.Namespace, probe: ProbeSettings | None, max_dimer_dg: float,
         primer_design: ModuleType) -> DesignPlan:
    """The design's settings, and every refusal of the inputs and outputs,
    before any work."""
    primer3 = primer_design.Primer3Settings(
        product_size=args.product_size, opt_size=args.opt_size, min_size=args.min_size,
        max_size=args.max_size, opt_tm=args.opt_tm, min_tm=args.min_tm, max_tm=args.max_tm, probe=probe)
    out = Path(args.out_dir or f"{reference_stem(args.reference)}_design")
    inputs = region_inputs(args)
    group = conserved_group(args, inputs)
    refuse_folder_inside(Output(str(out), "-o", "output folder", default=not args.out_dir), inputs)
    files = [Output(str(out / name), "-o", "output")
             for name in (REPORT_NAME, FASTA_NAME, TABLE_NAME, AMPLICONS_BED, PRIMERS_BED,
                          *((PANEL_NAME,) if args.panel is not None else ()))]
    refuse_outputs(files, inputs)
    if group is not None:
        refuse_group_outputs([Output(str(out), "-o", "output folder", default=not args.out_dir), *files], group)
    return DesignPlan(out, inputs, group, files, primer3, probe, max_dimer_dg)


def _workers(args: argparse.Namespace) -> int:
    return args.threads or usable_cores()


def _region_counts(jobs: Sequence["RegionJob"], low: int) -> tuple[int, int]:
    """(regions shorter than the shortest product, the longest region's length)."""
    return (sum(1 for j in jobs if len(j.subsequence) < low), max((len(j.subsequence) for j in jobs), default=0))


def _every_pair(args: argparse.Namespace, design: DesignPlan, jobs: Sequence["RegionJob"],
                primer_pool: ModuleType) -> tuple[list[CheckedPair], DesignCounts]:
    """Every region's best pair, all checked and ranked: the exhaustive run."""
    low = design.primer3.product_size[0]
    with primer_pool.primer_pool(design.primer3, _workers(args)) as pool:
        bar = stages.StageBar("design", len(jobs)) if jobs else None
        designed = pool.design(jobs, 1, bar)
        if bar is not None:
            bar.clear()
    pairs = [found[0] for found in designed if found]
    short, longest = _region_counts(jobs, low)
    print(messages.pairs_line(len(pairs), len(jobs) - len(pairs), short, low))
    if design.probe is not None:
        print(messages.probe_line(sum(1 for p in pairs if p.probe_seq)))
    verdicts = check_pairs(args, design.group, pairs)
    counts = DesignCounts(len(jobs), short, longest, design.primer3.product_size, len(pairs), len(pairs),
                          sum(v.passes for v in verdicts), design.group is not None, None)
    return _ranked(pairs, verdicts), counts


def _best_pairs(args: argparse.Namespace, design: DesignPlan, jobs: Sequence["RegionJob"],
                primer_pool: ModuleType, best_first: ModuleType) -> tuple[list[CheckedPair], DesignCounts]:
    """The best-first run: the best `--pairs` pairs that pass, ranked."""
    low = design.primer3.product_size[0]
    alternatives = args.alternatives or DEFAULT_ALTERNATIVES
    budget = best_first.Budget(wanted=args.pairs, batch=max(args.pairs, MIN_BATCH), chunk=DESIGN_CHUNK)
    designed_pairs = 0

    with primer_pool.primer_pool(design.primer3, _workers(args)) as pool:
        # Every region's score first: the floor under its pairs' penalty.
        bar = stages.StageBar("design", len(jobs))
        floors = pool.floors(jobs, bar)
        bar.clear()

        def designed(regions: Sequence["RegionJob"]) -> list[list["PrimerPair"]]:
            nonlocal designed_pairs
            bar = stages.StageBar("design", len(regions))
            found: list[list["PrimerPair"]] = pool.design(regions, alternatives, bar)
            bar.clear()
            designed_pairs += sum(len(pairs) for pairs in found)
            return found

        found = best_first.best_first(jobs, floors, design.probe is not None, budget, designed,
                                      lambda pairs: check_pairs(args, design.group, pairs))
    designable = sum(1 for f in floors if not math.isinf(f))
    short, longest = _region_counts(jobs, low)
    print(messages.tally_line(found.passed_count, found.checked, found.rounds, found.designed, len(jobs),
                              found.without_pair, len(jobs) - designable))
    pairs = [pair for pair, _ in found.passed]
    if design.probe is not None:
        print(messages.probe_line(sum(1 for p in pairs if p.probe_seq)))
    counts = DesignCounts(len(jobs), short, longest, design.primer3.product_size, designed_pairs, found.checked,
                          found.passed_count, design.group is not None, alternatives)
    return _ranked(pairs, [v for _, v in found.passed]), counts


def _ranked(pairs: Sequence["PrimerPair"], verdicts: Sequence[PairVerdict]) -> list[CheckedPair]:
    results = [v.result for v in verdicts]
    products = [v.products for v in verdicts]
    files = verdicts[0].group_files if verdicts else None
    if files is None:
        return rank(pairs, results, products=products)
    return rank(pairs, results, (files, [v.group_amplified or 0 for v in verdicts],
                                 [v.group_detected or 0 for v in verdicts]), products)


def _design_and_check(args: argparse.Namespace, design: DesignPlan, contigs: Sequence[quorvex.ContigRegions],
                      tools: "DesignTools") -> tuple[list[CheckedPair], int]:
    """Primer3 on the regions and the check of its pairs: every region's best
    pair with `--pairs all`, else best-first; says why when nothing passed.
    Returns the ranked pairs and the number of pairs designed."""
    jobs = tools.primer_design.region_jobs(contigs)
    best = args.pairs is not ALL_PAIRS
    note = messages.best_first_note(args.pairs, args.alternatives or DEFAULT_ALTERNATIVES) if best else ""
    print(messages.step_line(len(jobs), design.primer3.product_size, _workers(args), note))
    if not jobs:
        print(messages.NO_REGION)
    sys.stdout.flush()
    if best:
        ranked, counts = _best_pairs(args, design, jobs, tools.primer_pool, tools.best_first)
    else:
        ranked, counts = _every_pair(args, design, jobs, tools.primer_pool)
    why = messages.why_nothing(counts)
    if why is not None:
        print(why)
    return ranked, counts.designed_pairs


def _write_outputs(args: argparse.Namespace, design: DesignPlan, contigs: list[quorvex.ContigRegions],
                   ranked: list[CheckedPair], panel: ModuleType, plot: ModuleType) -> DesignOutcome:
    """The table, the BED tracks, the panel and the pictures, put in place
    together once all are written."""
    out, group = design.out, design.group
    table = out / TABLE_NAME
    pictures = _pictures(out, contigs)
    refuse_outputs([*design.files, *(Output(str(path), "-o", "picture") for _, path in pictures)], design.inputs)
    with PendingFiles() as pending:
        with pending.text(str(table)) as f:
            write_table(f, ranked, design.probe is not None, group is not None)
        with pending.text(str(out / AMPLICONS_BED)) as f:
            write_bed(f, sorted_lines(p.amplicon_bed() for p in ranked))
        with pending.text(str(out / PRIMERS_BED)) as f:
            write_bed(f, sorted_lines(line for p in ranked for line in p.primer_bed()))
        panel_summary = None
        if args.panel is not None:
            entries = panel.pick_panel([p.assay() for p in ranked], args.panel, design.max_dimer_dg)
            with pending.text(str(out / PANEL_NAME)) as f:
                write_panel(f, entries, {p.header: p for p in ranked})
            picked = sum(1 for e in entries if e.chosen)
            panel_summary = (out / PANEL_NAME, picked, len(entries) - picked)
        _draw(pending, pictures, contigs, ranked, plot,
              "" if group is None else f"  -  regions conserved in {group.folder}")
        pending.commit()
    return DesignOutcome(contigs, sum(len(c.regions) for c in contigs), ranked, table,
                         [path for _, path in pictures], [out / AMPLICONS_BED, out / PRIMERS_BED], panel_summary)


def design(args: argparse.Namespace) -> DesignOutcome:
    # A usage error comes before a missing library.
    probe, max_dimer_dg = _checked_options(args)
    tools = _design_tools()
    steps = plan(args, probe, max_dimer_dg, tools.primer_design)
    with readable_reference(args.reference) as reference, _output_folder(steps.out):
        for file in steps.files:
            check_writable(file.path)
        found = find_regions(args, reference, str(steps.out / REPORT_NAME), str(steps.out / FASTA_NAME),
                             group=steps.group)
        ranked, designed_pairs = _design_and_check(args, steps, found.contigs, tools)
        outcome = _write_outputs(args, steps, found.contigs, ranked, tools.panel, tools.plot)
        return replace(outcome, designed_pairs=designed_pairs)


def print_files(outcome: DesignOutcome) -> None:
    print(f"\nRanked candidates  {outcome.table}")
    shown = outcome.pictures[:3]
    more = f" (and {len(outcome.pictures) - len(shown)} more)" if len(outcome.pictures) > len(shown) else ""
    print(f"Pictures           {', '.join(str(p) for p in shown) or 'none (no regions)'}{more}")
    print(f"BED tracks         {', '.join(str(p) for p in outcome.beds)}")
    if outcome.panel is not None:
        path, picked, skipped = outcome.panel
        print(f"Panel              {path} ({picked} pair(s) picked, {skipped} skipped for a dimer)")
    print(f"Region report      {outcome.table.parent / REPORT_NAME}, {outcome.table.parent / FASTA_NAME}")
    if not outcome.ranked:
        # Empty files look like a result: the last line says there is none.
        sys.stdout.flush()
        what = ("no exclusive region was found" if not outcome.region_count
                else "no pair was designed" if not outcome.designed_pairs else "no pair passed the check")
        sys.stderr.write(f"{PROG}: warning: {what}, so the table and the tracks are empty\n")
        sys.stderr.flush()


def run(args: argparse.Namespace) -> int:
    print_files(design(args))
    return 0

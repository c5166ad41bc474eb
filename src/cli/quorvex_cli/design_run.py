"""What `design` writes about its run beside its table: the oligo sheet
(oligos.tsv), the run record (run.json) and the report page (report.html).

It reads the ranked table as the design wrote it, column by column, so a
column added to the table reaches the page by itself."""

import argparse
from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import TYPE_CHECKING

import quorvex

from quorvex_cli.design_table import row_detects_group
from quorvex_cli.guards import Inputs
from quorvex_cli.input_files import InputFile
from quorvex_cli.oligo_sheet import OLIGOS_TSV, write_oligos
from quorvex_cli.output_files import PendingFiles
from quorvex_cli.regions_command import ConservedGroup
from quorvex_cli.report_page import REPORT_HTML, Picture
from quorvex_cli.report_table import ReportTable, tag_counts
from quorvex_cli.run_outputs import RunOutputPaths, write_run_outputs
from quorvex_cli.run_record import RUN_JSON, RunFacts

if TYPE_CHECKING:
    # The command imports this module.
    from quorvex_cli.design_command import DesignPlan

DESIGN_RUN_FILES = (OLIGOS_TSV, RUN_JSON, REPORT_HTML)


@dataclass(frozen=True)
class DesignRun:
    """The design at its end: its options, its plan (inputs, folder, the
    settings it settled), the regions, the ranked table's text, the
    pictures, the panel's picks (None without --panel) and its warnings."""

    args: argparse.Namespace
    plan: "DesignPlan"
    contigs: Sequence[quorvex.ContigRegions]
    table_text: str
    pictures: Sequence[Picture]
    panel_picked: Sequence[str] | None
    warnings: Sequence[str]


def design_inputs(inputs: Inputs, group: ConservedGroup | None) -> list[InputFile]:
    files = [InputFile(role, path) for role, path in inputs.files]
    files += [InputFile("genome", path) for path in inputs.genomes]
    if group is not None:
        files += [InputFile("group genome", path) for path in group.genomes]
    return files


def settled_options(run: DesignRun) -> dict[str, object]:
    """The options whose defaults the design applies itself, as it ran."""
    settled: dict[str, object] = {}
    probe, group = run.plan.probe, run.plan.group
    if probe is not None:
        settled.update(probe_opt_tm=probe.opt_tm, probe_min_tm=probe.min_tm, probe_max_tm=probe.max_tm,
                       probe_opt_size=probe.opt_size)
    if run.panel_picked is not None:
        settled["max_dimer_dg"] = run.plan.max_dimer_dg
    if group is not None:
        settled["min_conserved"] = group.settings.min_conserved
    return settled


def design_counts(run: DesignRun, rows: Sequence[Mapping[str, str]], oligos: int) -> dict[str, object]:
    counts: dict[str, object] = {
        "contigs": len(run.contigs),
        "regions": sum(len(c.regions) for c in run.contigs),
        "pairs": len(rows),
        "tags": tag_counts(rows),
    }
    group = run.plan.group
    if run.plan.probe is not None:
        counts["pairs_with_probe"] = sum(1 for r in rows if r.get("probe_seq"))
    if group is not None:
        genomes = len(group.genomes)
        counts["group"] = {"genomes": genomes, "pairs_detecting_all": sum(
            row_detects_group(r, genomes) for r in rows)}
    if run.panel_picked is not None:
        counts["panel"] = {"picked": len(run.panel_picked)}
    counts["oligos"] = oligos
    return counts


def write_design_run(files: PendingFiles, run: DesignRun) -> None:
    """oligos.tsv, run.json and report.html into the design's folder."""
    table = ReportTable.from_tsv("Ranked pairs", run.table_text)
    rows = table.records()
    if run.panel_picked is not None:
        picked = set(run.panel_picked)
        ordered = [r for r in rows if r["header"] in picked]
    else:
        ordered = rows
    out, group = run.plan.out, run.plan.group
    with files.text(str(out / OLIGOS_TSV)) as f:
        oligos = write_oligos(f, ordered)
    facts = RunFacts("design", run.args, design_inputs(run.plan.inputs, group), design_counts(run, rows, oligos),
                     run.warnings, settled_options(run))
    write_run_outputs(files, RunOutputPaths(str(out / RUN_JSON), str(out / REPORT_HTML)), facts, table,
                      run.pictures, None if group is None else [Path(g).name for g in group.genomes])

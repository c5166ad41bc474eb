"""What `regions` writes about its run: the run record and, with --html, the
report page with the regions' table."""

import argparse
import io
from typing import TYPE_CHECKING

from quorvex_cli.guards import Inputs
from quorvex_cli.input_files import InputFile
from quorvex_cli.output_files import PendingFiles
from quorvex_cli.report_table import ReportTable
from quorvex_cli.run_outputs import RunOutputPaths, write_run_outputs
from quorvex_cli.run_record import RunFacts
from quorvex_cli.tables import write_regions_table

if TYPE_CHECKING:
    # The command imports this module.
    from quorvex_cli.regions_command import ConservedGroup, FoundRegions


def regions_inputs(inputs: Inputs, group: "ConservedGroup | None") -> list[InputFile]:
    files = [InputFile(role, path) for role, path in inputs.files]
    files += [InputFile("comparison genome", path) for path in inputs.genomes]
    if group is not None:
        files += [InputFile("group genome", path) for path in group.genomes]
    return files


def skipped_warnings(found: "FoundRegions") -> list[str]:
    return [f"comparison genome skipped, the regions do not account for it: {path}: {error}"
            for path, error, _ in found.skipped]


def write_regions_run(files: PendingFiles, paths: RunOutputPaths, args: argparse.Namespace, inputs: Inputs,
                      group: "ConservedGroup | None", found: "FoundRegions") -> None:
    contigs = found.contigs
    counts: dict[str, object] = {
        "contigs": len(contigs),
        "contigs_with_regions": sum(1 for c in contigs if c.regions),
        "regions": sum(len(c.regions) for c in contigs),
        "region_bases": sum(r.end - r.start for c in contigs for r in c.regions),
        "comparison_genomes": len(inputs.genomes),
        "skipped_genomes": len(found.skipped),
    }
    if group is not None:
        counts["group_genomes"] = len(group.genomes)
    settled = {} if group is None else {"min_conserved": group.settings.min_conserved}
    facts = RunFacts("regions", args, regions_inputs(inputs, group), counts, skipped_warnings(found), settled)
    table = None
    if paths.html is not None:
        text = io.StringIO()
        write_regions_table(text, contigs)
        table = ReportTable.from_tsv("Regions", text.getvalue())
    write_run_outputs(files, paths, facts, table)

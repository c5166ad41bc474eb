"""What `check` writes about its run: the run record and, with --html, the
report page with the results and each candidate's primers."""

import argparse
import io
from collections.abc import Sequence

import quorvex

from quorvex_cli.guards import Inputs
from quorvex_cli.input_files import InputFile
from quorvex_cli.output_files import PendingFiles
from quorvex_cli.report_table import ReportTable, tag_counts
from quorvex_cli.run_outputs import RunOutputPaths, write_run_outputs
from quorvex_cli.run_record import RunFacts
from quorvex_cli.tables import RESULT_FIELDS, result_row, tsv_writer

# The candidate's fields the page shows beside its result.
_PRIMER_FIELDS = ("left_primer_seq", "right_primer_seq")


def results_table(candidates: Sequence[quorvex.PrimerCandidate],
                  results: Sequence[quorvex.PrimerSpecificityResult],
                  extra: "tuple[Sequence[str], Sequence[Sequence[str]]] | None" = None) -> ReportTable:
    """The results as the page shows them, with `extra` columns (names, one
    list of fields per result) after them when given."""
    text = io.StringIO()
    writer = tsv_writer(text)
    writer.writerow((*RESULT_FIELDS, *(extra[0] if extra else ()), *_PRIMER_FIELDS))
    writer.writerows([*result_row(r), *(extra[1][i] if extra else ()), *(getattr(c, name) for name in _PRIMER_FIELDS)]
                     for i, (c, r) in enumerate(zip(candidates, results)))
    return ReportTable.from_tsv("Results", text.getvalue())


def write_check_run(files: PendingFiles, paths: RunOutputPaths, args: argparse.Namespace, inputs: Inputs,
                    candidates: Sequence[quorvex.PrimerCandidate],
                    results: Sequence[quorvex.PrimerSpecificityResult],
                    extra: "tuple[Sequence[str], Sequence[Sequence[str]]] | None" = None) -> None:
    table = results_table(candidates, results, extra)
    counts = {"candidates": len(candidates), "target_genomes": len(inputs.genomes),
              "tags": tag_counts(table.records())}
    facts = RunFacts("check", args, [InputFile(role, path, fasta=False) for role, path in inputs.files] +
                     [InputFile("target genome", path) for path in inputs.genomes], counts)
    write_run_outputs(files, paths, facts, table if paths.html is not None else None)

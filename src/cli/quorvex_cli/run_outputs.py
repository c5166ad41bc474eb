"""The run record and the report page of a command, written with its other
outputs (put in place together with them), and where they go.

`design` writes both into its output folder. `regions` and `check` write the
record beside their main output (`ref.regions.txt` gives
`ref.regions.run.json`, `-o hits.tsv` gives `hits.run.json`; a table sent to
standard output has none unless --run-json names one) and the page where
--html names it."""

import argparse
import os
import stat
from collections.abc import Sequence
from dataclasses import dataclass, replace

from quorvex_cli.errors import EXIT_FAILURE
from quorvex_cli.guards import Output
from quorvex_cli.output_files import STDOUT, STDOUT_LOST, PendingFiles
from quorvex_cli.report_page import Picture, report_page
from quorvex_cli.report_table import ReportTable
from quorvex_cli.run_record import RunFacts, record_json, run_record

RECORD_SUFFIX = ".run.json"


def add_run_output_options(group: argparse._ActionsContainer, beside: str) -> None:
    """--html and --run-json for a command whose record goes beside `beside`
    (how its help names that output)."""
    group.add_argument("--html", metavar="PATH",
                       help="also write a report page: the run's summary and its table, sortable and "
                            "filterable, in one file that needs no network")
    group.add_argument("--run-json", metavar="PATH",
                       help=f"the run record: versions, command line, options, each input's size, date and "
                            f"SHA-256, counts, stage times, exit status (default: beside {beside}, its name "
                            f"ending in {RECORD_SUFFIX}; none when that is standard output)")


def record_beside(path: str) -> str | None:
    """The run record's default path beside an output: its name with the
    last suffix replaced; none for standard output or a path that is no
    regular file (a pipe, /dev/null)."""
    if path == STDOUT:
        return None
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
    except FileNotFoundError:
        pass
    except OSError:
        return None
    head, name = os.path.split(path)
    stem = name.rsplit(".", 1)[0] if "." in name.lstrip(".") else name
    return os.path.join(head, stem + RECORD_SUFFIX)


@dataclass(frozen=True)
class RunOutputPaths:
    record: str | None
    html: str | None
    # Whether the record's path is the default one beside the main output.
    record_by_default: bool = False

    def outputs(self) -> list[Output]:
        found = []
        if self.record is not None:
            found.append(Output(self.record, "--run-json", "run record", default=self.record_by_default))
        if self.html is not None:
            found.append(Output(self.html, "--html", "report page"))
        return found


def run_output_paths(args: argparse.Namespace, main_output: str) -> RunOutputPaths:
    if args.run_json:
        return RunOutputPaths(args.run_json, args.html)
    return RunOutputPaths(record_beside(main_output), args.html, record_by_default=True)


def write_run_outputs(files: PendingFiles, paths: RunOutputPaths, facts: RunFacts, table: ReportTable | None,
                      pictures: Sequence[Picture] = (), group_genomes: Sequence[str] | None = None) -> None:
    """The record and the page, after every other output of the run is
    written: a table that did not reach standard output makes the run fail
    (files.commit says so), and the record says it too."""
    if files.stdout_lost():
        facts = replace(facts, exit_status=EXIT_FAILURE, error=STDOUT_LOST)
    record = run_record(facts)
    if paths.record is not None:
        with files.text(paths.record) as f:
            f.write(record_json(record))
    if paths.html is not None:
        with files.text(paths.html) as f:
            f.write(report_page(record, table, pictures, group_genomes))

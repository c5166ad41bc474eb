"""`quorvex regions`: exclusive regions of a reference, with optional tables."""

import argparse
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Literal

import quorvex
import quorvex_stages as stages

from quorvex_cli.bed import write_regions_bed
from quorvex_cli.errors import PROG
from quorvex_cli.genome_folder import list_genomes
from quorvex_cli.guards import Inputs, Output, refuse_outputs, refuse_reference_in_folder
from quorvex_cli.inputs import require_dir, require_file
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import add_region_options, add_scheduler
from quorvex_cli.output_files import STDOUT, PendingFiles, check_writable, local_name
from quorvex_cli.tables import write_regions_json, write_regions_tsv

_FASTA_SUFFIXES = frozenset({".fa", ".fna", ".fas", ".fasta"})

# (header, sequence_length, [(start, end, subsequence), ...]), as the stages give them.
_ContigRow = tuple[str, int, list[tuple[int, int, str]]]


def reference_stem(reference: str) -> str:
    path = Path(reference)
    # ref.fa.gz names its outputs as ref.fa does.
    if path.suffix == ".gz" and Path(path.stem).suffix.lower() in _FASTA_SUFFIXES:
        path = Path(path.stem)
    return path.stem if path.suffix.lower() in _FASTA_SUFFIXES else path.name


def region_inputs(args: argparse.Namespace) -> Inputs:
    """The reference and the comparison genomes, checked before any work."""
    require_file("reference", args.reference)
    require_dir("sequences folder", args.sequences_dir)
    inputs = Inputs([("reference", args.reference)], args.sequences_dir,
                    list_genomes(args.sequences_dir, "comparison genomes"))
    refuse_reference_in_folder(args.reference, inputs)
    return inputs


@dataclass(frozen=True)
class FoundRegions:
    contigs: list[quorvex.ContigRegions]
    # (path, error text, errno) of each comparison file skipped.
    skipped: list[tuple[str, str, int]]


def _contigs(rows: Sequence[_ContigRow]) -> list[quorvex.ContigRegions]:
    return [quorvex.ContigRegions(header, [quorvex.Region(s, e, sub) for s, e, sub in regions], length)
            for header, length, regions in rows]


def find_regions(args: argparse.Namespace, report: str, fasta: str, messages_to_stderr: bool = False,
                 skip_unreadable: bool = False) -> FoundRegions:
    """The region search with the options of `args`: process_seqs, except that
    an unreadable comparison genome stops it unless `skip_unreadable`."""
    cluster = cluster_module(getattr(args, "scheduler", None))
    unreadable: Literal["skip", "stop"] = "skip" if skip_unreadable else "stop"
    roles = {args.reference: "reference", args.sequences_dir: "genome"}
    with native_call("region search failed", messages_to_stderr, roles):
        if cluster is not None:
            rows, skipped = cluster.find_regions(
                args.reference, args.sequences_dir, args.k, args.threads, args.min_length,
                (report, fasta), args.max_abundance, unreadable, client=args.scheduler,
            )
        else:
            rows, skipped = stages.find_regions(
                args.reference, args.sequences_dir, args.k, args.threads, args.min_length,
                (report, fasta), args.max_abundance, unreadable,
            )
    return FoundRegions(_contigs(rows), skipped)


def report_skipped(found: FoundRegions, genomes: int) -> None:
    """The last line of a run that skipped genomes: how many."""
    if found.skipped:
        sys.stdout.flush()
        sys.stderr.write(f"{PROG}: warning: {len(found.skipped)} of {genomes} comparison genome(s) could not be "
                         "read and were skipped (see the WARNING lines); the regions do not account for them\n")
        sys.stderr.flush()


def add_parser(commands: "argparse._SubParsersAction[argparse.ArgumentParser]") -> None:
    parser = commands.add_parser(
        "regions", help="find the regions that only the reference has",
        description="Finds the k-mers of REFERENCE that no genome of SEQUENCES_DIR has, joins them "
                    "into regions and writes a text report and a FASTA file of the regions. An output "
                    "that would overwrite an input, that names the same file as another output, or a "
                    "FASTA output inside SEQUENCES_DIR (the next run would read it as a genome) is "
                    "refused before any work.",
    )
    add_region_options(parser)
    parser.add_argument("--skip-unreadable", action="store_true",
                        help="go on without a comparison genome that cannot be read, with a WARNING line for "
                             "it and a count at the end (default: stop with its name and reason, exit status 1)")
    add_scheduler(parser)
    out = parser.add_argument_group("output")
    out.add_argument("--report", metavar="PATH",
                     help="text report (default: REFERENCE's name with .regions.txt, here; never inside "
                          "SEQUENCES_DIR)")
    out.add_argument("--fasta", metavar="PATH",
                     help="FASTA file of the regions (default: REFERENCE's name with .regions.fasta, here; "
                          "never inside SEQUENCES_DIR)")
    out.add_argument("--json", metavar="PATH", help="also write the regions as JSON ('-': standard output)")
    out.add_argument("--tsv", metavar="PATH", help="also write the regions as a TSV table ('-': standard output)")
    out.add_argument("--bed", metavar="PATH",
                     help="also write the regions as BED6 ('-': standard output): the record's identifier, "
                          "0-based start, end (excluded), name <ID>_region_<n>, score 0, strand '.'")
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    stem = reference_stem(args.reference)
    report = args.report or f"{stem}.regions.txt"
    fasta = args.fasta or f"{stem}.regions.fasta"
    # The extension takes '-' for a file of that name, not standard output.
    outputs = [
        Output(local_name(report), "--report", "report", default=not args.report),
        Output(local_name(fasta), "--fasta", "region FASTA file", default=not args.fasta),
        *(Output(path, option, "table")
          for path, option in ((args.json, "--json"), (args.tsv, "--tsv"), (args.bed, "--bed")) if path),
    ]
    inputs = region_inputs(args)
    refuse_outputs(outputs, inputs)
    for out in outputs:
        check_writable(out.path)
    to_stdout = STDOUT in (args.json, args.tsv, args.bed)
    found = find_regions(args, report, fasta, messages_to_stderr=to_stdout,
                         skip_unreadable=args.skip_unreadable)
    with PendingFiles() as files:
        if args.json:
            write_regions_json(files, args.json, found.contigs)
        if args.tsv:
            write_regions_tsv(files, args.tsv, found.contigs)
        if args.bed:
            write_regions_bed(files, args.bed, found.contigs)
        files.commit()
    report_skipped(found, len(inputs.genomes))
    return 0

"""`quorvex regions`: exclusive regions of a reference, with optional tables."""

import argparse
import os
import stat
import sys
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path

import quorvex
import quorvex_stages as stages
from quorvex_glue import GroupSettings, Unreadable, contig_regions

from quorvex_cli.bed import write_regions_bed
from quorvex_cli.errors import PROG, CliError, UsageError, quoted
from quorvex_cli.genome_folder import is_fasta_name, list_genomes
from quorvex_cli.guards import Inputs, Output, refuse_outputs, refuse_reference_among, refuse_reference_in_folder
from quorvex_cli.inputs import require_dir, require_file
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import add_conserved_options, add_region_options, add_scheduler, region_settings
from quorvex_cli.output_files import STDOUT, PendingFiles, check_writable, local_name
from quorvex_cli.reference import readable_reference
from quorvex_cli.tables import write_regions_json, write_regions_tsv

_FASTA_SUFFIXES = frozenset({".fa", ".fna", ".fas", ".fasta"})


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
class ConservedGroup:
    """--conserved-in: the group's folder, its genomes, and what the search
    asks of them (the share that must hold a k-mer)."""

    folder: str
    genomes: list[str]
    settings: GroupSettings


def _identity(path: str) -> tuple[int, int] | None:
    try:
        st = os.stat(path)
    except OSError:
        return None
    return None if stat.S_ISCHR(st.st_mode) else (st.st_dev, st.st_ino)


def require_group_options(args: argparse.Namespace) -> None:
    """The options of a group need the group: refused rather than ignored.
    (A run built without these options, such as the demo's, has no group.)"""
    if getattr(args, "conserved_in", None) is None and getattr(args, "min_conserved", None) is not None:
        raise UsageError("--min-conserved needs --conserved-in")


def conserved_group(args: argparse.Namespace, inputs: Inputs) -> ConservedGroup | None:
    """The target group of --conserved-in, checked before any work: a folder
    without a genome is a usage error; a genome that is also a neighbour
    could hold no region."""
    require_group_options(args)
    folder = getattr(args, "conserved_in", None)
    if folder is None:
        return None
    require_dir("group folder", folder)
    if os.path.realpath(folder) == os.path.realpath(inputs.folder):
        raise UsageError(f"--conserved-in {quoted(folder)} is SEQUENCES_DIR: a k-mer of the group would be "
                         "removed by the group itself; give the target group and its neighbours apart")
    try:
        genomes = list_genomes(folder, "group genomes")
    except CliError as e:
        if str(e).startswith("no group genomes"):
            raise UsageError(str(e)) from None
        raise
    refuse_reference_among(args.reference, genomes, f"--conserved-in {quoted(folder)}",
                           "as a group member it would hold every k-mer of the reference and raise every count")
    neighbours = {_identity(g): g for g in inputs.genomes}
    for genome in genomes:
        same = neighbours.get(_identity(genome))
        if same is not None:
            raise CliError(f"the group genome {quoted(genome)} is also the comparison genome {quoted(same)}: "
                           "no k-mer could be in the one and not the other; keep it in one folder")
    fraction = 1.0 if args.min_conserved is None else args.min_conserved
    return ConservedGroup(folder, genomes, GroupSettings(fraction))


def refuse_group_outputs(outputs: Sequence[Output], group: ConservedGroup) -> None:
    """No output over a group genome, no FASTA output where the next run would
    read it as one, no default output inside the group's folder."""
    folder = os.path.realpath(group.folder)
    genomes = {_identity(g): g for g in group.genomes}
    for out in outputs:
        if out.path == STDOUT:
            continue
        same = genomes.get(_identity(out.path))
        if same is not None:
            raise CliError(f"{out.named()} is the group genome {quoted(same)}; refusing to write over an input")
        landing = os.path.realpath(out.path)
        inside = landing == folder or landing.startswith(folder.rstrip(os.sep) + os.sep)
        if (out.default and inside) or (os.path.dirname(landing) == folder and
                                        is_fasta_name(os.path.basename(landing))):
            raise CliError(f"{out.named()} would be written inside --conserved-in {quoted(group.folder)}, where "
                           f"later runs read the group's genomes; {out.choose()}")


@dataclass(frozen=True)
class FoundRegions:
    contigs: list[quorvex.ContigRegions]
    # (path, error text, errno) of each comparison file skipped.
    skipped: list[tuple[str, str, int]]


def find_regions(args: argparse.Namespace, reference: str, report: str, fasta: str,
                 messages_to_stderr: bool = False, skip_unreadable: bool = False,
                 group: ConservedGroup | None = None) -> FoundRegions:
    """The region search with the options of `args` over `reference` (the
    path readable_reference gives for args.reference): process_seqs, except
    that an unreadable comparison genome stops it unless `skip_unreadable`;
    with `group`, only the regions conserved in it."""
    cluster = cluster_module(getattr(args, "scheduler", None))
    unreadable: Unreadable = "skip" if skip_unreadable else "stop"
    roles = {args.reference: "reference", reference: "reference", args.sequences_dir: "genome"}
    if group is not None:
        roles[group.folder] = "group genome"
    settings = region_settings(args)
    with native_call("region search failed", messages_to_stderr, roles):
        if group is not None:
            import quorvex_conserved

            rows, skipped = quorvex_conserved.find_conserved_regions_with(
                reference, args.sequences_dir, group.folder, settings, group.settings, (report, fasta), unreadable,
                client=args.scheduler if cluster is not None else None)
        elif cluster is not None:
            from quorvex_dask.regions import find_regions_with

            rows, skipped = find_regions_with(reference, args.sequences_dir, settings, (report, fasta), unreadable,
                                              client=args.scheduler)
        else:
            rows, skipped = stages.find_regions(reference, args.sequences_dir, settings, (report, fasta), unreadable)
    return FoundRegions(contig_regions(rows), skipped)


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
                    "refused before any work. With --conserved-in DIR, only the k-mers that the genomes "
                    "of DIR also hold (all of them, or the share --min-conserved gives) are kept: regions "
                    "of the whole target group that its neighbours lack.",
    )
    add_region_options(parser, strands="forward")
    add_conserved_options(parser)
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
    require_group_options(args)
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
    group = conserved_group(args, inputs)
    refuse_outputs(outputs, inputs)
    if group is not None:
        refuse_group_outputs(outputs, group)
    for out in outputs:
        check_writable(out.path)
    to_stdout = STDOUT in (args.json, args.tsv, args.bed)
    with readable_reference(args.reference) as reference:
        found = find_regions(args, reference, report, fasta, messages_to_stderr=to_stdout,
                             skip_unreadable=args.skip_unreadable, group=group)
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

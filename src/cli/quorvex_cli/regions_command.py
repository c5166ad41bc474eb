"""`quorvex regions`: exclusive regions of a reference, with optional tables."""

import argparse
from pathlib import Path

import quorvex

from quorvex_cli.inputs import require_dir, require_file
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import add_region_options, add_scheduler
from quorvex_cli.tables import STDOUT, write_regions_json, write_regions_tsv

_FASTA_SUFFIXES = frozenset({".fa", ".fna", ".fas", ".fasta"})


def reference_stem(reference: str) -> str:
    path = Path(reference)
    return path.stem if path.suffix.lower() in _FASTA_SUFFIXES else path.name


def find_regions(args: argparse.Namespace, report: str, fasta: str,
                 messages_to_stderr: bool = False) -> list[quorvex.ContigRegions]:
    """Runs process_seqs with the region options of `args`."""
    require_file("reference", args.reference)
    require_dir("sequences folder", args.sequences_dir)
    cluster = cluster_module(getattr(args, "scheduler", None))
    roles = {args.reference: "reference", args.sequences_dir: "genome"}
    with native_call("region search failed", messages_to_stderr, roles):
        if cluster is not None:
            return cluster.process_seqs(
                args.reference, args.sequences_dir, args.k, args.threads, args.min_length,
                report, fasta, args.max_abundance, client=args.scheduler,
            )
        return quorvex.process_seqs(
            args.reference, args.sequences_dir, args.k, args.threads, args.min_length,
            report, fasta, args.max_abundance,
        )


def add_parser(commands: "argparse._SubParsersAction[argparse.ArgumentParser]") -> None:
    parser = commands.add_parser(
        "regions", help="find the regions that only the reference has",
        description="Finds the k-mers of REFERENCE that no genome of SEQUENCES_DIR has, joins them "
                    "into regions and writes a text report and a FASTA file of the regions.",
    )
    add_region_options(parser)
    add_scheduler(parser)
    out = parser.add_argument_group("output")
    out.add_argument("--report", metavar="PATH",
                     help="text report (default: REFERENCE's name with .regions.txt, here)")
    out.add_argument("--fasta", metavar="PATH",
                     help="FASTA file of the regions (default: REFERENCE's name with .regions.fasta, here)")
    out.add_argument("--json", metavar="PATH", help="also write the regions as JSON ('-': standard output)")
    out.add_argument("--tsv", metavar="PATH", help="also write the regions as a TSV table ('-': standard output)")
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    stem = reference_stem(args.reference)
    report = args.report or f"{stem}.regions.txt"
    fasta = args.fasta or f"{stem}.regions.fasta"
    to_stdout = STDOUT in (args.json, args.tsv)
    contigs = find_regions(args, report, fasta, messages_to_stderr=to_stdout)
    if args.json:
        write_regions_json(args.json, contigs)
    if args.tsv:
        write_regions_tsv(args.tsv, contigs)
    return 0

"""`quorvex check`: the specificity check of a candidate table."""

import argparse
import sys
from collections.abc import Sequence
from typing import TYPE_CHECKING

import quorvex
import quorvex_stages as stages
from quorvex_glue import candidate_rows, specificity_results

from quorvex_cli.candidate_table import CANDIDATE_FIELDS, read_candidates, read_oligo_sets
from quorvex_cli.check_run import write_check_run
from quorvex_cli.errors import warn
from quorvex_cli.genome_folder import list_genomes
from quorvex_cli.guards import Inputs, Output, refuse_outputs
from quorvex_cli.inputs import require_dir, require_file
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import add_check_options, add_product_options, add_scheduler, check_settings
from quorvex_cli.output_files import STDOUT, PendingFiles, check_writable
from quorvex_cli.product_columns import PRODUCT_SUMMARY_FIELDS, summaries
from quorvex_cli.run_clock import stage
from quorvex_cli.run_outputs import add_run_output_options, run_output_paths
from quorvex_pcr.binding import thermodynamic_model_missing
from quorvex_cli.tables import write_results

if TYPE_CHECKING:
    from quorvex_pcr import Oligos, Product


def find_products_of(args: argparse.Namespace, oligos: "Sequence[Oligos]", files: int,
                     to_stderr: bool) -> "list[Product]":
    from quorvex_cli.pcr_command import find, heading, summary

    console = sys.stderr if to_stderr else sys.stdout
    # Part of the check's own step.
    print(heading(len(oligos), files, args, "[3/3]"), file=console, flush=True)
    products = find(args, oligos, to_stderr)
    print(summary(len(oligos), products), file=console, flush=True)
    return products


def target_genomes(sequences_dir: str) -> list[str]:
    """The target genomes, checked before any work: an empty folder would
    make every candidate specific."""
    require_dir("sequences folder", sequences_dir)
    return list_genomes(sequences_dir, "target genomes")


def check(args: argparse.Namespace, candidates: Sequence[quorvex.PrimerCandidate],
          messages_to_stderr: bool = False) -> list[quorvex.PrimerSpecificityResult]:
    """Runs check_specificity with the check options of `args`."""
    rows, settings = candidate_rows(candidates), check_settings(args)
    with native_call("specificity check failed", messages_to_stderr, {args.sequences_dir: "target"}), \
            stage("specificity check"):
        if cluster_module(getattr(args, "scheduler", None)) is not None:
            from quorvex_dask.check import check_rows

            results = check_rows(rows, args.sequences_dir, settings, client=args.scheduler)
        else:
            # The stage reads gzip-compressed targets too; otherwise it is
            # quorvex.check_specificity.
            results = stages.check_targets(rows, args.sequences_dir, settings)
        return specificity_results(results)


def add_parser(commands: "argparse._SubParsersAction[argparse.ArgumentParser]") -> None:
    parser = commands.add_parser(
        "check", help="check primer candidates for off-target amplification",
        description="Checks every candidate of CANDIDATES against each genome of SEQUENCES_DIR, on "
                    "both strands, and writes one TSV row per candidate. CANDIDATES is a TSV file "
                    "whose header line names the columns " + ", ".join(CANDIDATE_FIELDS) +
                    " (in any order; other columns are ignored); a row whose primers do not lie inside "
                    "its region, in order, is an error naming its line. A candidate with no similar "
                    "target has empty max_similarity and most_similar_target fields. Unless --no-products, "
                    "the primers are also searched primer-first, as `quorvex pcr` does (an optional "
                    "probe_seq column adds a probe), and each row gains the count of likely and weak "
                    "products and the closest product (its target, length and both sites' Tm).",
    )
    parser.add_argument("candidates", metavar="CANDIDATES", help="TSV file of primer candidates")
    parser.add_argument("sequences_dir", metavar="SEQUENCES_DIR",
                        help="folder of the target genomes (*.fa, *.fna, *.fas, *.fasta, each also as *.gz); it "
                             "must hold at least one, and each must be readable")
    add_check_options(parser, with_threads=True)
    add_product_options(parser, with_threads=False)
    parser.add_argument("--no-products", action="store_true",
                        help="skip the product search: no products, weak_products and closest_* columns")
    add_scheduler(parser)
    parser.add_argument("-o", "--output", metavar="PATH", default=STDOUT,
                        help="result TSV (default: standard output, with progress on standard error); "
                             "never an input, nor a FASTA name inside SEQUENCES_DIR")
    add_run_output_options(parser, "-o PATH")
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    require_file("candidates", args.candidates)
    inputs = Inputs([("candidate table", args.candidates)], args.sequences_dir, target_genomes(args.sequences_dir))
    run_paths = run_output_paths(args, args.output)
    outputs = [Output(args.output, "-o", "result table"), *run_paths.outputs()]
    refuse_outputs(outputs, inputs)
    for output in outputs:
        check_writable(output.path)
    missing = None if args.no_products else thermodynamic_model_missing()
    if missing:
        # The check itself needs no Primer3; its product columns do.
        warn(f"the product search needs primer3-py ({missing} is missing), so the table has "
             "no product columns; install it with: pip install 'quorvex[design]' (--no-products skips the search)")
        args.no_products = True
    if args.no_products:
        candidates, oligos = read_candidates(args.candidates), None
    else:
        candidates, oligos = read_oligo_sets(args.candidates)
    to_stderr = STDOUT in (args.output, args.html, args.run_json)
    results = check(args, candidates, messages_to_stderr=to_stderr)
    extra = None
    if oligos is not None:
        with stage("product search"):
            products = find_products_of(args, oligos, len(inputs.genomes), to_stderr)
        extra = (PRODUCT_SUMMARY_FIELDS, [s.fields() for s in summaries(len(oligos), products)])
    with PendingFiles() as files:
        write_results(files, args.output, results, extra)
        write_check_run(files, run_paths, args, inputs, candidates, results, extra)
        files.commit()
    return 0

"""`quorvex check`: the specificity check of a candidate table."""

import argparse
from collections.abc import Sequence

import quorvex
import quorvex_stages as stages
from quorvex_glue import candidate_rows, specificity_results

from quorvex_cli.candidate_table import CANDIDATE_FIELDS, read_candidates
from quorvex_cli.check_run import write_check_run
from quorvex_cli.genome_folder import list_genomes
from quorvex_cli.guards import Inputs, Output, refuse_outputs
from quorvex_cli.inputs import require_dir, require_file
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import add_check_options, add_scheduler, check_settings
from quorvex_cli.output_files import STDOUT, PendingFiles, check_writable
from quorvex_cli.run_clock import stage
from quorvex_cli.run_outputs import add_run_output_options, run_output_paths
from quorvex_cli.tables import write_results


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
                    "target has empty max_similarity and most_similar_target fields.",
    )
    parser.add_argument("candidates", metavar="CANDIDATES", help="TSV file of primer candidates")
    parser.add_argument("sequences_dir", metavar="SEQUENCES_DIR",
                        help="folder of the target genomes (*.fa, *.fna, *.fas, *.fasta, each also as *.gz); it "
                             "must hold at least one, and each must be readable")
    add_check_options(parser, with_threads=True)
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
    candidates = read_candidates(args.candidates)
    results = check(args, candidates, messages_to_stderr=STDOUT in (args.output, args.html, args.run_json))
    with PendingFiles() as files:
        write_results(files, args.output, results)
        write_check_run(files, run_paths, args, inputs, candidates, results)
        files.commit()
    return 0

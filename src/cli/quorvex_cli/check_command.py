"""`quorvex check`: the specificity check of a candidate table."""

import argparse
from collections.abc import Sequence

import quorvex

from quorvex_cli.inputs import require_dir
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import add_check_options, add_scheduler
from quorvex_cli.tables import CANDIDATE_FIELDS, STDOUT, read_candidates, write_results


def check(args: argparse.Namespace, candidates: Sequence[quorvex.PrimerCandidate],
          messages_to_stderr: bool = False) -> list[quorvex.PrimerSpecificityResult]:
    """Runs check_specificity with the check options of `args`."""
    require_dir("sequences folder", args.sequences_dir)
    cluster = cluster_module(getattr(args, "scheduler", None))
    with native_call("specificity check failed", messages_to_stderr, {args.sequences_dir: "target"}):
        if cluster is not None:
            return cluster.check_specificity(
                candidates, args.sequences_dir, args.similarity, args.mismatch_limit,
                args.threads, args.penalties, client=args.scheduler,
            )
        return quorvex.check_specificity(
            candidates, args.sequences_dir, args.similarity, args.mismatch_limit,
            args.threads, args.penalties,
        )


def add_parser(commands: "argparse._SubParsersAction[argparse.ArgumentParser]") -> None:
    parser = commands.add_parser(
        "check", help="check primer candidates for off-target amplification",
        description="Checks every candidate of CANDIDATES against each genome of SEQUENCES_DIR, on "
                    "both strands, and writes one TSV row per candidate. CANDIDATES is a TSV file "
                    "whose header line names the columns " + ", ".join(CANDIDATE_FIELDS) +
                    " (in any order; other columns are ignored).",
    )
    parser.add_argument("candidates", metavar="CANDIDATES", help="TSV file of primer candidates")
    parser.add_argument("sequences_dir", metavar="SEQUENCES_DIR", help="folder of the target genomes")
    add_check_options(parser, with_threads=True)
    add_scheduler(parser)
    parser.add_argument("-o", "--output", metavar="PATH", default=STDOUT,
                        help="result TSV (default: standard output, with progress on standard error)")
    parser.set_defaults(run=run)


def run(args: argparse.Namespace) -> int:
    candidates = read_candidates(args.candidates)
    to_stdout = args.output == STDOUT
    results = check(args, candidates, messages_to_stderr=to_stdout)
    write_results(args.output, results)
    return 0

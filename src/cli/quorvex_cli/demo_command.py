"""`quorvex demo`: the built-in example run through `design`."""

import argparse
from pathlib import Path

from quorvex_cli.demo_data import make_demo_data
from quorvex_cli.design_command import DesignOutcome, design, print_files
from quorvex_cli.errors import CliError, quoted, reason
from quorvex_cli.options import add_threads
from quorvex_cli.tables import has_similar_target


def add_parser(commands: "argparse._SubParsersAction[argparse.ArgumentParser]") -> None:
    parser = commands.add_parser(
        "demo", help="run the whole pipeline on a small built-in example",
        description="Makes a small example (a 61 kb reference with four planted exclusive stretches "
                    "and three related genomes, the same on every run, no download), runs 'quorvex "
                    "design' on it and prints what it found and where the files are.",
    )
    parser.add_argument("-o", "--out-dir", metavar="DIR", default="quorvex-demo",
                        help="folder for the example and its results (default: quorvex-demo)")
    add_threads(parser)
    parser.set_defaults(run=run)


def _design_args(out: Path, threads: int, reference: Path, genomes: Path) -> argparse.Namespace:
    # The defaults of `quorvex design`, on the example: its own parser gives them.
    from quorvex_cli.main import build_parser

    return build_parser().parse_args(["design", str(reference), str(genomes), "--threads", str(threads),
                                      "-o", str(out)])


def _print_findings(outcome: DesignOutcome, planted: str) -> None:
    print(f"\nPlanted exclusive stretches: {planted}")
    print(f"Found {outcome.region_count} exclusive region(s) on {len(outcome.contigs)} contig(s):")
    for contig in outcome.contigs:
        for region in contig.regions:
            print(f"  {contig.header}:{region.start}-{region.end}  ({region.end - region.start} bases)")
    print(f"\n{len(outcome.ranked)} primer pair(s), ranked specific-first:")
    print(f"  {'rank':>4}  {'candidate':<18}  {'amplicon':<22}  {'tag':<29}  {'max sim':>8}  most similar target")
    for p in outcome.ranked:
        similar = f"{p.max_similarity:.2f}%" if has_similar_target(p.max_similarity) else "none"
        print(f"  {p.rank:>4}  {p.header:<18}  {f'{p.contig}:{p.start}-{p.end}':<22}  {p.tag:<29}  "
              f"{similar:>8}  {p.most_similar_target or '-'}")


def run(args: argparse.Namespace) -> int:
    out = Path(args.out_dir)
    try:
        data = make_demo_data(out / "data")
    except OSError as e:
        raise CliError(f"cannot write the example into {quoted(str(out))}: {reason(e)}") from None
    print(f"Example written to {data.reference.parent}: {data.reference.name} and "
          f"{len(list(data.genomes.iterdir()))} related genomes in {data.genomes.name}/")
    outcome = design(_design_args(out, args.threads, data.reference, data.genomes))
    _print_findings(outcome, ", ".join(f"{p.contig}:{p.start}-{p.end}" for p in data.planted))
    print_files(outcome)
    return 0

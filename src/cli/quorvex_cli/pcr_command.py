"""`quorvex pcr`: every product of a candidate table's primers in a folder of
target genomes, found primer-first (quorvex_pcr), as a table and a BED track."""

import argparse
import sys
from collections import Counter
from collections.abc import Sequence

from quorvex_pcr import Oligos, Product, search_folder

from quorvex_cli.bed import BedLine, sorted_lines, write_bed
from quorvex_cli.candidate_table import CANDIDATE_FIELDS, PROBE_FIELD, read_oligo_sets
from quorvex_cli.check_command import target_genomes
from quorvex_cli.errors import CliError
from quorvex_cli.guards import Inputs, Output, refuse_outputs
from quorvex_cli.inputs import require_file
from quorvex_cli.native import cluster_module, native_call
from quorvex_cli.options import add_product_options, add_scheduler, product_settings
from quorvex_cli.output_files import STDOUT, PendingFiles, check_writable
from quorvex_cli.tables import tsv_writer

PRODUCT_FIELDS = ("header", "target_file", "target", "start", "end", "length", "fwd_primer", "rev_primer",
                  "fwd_edits", "rev_edits", "fwd_tm", "rev_tm", "fwd_dg", "rev_dg", "fwd_end_dg", "rev_end_dg",
                  "probe_edits", "call")


def product_row(p: Product) -> list[str]:
    """Tm to 0.1 °C and ΔG to 0.01 kcal/mol, as a person reads them; an empty
    probe_edits where no probe site lies within."""
    return [p.header, p.target_file, p.target, str(p.start), str(p.end), str(p.length), p.fwd_primer, p.rev_primer,
            str(p.fwd_edits), str(p.rev_edits), f"{p.fwd_tm:.1f}", f"{p.rev_tm:.1f}", f"{p.fwd_dg:.2f}",
            f"{p.rev_dg:.2f}", f"{p.fwd_end_dg:.2f}", f"{p.rev_end_dg:.2f}",
            "" if p.probe_edits is None else str(p.probe_edits), p.call]


def product_bed_lines(products: Sequence[Product]) -> list[BedLine]:
    """BED6 of the products, sorted by record then position: the name is the
    candidate's header, the score the edits of both sites, the strand '+'
    when the left primer sits on the forward strand (the candidate's own
    orientation), '-' when the right one does."""
    return sorted_lines((p.target, p.start, p.end, p.header, p.edits, "+" if p.fwd_primer == "left" else "-")
                        for p in products)


def heading(candidates: int, files: int, args: argparse.Namespace, step: str = "[1/1]") -> str:
    return (f"\n{step} Product search  --  {candidates} candidate(s)  x  {files} target file(s), up to "
            f"{args.max_edits} edit(s) per site, products up to {args.max_product} bases")


def summary(candidates: int, products: Sequence[Product]) -> str:
    calls = Counter(p.call for p in products)
    with_likely = len({p.candidate for p in products if p.call == "likely"})
    return (f"      {len(products)} product(s): {calls['likely']} likely, {calls['weak']} weak; "
            f"{with_likely} of {candidates} candidate(s) with a likely product")


def add_parser(commands: "argparse._SubParsersAction[argparse.ArgumentParser]") -> None:
    parser = commands.add_parser(
        "pcr", help="find every product of primer candidates in target genomes (in-silico PCR)",
        description="Finds, for every candidate of CANDIDATES, each site of its primers (and probe) on both "
                    "strands of every genome of SEQUENCES_DIR within --max-edits edits (IUPAC codes in an "
                    "oligo match what they stand for; an N in a target counts as a match), and writes every "
                    "product: a forward-strand site of either primer upstream of a reverse-strand site of "
                    "either primer within --max-product bases, with each site's melting temperature and the "
                    "call 'likely' or 'weak'. CANDIDATES is the table `check` reads (columns " +
                    ", ".join(CANDIDATE_FIELDS) + f"; an optional {PROBE_FIELD} column adds a probe).",
    )
    parser.add_argument("candidates", metavar="CANDIDATES", help="TSV file of primer candidates")
    parser.add_argument("sequences_dir", metavar="SEQUENCES_DIR",
                        help="folder of the target genomes (*.fa, *.fna, *.fas, *.fasta, each also as *.gz); it "
                             "must hold at least one, and each must be readable")
    add_product_options(parser, with_threads=True)
    add_scheduler(parser)
    parser.add_argument("-o", "--output", metavar="PATH", default=STDOUT,
                        help="products TSV, one row per product, in candidate, then target file, record and "
                             "position order (default: standard output, with progress on standard error)")
    parser.add_argument("--bed", metavar="PATH", default=None, help="also write the products as a BED6 track")
    parser.set_defaults(run=run)


def find(args: argparse.Namespace, oligos: Sequence[Oligos], messages_to_stderr: bool) -> list[Product]:
    settings = product_settings(args)
    client = args.scheduler
    cluster_module(client)
    with native_call("product search failed", messages_to_stderr, {args.sequences_dir: "target"}):
        try:
            _, products = search_folder(oligos, args.sequences_dir, settings, tm_margin=args.tm_margin,
                                        client=client)
        except ValueError as e:
            raise CliError(f"product search failed: {e}") from None
    return products


def require_model(command: str) -> None:
    from quorvex_pcr.binding import thermodynamic_model_missing

    missing = thermodynamic_model_missing()
    if missing:
        raise CliError(f"{command} needs primer3-py ({missing} is missing); install it with: "
                       "pip install 'quorvex[design]'")


def run(args: argparse.Namespace) -> int:
    require_model("pcr")
    require_file("candidates", args.candidates)
    genomes = target_genomes(args.sequences_dir)
    inputs = Inputs([("candidate table", args.candidates)], args.sequences_dir, genomes)
    outputs = [Output(args.output, "-o", "products table")]
    if args.bed is not None:
        outputs.append(Output(args.bed, "--bed", "products track"))
    refuse_outputs(outputs, inputs)
    for output in outputs:
        check_writable(output.path)
    _, oligos = read_oligo_sets(args.candidates)
    # With the table on standard output, the lines go to standard error.
    to_stderr = args.output == STDOUT
    console = sys.stderr if to_stderr else sys.stdout
    print(heading(len(oligos), len(genomes), args), file=console, flush=True)
    products = find(args, oligos, to_stderr)
    print(summary(len(oligos), products), file=console, flush=True)
    with PendingFiles() as files:
        with files.text(args.output) as f:
            writer = tsv_writer(f)
            writer.writerow(PRODUCT_FIELDS)
            writer.writerows(product_row(p) for p in products)
        if args.bed is not None:
            with files.text(args.bed) as f:
                write_bed(f, product_bed_lines(products))
        files.commit()
    return 0

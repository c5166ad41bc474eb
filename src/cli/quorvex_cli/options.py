"""Option types and the option groups that several commands share.

Each check is written once here, so that `regions`, `check` and `design` refuse
the same bad values with the same words.
"""

import argparse
import math
import os
from collections.abc import Callable

from quorvex_glue import CheckSettings, ProductSettings, RegionSettings, Strands

MAX_K = 31
# The extension takes unsigned machine words.
MAX_WORD = 2**64 - 1
DEFAULT_PENALTIES = (1.0, 3.0, 3.0, 3.0, 3.0, 3.0)


def _integer(low: int, high: int, what: str) -> Callable[[str], int]:
    def parse(text: str) -> int:
        try:
            value = int(text.strip(), 10)
        except ValueError:
            raise argparse.ArgumentTypeError(f"invalid integer {text!r}") from None
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{value} is not {what}")
        return value

    return parse


non_negative_int = _integer(0, MAX_WORD, "a non-negative integer")
positive_int = _integer(1, MAX_WORD, "a positive integer")
kmer_length = _integer(1, MAX_K, f"a k-mer length from 1 to {MAX_K}")


def finite_float(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid number {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    return value


def non_negative_float(text: str) -> float:
    value = finite_float(text)
    if value < 0.0:
        raise argparse.ArgumentTypeError(f"{text!r} is negative (a weight is zero or more)")
    return value


def percent(text: str) -> float:
    value = finite_float(text)
    if not 0.0 <= value <= 100.0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a percentage from 0 to 100")
    return value


def group_fraction(text: str) -> float:
    value = finite_float(text)
    if not 0.0 < value <= 1.0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a fraction above 0 and at most 1")
    return value


def size_range(text: str) -> tuple[int, int]:
    low, sep, high = text.partition("-")
    try:
        if not sep:
            raise ValueError
        pair = (int(low), int(high))
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid range {text!r} (expected MIN-MAX, such as 100-300)") from None
    if not 1 <= pair[0] <= pair[1]:
        raise argparse.ArgumentTypeError(f"invalid range {text!r} (expected 1 <= MIN <= MAX)")
    return pair


# Argument groups and parsers share this base.
def usable_cores() -> int:
    # The cores this process may run on, which a container or taskset can limit.
    return len(os.sched_getaffinity(0)) or 1


# Threads per usable core at most: past this a run would only fail late, when
# the system refuses a thread (or crawl if it did not).
MAX_THREADS_PER_CORE = 64


def thread_count(text: str) -> int:
    value = non_negative_int(text)
    cores = usable_cores()
    if value > MAX_THREADS_PER_CORE * cores:
        raise argparse.ArgumentTypeError(
            f"{value} is more than {MAX_THREADS_PER_CORE} times the {cores} usable core(s) "
            f"(at most {MAX_THREADS_PER_CORE * cores}; 0 means one per core)")
    return value


def add_threads(parser: argparse._ActionsContainer) -> None:
    parser.add_argument("-t", "--threads", type=thread_count, default=usable_cores(), metavar="N",
                        help="worker threads (default: every usable core, here %(default)s)")


def add_region_options(parser: argparse.ArgumentParser, strands: Strands) -> None:
    """The reference, the comparison folder and the search's options;
    `strands` is the command's default for a neighbour's strands."""
    parser.add_argument("reference", metavar="REFERENCE", help="reference genome (FASTA, or FASTA gzip-compressed)")
    parser.add_argument("sequences_dir", metavar="SEQUENCES_DIR",
                        help="folder of the other genomes (*.fa, *.fna, *.fas, *.fasta, each also as *.gz); it "
                             "must hold at least one, and not the reference")
    group = parser.add_argument_group("region search")
    group.add_argument("-k", type=kmer_length, default=21, metavar="K",
                       help=f"k-mer length, 1 to {MAX_K} (default: 21)")
    add_threads(group)
    group.add_argument("--min-length", type=non_negative_int, default=100, metavar="BASES",
                       help="shortest region reported (default: 100)")
    group.add_argument("--max-abundance", type=non_negative_int, default=1, metavar="COUNT",
                       help="most copies a k-mer may have in the reference and stay exclusive (default: 1)")
    strand = group.add_mutually_exclusive_group()
    strand.add_argument("--both-strands", dest="neighbour_strands", action="store_const", const="both",
                        help="a k-mer that a genome of SEQUENCES_DIR holds on either strand is not exclusive"
                             + (" (the default here)" if strands == "both" else ""))
    strand.add_argument("--forward-only", dest="neighbour_strands", action="store_const", const="forward",
                        help="only a genome's forward strand removes a k-mer, as quorvex.process_seqs matches "
                             "them" + (" (the default here)" if strands == "forward" else ""))
    parser.set_defaults(neighbour_strands=strands)


def add_conserved_options(parser: argparse.ArgumentParser) -> None:
    # Defaults of None tell an option given from none given: --min-conserved
    # without --conserved-in is refused rather than ignored.
    group = parser.add_argument_group("conserved in a target group")
    group.add_argument("--conserved-in", metavar="DIR", default=None,
                       help="keep only k-mers that the genomes of DIR (*.fa, *.fna, *.fas, *.fasta) hold, on "
                            "either strand: regions present across the target group and absent from "
                            "SEQUENCES_DIR; every genome of DIR must be readable")
    group.add_argument("--min-conserved", type=group_fraction, default=None, metavar="FRACTION",
                       help="share of DIR's genomes that must hold a k-mer, rounded up to whole genomes "
                            "(default: 1, all of them)")


def add_check_options(parser: argparse.ArgumentParser, with_threads: bool) -> None:
    group = parser.add_argument_group("specificity check")
    group.add_argument("--similarity", type=percent, default=80.0, metavar="PERCENT",
                       help="global similarity below which a region counts as specific (default: 80)")
    group.add_argument("--mismatch-limit", type=non_negative_int, default=3, metavar="PENALTY",
                       help="weighted primer mismatch penalty below which a primer binds (default: 3)")
    group.add_argument("--penalties", type=non_negative_float, nargs=6, default=list(DEFAULT_PENALTIES),
                       metavar="W",
                       help="six position weights, each zero or more: other positions, then the five "
                            "3'-end bases from 5' to 3' (default: 1 3 3 3 3 3)")
    if with_threads:
        add_threads(group)


def add_product_options(parser: argparse.ArgumentParser, with_threads: bool) -> None:
    from quorvex_pcr import DEFAULT_TM_MARGIN

    defaults = ProductSettings()
    group = parser.add_argument_group("product search")
    group.add_argument("--max-edits", type=_integer(0, 10, "an edit count from 0 to 10"), default=defaults.max_edits,
                       metavar="N",
                       help="most edits (substitutions, inserted or deleted bases) between an oligo and a site "
                            f"(default: {defaults.max_edits})")
    group.add_argument("--exact-3prime", type=_integer(0, 64, "a base count from 0 to 64"),
                       default=defaults.exact_3prime, metavar="N",
                       help="the oligo's last N bases must match their site (default: "
                            f"{defaults.exact_3prime}: a 3'-terminal mismatch weakens extension but does not rule "
                            "it out)")
    group.add_argument("--max-product", type=positive_int, default=defaults.max_product, metavar="BASES",
                       help=f"longest product (default: {defaults.max_product})")
    group.add_argument("--tm-margin", type=non_negative_float, default=DEFAULT_TM_MARGIN, metavar="CELSIUS",
                       help="a product is likely when both sites melt within this of their primer's own Tm and "
                            f"match at the 3'-terminal base (default: {DEFAULT_TM_MARGIN:g})")
    if with_threads:
        add_threads(group)


def product_settings(args: argparse.Namespace, target_ambiguity: str = "match") -> ProductSettings:
    """The product search's settings from the options add_product_options adds."""
    return ProductSettings.of(args.max_edits, args.exact_3prime, args.max_product, target_ambiguity, args.threads)


def region_settings(args: argparse.Namespace) -> RegionSettings:
    """The region search's settings from the options add_region_options adds."""
    return RegionSettings(k=args.k, num_threads=args.threads, min_region_length=args.min_length,
                          max_abundance=args.max_abundance, neighbour_strands=args.neighbour_strands)


def check_settings(args: argparse.Namespace) -> CheckSettings:
    """The check's settings from the options add_check_options adds (and
    --threads), built once for every layer below."""
    return CheckSettings(similarity_threshold=args.similarity, local_mismatch_threshold=args.mismatch_limit,
                         penalty_array=tuple(args.penalties), num_threads=args.threads)


def add_scheduler(parser: argparse._ActionsContainer) -> None:
    parser.add_argument("--scheduler", metavar="ADDRESS", default=None,
                        help="run on the Dask cluster of this scheduler (e.g. tcp://host:8786); its workers "
                             "read the genome files from the same paths, and --threads is per task")

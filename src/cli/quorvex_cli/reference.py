"""The reference as a run reads it: a pipe copied once so that every pass
reads the same bytes, and its records checked before any work."""

from collections.abc import Iterator, Sequence
from contextlib import ExitStack, contextmanager

import quorvex_stages as stages
from quorvex_dask.rereadable import rereadable_path

from quorvex_cli.errors import CliError, quoted, reason
from quorvex_cli.names import contig_name


def refuse_repeated_names(reference: str, records: Sequence[tuple[int, str]]) -> None:
    """Two records with one identifier would share a BED chrom and their
    regions' names: a tool that looks them up by name (bedtools getfasta)
    would read the first record's bases for both."""
    first_line: dict[str, int] = {}
    for index, (line, header) in enumerate(records, 1):
        name = contig_name(header, index)
        earlier = first_line.setdefault(name, line)
        if earlier != line:
            raise CliError(f"the reference {quoted(reference)} names two records {quoted(name)} (lines {earlier} "
                           f"and {line}): their regions and BED lines could not be told apart; give each record "
                           "an identifier of its own (the header up to its first space or tab)")


@contextmanager
def readable_reference(reference: str) -> Iterator[str]:
    """The path the stages read the reference from, for the block: the
    reference itself, or a copy of a piped one. Refuses, naming the reference,
    one that cannot be read, that holds no sequence or that names two records
    alike."""
    with ExitStack() as stack:
        try:
            readable = stack.enter_context(rereadable_path(reference))
            records = stages.record_headers(readable)
        except OSError as e:
            raise CliError(f"region search failed: cannot read reference {quoted(reference)}: {reason(e)}") from None
        refuse_repeated_names(reference, records)
        yield readable

"""SEQUENCES_DIR as the extension reads it: the files it lists, and the stop
for a folder where it would list none (every k-mer would be exclusive, or
every pair specific, and the result would look valid)."""

import os

import quorvex_stages as stages

from quorvex_cli.errors import CliError, quoted, reason

# The names the stages' scan accepts (extension exactly, in lower case, and
# the same followed by .gz for a gzip-compressed genome);
# quorvex_stages.list_fasta_files applies the same rule to a whole folder.
FASTA_EXTENSIONS = ("fa", "fna", "fas", "fasta")
GZIP_SUFFIX = ".gz"
# What a genome file is often called instead: other cases, other FASTA
# extensions, copies compressed otherwise.
_OTHER_EXTENSIONS = ("fsa", "fsta", "ffn", "frn", "faa", "seq")
_COMPRESSED = (".gz", ".bz2", ".xz", ".zst", ".zip", ".z")
_SHOWN_NEAR_MISSES = 3


def is_fasta_name(name: str) -> bool:
    """Whether the scan reads a file of this name as a genome."""
    name = name.removesuffix(GZIP_SUFFIX)
    stem, dot, extension = name.rpartition(".")
    return bool(dot and stem) and extension in FASTA_EXTENSIONS


def accepted_names() -> str:
    return ", ".join(f"*.{e}" for e in FASTA_EXTENSIONS)


def _near_miss(name: str) -> bool:
    lower = name.lower()
    for suffix in _COMPRESSED:
        if lower.endswith(suffix):
            lower = lower[: -len(suffix)]
            break
    stem, dot, extension = lower.rpartition(".")
    return bool(dot and stem) and extension in FASTA_EXTENSIONS + _OTHER_EXTENSIONS


def list_genomes(folder: str, what: str) -> list[str]:
    """The files of `folder` that the extension reads, in its order; an error
    when there is none. `what` names them in the message ("comparison
    genomes")."""
    try:
        files = stages.list_fasta_files(folder)
        names = [] if files else sorted(os.listdir(folder))
    except OSError as e:
        raise CliError(f"cannot read sequences folder {quoted(folder)}: {reason(e)}") from None
    if files:
        return files
    near = [n for n in names if _near_miss(n)]
    if near:
        shown = ", ".join(quoted(n) for n in near[:_SHOWN_NEAR_MISSES])
        more = f" and {len(near) - _SHOWN_NEAR_MISSES} more" if len(near) > _SHOWN_NEAR_MISSES else ""
        found = f"; it holds {shown}{more}, which are not read (rename or uncompress them)"
    elif names:
        found = f"; it holds {len(names)} other file(s)"
    else:
        found = "; it is empty"
    raise CliError(f"no {what} in {quoted(folder)}: only files named {accepted_names()} are read "
                   f"(lower case, each also gzip-compressed as *{GZIP_SUFFIX}){found}")

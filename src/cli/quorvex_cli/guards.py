"""What the command refuses before any work, so that a run never destroys an
input or changes what the next run reads.

Paths are compared where their bytes land: through symbolic links, and by
device and inode for files that exist (a hard link is the same file).
Terminals and other character devices (/dev/null, /dev/tty) are streams, not
files to protect, and are never compared.
"""

import os
import stat
from collections.abc import Sequence
from dataclasses import dataclass

from quorvex_cli.errors import CliError, quoted
from quorvex_cli.genome_folder import is_fasta_name
from quorvex_cli.output_files import STDOUT

_Identity = tuple[int, int]


@dataclass(frozen=True)
class Output:
    """An output path and how a message names it: by its option, or as the
    default that the option would change."""

    path: str
    option: str
    what: str
    default: bool = False

    def named(self) -> str:
        if self.default:
            return f"the default {self.what} {quoted(self.path)}"
        return f"{self.option} {quoted(self.path)}"

    def choose(self) -> str:
        return f"choose another with {self.option}"


@dataclass(frozen=True)
class Inputs:
    """The files a run reads: named single files by role ("reference"), and
    SEQUENCES_DIR with the genomes the extension lists in it."""

    files: Sequence[tuple[str, str]]
    folder: str
    genomes: Sequence[str]


def _identity(path: str) -> _Identity | None:
    try:
        st = os.fstat(1) if path == STDOUT else os.stat(path)
    except OSError:
        return None
    if stat.S_ISCHR(st.st_mode):
        return None
    return st.st_dev, st.st_ino


def _landing(path: str) -> str | None:
    return None if path == STDOUT else os.path.realpath(path)


def _within(path: str, folder: str) -> bool:
    return path == folder or path.startswith(folder.rstrip(os.sep) + os.sep)


def _same(a: str, b: str) -> bool:
    if a == STDOUT and b == STDOUT:
        return True
    identity = _identity(a)
    if identity is not None and identity == _identity(b):
        return True
    landing = _landing(a)
    return landing is not None and landing == _landing(b)


def refuse_reference_in_folder(reference: str, inputs: Inputs) -> None:
    """The reference must not be one of the genomes it is compared with: it
    would subtract itself and leave no region."""
    refuse_reference_among(reference, inputs.genomes, f"SEQUENCES_DIR {quoted(inputs.folder)}",
                           "it would subtract itself and leave no region")


def refuse_reference_among(reference: str, genomes: Sequence[str], folder: str, why: str) -> None:
    """The reference must not be one of `genomes` (the files of `folder`, as
    a message names it), by any path or link: `why` says what it would do."""
    identity = _identity(reference)
    if identity is None:
        return
    for genome in genomes:
        if _identity(genome) == identity:
            also = "" if os.path.normpath(genome) == os.path.normpath(reference) else f" (as {quoted(genome)})"
            raise CliError(f"the reference {quoted(reference)} is also a genome of {folder}{also}: {why}; "
                           "move it out of the folder")


def _protected(inputs: Inputs) -> dict[_Identity, str]:
    """Each input file by identity, with the words that name it. Inputs exist,
    so an output can only be one of them if it exists too."""
    found: dict[_Identity, str] = {}
    named = [(f"the {role} {quoted(path)}", path) for role, path in inputs.files]
    named += [(f"the genome {quoted(g)} of SEQUENCES_DIR {quoted(inputs.folder)}", g) for g in inputs.genomes]
    for words, path in named:
        identity = _identity(path)
        if identity is not None:
            found.setdefault(identity, words)
    return found


def refuse_outputs(outputs: Sequence[Output], inputs: Inputs) -> None:
    """No output over an input, no two outputs in one file, no FASTA output
    where the next run would read it as a genome, no default output inside
    SEQUENCES_DIR."""
    folder = os.path.realpath(inputs.folder)
    protected = _protected(inputs)
    for i, out in enumerate(outputs):
        identity = _identity(out.path)
        if identity in protected:
            raise CliError(f"{out.named()} is {protected[identity]}; refusing to write over an input")
        for earlier in outputs[:i]:
            if _same(out.path, earlier.path):
                raise CliError(f"{earlier.named()} and {out.named()} name the same file; "
                               "refusing to write two outputs into it")
        landing = _landing(out.path)
        if landing is None:
            continue
        if out.default and _within(landing, folder):
            raise CliError(f"{out.named()} would be written inside SEQUENCES_DIR {quoted(inputs.folder)}, "
                           f"where later runs read their genomes; run from another folder or {out.choose()}")
        if os.path.dirname(landing) == folder and is_fasta_name(os.path.basename(landing)):
            raise CliError(f"{out.named()} is a FASTA file inside SEQUENCES_DIR {quoted(inputs.folder)}: "
                           f"the next run would read it as a genome; {out.choose()}")


def refuse_folder_inside(out_dir: Output, inputs: Inputs) -> None:
    """An output folder of FASTA files must not be, or lie inside, SEQUENCES_DIR."""
    if _within(os.path.realpath(out_dir.path), os.path.realpath(inputs.folder)):
        raise CliError(f"{out_dir.named()} is, or lies inside, SEQUENCES_DIR {quoted(inputs.folder)}: "
                       f"the region FASTA file written there would be read as a genome; {out_dir.choose()}")

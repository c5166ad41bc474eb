"""The input files of a run as its record gives them: size, modification
time, SHA-256 and, for a genome, how many records it holds. With these a later
run can tell whether it read the same files."""

import hashlib
import os
import stat
from collections.abc import Callable, Sequence
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from datetime import datetime, timezone

import quorvex_stages as stages

from quorvex_cli.errors import reason


@dataclass(frozen=True)
class InputFile:
    """An input and what it is to the run ("reference", "comparison genome",
    "candidate table"); `fasta` when its records are counted."""

    role: str
    path: str
    fasta: bool = True


def _sha256(path: str) -> str:
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def _records(path: str) -> int:
    # The stages' reader: gzip-compressed genomes are counted as they are read.
    return len(stages.record_headers(path))


def _described(item: InputFile) -> dict[str, object]:
    entry: dict[str, object] = {"role": item.role, "path": item.path}
    try:
        st = os.stat(item.path)
    except OSError as e:
        entry["error"] = reason(e)
        return entry
    if not stat.S_ISREG(st.st_mode):
        # A pipe was read once by the run: there is nothing left to describe.
        entry["error"] = "not a regular file"
        return entry
    entry["size"] = st.st_size
    entry["mtime"] = datetime.fromtimestamp(st.st_mtime, timezone.utc).isoformat()
    steps: list[tuple[str, Callable[[str], object]]] = [("sha256", _sha256)]
    if item.fasta:
        steps.append(("records", _records))
    for key, step in steps:
        try:
            entry[key] = step(item.path)
        except OSError as e:
            entry["error"] = reason(e)
            break
    return entry


def describe_inputs(inputs: Sequence[InputFile], threads: int) -> list[dict[str, object]]:
    """Each input described, in the order given; a file that cannot be read
    (a genome the run skipped) has its reason instead of a digest."""
    with ThreadPoolExecutor(max_workers=max(1, threads)) as pool:
        return list(pool.map(_described, inputs))

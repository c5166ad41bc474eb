"""A reference that the stages can read more than once.

The region search reads its reference in two passes (the index, then the
contig scan). A regular file is opened again for the second; a pipe (a shell's
<(zcat ref.fa.gz), /dev/stdin) would be used up by the first pass and read as
empty by the second, so its bytes are copied once, unchanged, into an
anonymous in-memory file, as the single-machine run copies them natively.
"""

from __future__ import annotations

import os
import stat
from collections.abc import Iterator
from contextlib import contextmanager

from quorvex_glue import with_note

_CHUNK = 1 << 20


def _reopens(path: str) -> bool:
    try:
        mode = os.stat(path).st_mode
    except OSError:
        # A path that cannot be examined is left to the stages, which report it.
        return True
    return stat.S_ISREG(mode) or stat.S_ISBLK(mode)


@contextmanager
def rereadable_path(path: str) -> Iterator[str]:
    """`path` itself when it can be opened again, else a path to a copy of its
    bytes that lives until the block ends. A failure to read the original is
    its OSError, with the note "while reading PATH" that the stages give."""
    if _reopens(path):
        yield path
        return
    copy = os.memfd_create("quorvex-reference", os.MFD_CLOEXEC)
    try:
        try:
            with open(path, "rb", buffering=0) as source:
                while chunk := source.read(_CHUNK):
                    view = memoryview(chunk)
                    while view:
                        view = view[os.write(copy, view):]
        except OSError as e:
            raise with_note(e, "read", path)
        yield f"/proc/self/fd/{copy}"
    finally:
        os.close(copy)

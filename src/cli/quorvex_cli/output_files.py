"""The command's own output files, written as the extension writes its report
and region FASTA file: into a hidden temporary file beside each one, put in
place only once every file of the run is whole. A failed or interrupted run
leaves the earlier files as they were. Standard output ('-') and paths that
are not regular files (/dev/stdout, a pipe) are written directly.
"""

import errno
import io
import os
import stat
import sys
from collections.abc import Iterator
from contextlib import contextmanager
from dataclasses import dataclass
from types import TracebackType
from typing import IO, TextIO

from quorvex_cli.errors import CliError, quoted, reason
from quorvex_cli.streams import stdout_failed

STDOUT = "-"

STDOUT_LOST = "standard output was closed before the whole table reached it; every other output is written"

# Attempts at a free temporary name; O_EXCL refuses a leftover of a killed run.
_NAME_ATTEMPTS = 100


def local_name(path: str) -> str:
    """A path the extension writes, where '-' is a file of that name."""
    return os.path.join(os.curdir, path) if path == STDOUT else path


def cannot_write(path: str, error: OSError) -> CliError:
    return CliError(f"cannot write {quoted(path)}: {reason(error)}")


def destination(path: str) -> str:
    """Where the bytes of an output end up: through a symbolic link, the file
    it names (the link stays)."""
    return os.path.realpath(path) if os.path.islink(path) else path


def _temporary(dest: str) -> tuple[int, str]:
    folder, name = os.path.split(dest)
    for attempt in range(_NAME_ATTEMPTS):
        temporary = os.path.join(folder, f".{name}.quorvex-{os.getpid()}-{attempt}")
        try:
            return os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666), temporary
        except FileExistsError:
            continue
    raise OSError(errno.EEXIST, os.strerror(errno.EEXIST))


def check_writable(path: str) -> None:
    """Fails now, naming the path, when `path` could not be written at the end
    of the run: its folder is missing or read-only, or it is a folder."""
    if path == STDOUT:
        if stdout_failed():
            raise CliError(f"cannot write {quoted(STDOUT)}: standard output is closed")
        return
    try:
        st = os.stat(path)
    except FileNotFoundError:
        st = None
    except OSError as e:
        raise cannot_write(path, e) from None
    try:
        if st is not None and stat.S_ISDIR(st.st_mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR))
        if st is not None and not stat.S_ISREG(st.st_mode):
            return
        if st is not None:
            # Replacing the file asks for leave to write it, as truncating would.
            os.close(os.open(path, os.O_WRONLY))
        fd, temporary = _temporary(destination(path))
        os.close(fd)
        os.unlink(temporary)
    except OSError as e:
        raise cannot_write(path, e) from None


@dataclass
class _Pending:
    temporary: str
    destination: str


class PendingFiles:
    """Output files of one run. Each is written to a temporary file; commit()
    puts them all in place, and leaving the block without commit() removes
    the temporary files."""

    def __init__(self) -> None:
        self._pending: list[_Pending] = []
        self._to_stdout = False

    def __enter__(self) -> "PendingFiles":
        return self

    def __exit__(self, kind: type[BaseException] | None, error: BaseException | None,
                 traceback: TracebackType | None) -> None:
        for item in self._pending:
            try:
                os.unlink(item.temporary)
            except OSError:
                pass
        self._pending.clear()

    @contextmanager
    def text(self, path: str) -> Iterator[TextIO]:
        """A text file (UTF-8, newlines as written) for `path`."""
        with self._file(path) as f:
            text = io.TextIOWrapper(f, encoding="utf-8", newline="", write_through=True)
            try:
                yield text
                text.flush()
            finally:
                text.detach()

    @contextmanager
    def binary(self, path: str) -> Iterator[IO[bytes]]:
        """A binary file for `path`."""
        with self._file(path) as f:
            yield f

    @contextmanager
    def _file(self, path: str) -> Iterator[IO[bytes]]:
        if path == STDOUT:
            sys.stdout.flush()
            self._to_stdout = True
            yield sys.stdout.buffer
            sys.stdout.buffer.flush()
            return
        try:
            if self._is_not_regular(path):
                f = open(path, "wb")
            else:
                dest = destination(path)
                fd, temporary = _temporary(dest)
                self._pending.append(_Pending(temporary, dest))
                f = open(fd, "wb")
                try:
                    # A replaced file keeps its permissions.
                    os.fchmod(fd, os.stat(dest).st_mode & 0o7777)
                except FileNotFoundError:
                    pass
                except OSError:
                    f.close()
                    raise
        except OSError as e:
            raise cannot_write(path, e) from None
        with f:
            try:
                yield f
                f.flush()
                # close(2) is where some file systems (NFS) report a failed write.
                f.close()
            except OSError as e:
                raise cannot_write(path, e) from None

    @staticmethod
    def _is_not_regular(path: str) -> bool:
        try:
            return not stat.S_ISREG(os.stat(path).st_mode)
        except FileNotFoundError:
            return False

    def commit(self) -> None:
        """Puts every file in place; then fails when a table sent to standard
        output did not reach it."""
        while self._pending:
            item = self._pending[0]
            try:
                os.replace(item.temporary, item.destination)
            except OSError as e:
                raise cannot_write(item.destination, e) from None
            self._pending.pop(0)
        if self.stdout_lost():
            raise CliError(STDOUT_LOST)

    def stdout_lost(self) -> bool:
        """Whether a table written to standard output did not reach it."""
        return self._to_stdout and stdout_failed()

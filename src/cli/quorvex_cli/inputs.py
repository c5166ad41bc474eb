"""Up-front checks of the input paths, so that an error names the file."""

import errno
import os

from quorvex_cli.errors import CliError, quoted, reason


def require_file(what: str, path: str) -> None:
    # Without O_NONBLOCK, opening a named pipe would wait here for its writer
    # (the extension waits for it itself, and Ctrl-C stops that wait).
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    except OSError as e:
        raise CliError(f"cannot read {what} {quoted(path)}: {reason(e)}") from None
    os.close(fd)
    if os.path.isdir(path):
        raise CliError(f"cannot read {what} {quoted(path)}: {os.strerror(errno.EISDIR)}")


def require_dir(what: str, path: str) -> None:
    try:
        with os.scandir(path):
            pass
    except OSError as e:
        raise CliError(f"cannot read {what} {quoted(path)}: {reason(e)}") from None

"""Up-front checks of the input paths, so that an error names the file."""

import os

from quorvex_cli.errors import CliError


def require_file(what: str, path: str) -> None:
    try:
        with open(path, "rb"):
            pass
    except OSError as e:
        raise CliError(f"cannot read {what} {path!r}: {e.strerror}") from None


def require_dir(what: str, path: str) -> None:
    try:
        with os.scandir(path):
            pass
    except OSError as e:
        raise CliError(f"cannot read {what} {path!r}: {e.strerror}") from None

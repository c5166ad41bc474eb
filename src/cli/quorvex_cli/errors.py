"""How a failure reaches the user: one line on standard error, an exit code."""

import os
import sys

PROG = "quorvex"

EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130


class CliError(Exception):
    """A failure the user can act on; its text is the whole message."""


class UsageError(CliError):
    """Options that parse one by one but do not fit together."""


def quoted(path: str) -> str:
    """A path as every message of the command shows it."""
    return f"'{path}'"


def reason(error: OSError) -> str:
    """The system's words for an OSError, without its number; the text of one
    that is not the system's."""
    return os.strerror(error.errno) if error.errno else (error.strerror or str(error))


def report(message: str) -> None:
    # Multi-line texts (from a library) are folded so that the error stays one line.
    text = " ".join(message.split())
    sys.stderr.write(f"{PROG}: error: {text}\n")
    sys.stderr.flush()


def warn(message: str) -> None:
    """A line on standard error that the run goes on after."""
    sys.stderr.write(f"{PROG}: warning: {message}\n")
    sys.stderr.flush()

"""How a failure reaches the user: one line on standard error, an exit code."""

import sys

PROG = "quorvex"

EXIT_FAILURE = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130


class CliError(Exception):
    """A failure the user can act on; its text is the whole message."""


class UsageError(CliError):
    """Options that parse one by one but do not fit together."""


def report(message: str) -> None:
    # Multi-line texts (from a library) are folded so that the error stays one line.
    text = " ".join(message.split())
    sys.stderr.write(f"{PROG}: error: {text}\n")
    sys.stderr.flush()

"""The command line: parser, dispatch, and the one place where failures end."""

import argparse
import sys
from collections.abc import Sequence
from importlib import metadata
from typing import NoReturn

from quorvex_cli import check_command, demo_command, design_command, pcr_command, regions_command
from quorvex_cli.errors import EXIT_FAILURE, EXIT_INTERRUPTED, EXIT_USAGE, PROG, CliError, UsageError, report
from quorvex_cli.streams import guarded_streams


class Parser(argparse.ArgumentParser):
    """argparse with a one-line usage error."""

    def error(self, message: str) -> NoReturn:
        sys.stderr.write(f"{self.prog}: error: {message} (see '{self.prog} --help')\n")
        sys.exit(EXIT_USAGE)


def _version() -> str:
    try:
        return metadata.version("quorvex")
    except metadata.PackageNotFoundError:
        return "unknown"


def build_parser() -> Parser:
    parser = Parser(
        prog=PROG,
        description="Exclusive genomic regions and primer specificity checks.",
        epilog="Run 'quorvex COMMAND --help' for the options of a command.",
    )
    parser.add_argument("--version", action="version", version=f"{PROG} {_version()}")
    commands = parser.add_subparsers(title="commands", metavar="COMMAND", dest="command", required=True)
    for command in (regions_command, check_command, pcr_command, design_command, demo_command):
        command.add_parser(commands)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    with guarded_streams():
        return _run(argv)


def _run(argv: Sequence[str] | None) -> int:
    args = build_parser().parse_args(argv)
    try:
        code: int = args.run(args)
        return code
    except UsageError as e:
        report(str(e))
        return EXIT_USAGE
    except CliError as e:
        report(str(e))
    except KeyboardInterrupt:
        report("interrupted")
        return EXIT_INTERRUPTED
    except MemoryError as e:
        report(str(e) if str(e).startswith("out of memory") else f"out of memory {e}".strip())
    except OSError as e:
        report(str(e))
    return EXIT_FAILURE

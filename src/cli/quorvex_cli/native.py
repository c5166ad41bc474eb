"""Calls into the extension: its failures become one-line errors, and its
console lines can be moved off standard output while a table is written there.
"""

import logging
import os
import sys
from collections.abc import Iterator, Mapping
from contextlib import contextmanager
from types import ModuleType

from quorvex_glue import is_panic, noted_path

from quorvex_cli.errors import CliError, quoted, reason


@contextmanager
def _messages_to_stderr() -> Iterator[None]:
    # The extension writes to file descriptor 1 itself, past sys.stdout.
    sys.stdout.flush()
    saved = os.dup(1)
    try:
        os.dup2(2, 1)
        yield
    finally:
        os.dup2(saved, 1)
        os.close(saved)


def _role_of(path: str, roles: Mapping[str, str]) -> str | None:
    named = {os.path.normpath(p): role for p, role in roles.items()}
    return named.get(os.path.normpath(path)) or named.get(os.path.dirname(os.path.normpath(path)))


def describe_os_error(error: OSError, roles: Mapping[str, str] = {}) -> str:
    """The error as "cannot read target 'genomes/x.fa': Permission denied" when
    the extension named the file, else its text. `roles` names what a path is
    ("reference"), or what the files of a folder are ("target")."""
    noted = noted_path(error)
    if noted is None:
        return str(error)
    verb, path = noted
    role = _role_of(path, roles) if verb == "read" else None
    return f"cannot {verb} {role + ' ' if role else ''}{quoted(path)}: {reason(error)}"


@contextmanager
def native_call(action: str, messages_to_stderr: bool = False, roles: Mapping[str, str] = {}) -> Iterator[None]:
    """Runs the body, reporting the extension's OSError and PanicException as
    a CliError that names the step which failed (and the file, with `roles`
    as describe_os_error takes them)."""
    # Our own lines must reach the terminal before the extension's.
    sys.stdout.flush()
    try:
        if messages_to_stderr:
            with _messages_to_stderr():
                yield
        else:
            yield
    except OSError as e:
        raise CliError(f"{action}: {describe_os_error(e, roles)}") from None
    except BaseException as e:
        if is_panic(e):
            raise CliError(f"{action}: internal failure: {e}") from None
        raise


def cluster_module(address: str | None) -> ModuleType | None:
    """quorvex_dask when a scheduler address is given, else None."""
    if address is None:
        return None
    try:
        import quorvex_dask
        import distributed  # noqa: F401 - its logging is set up on import
    except ImportError as e:
        raise CliError(f"--scheduler needs dask.distributed (pip install 'dask[distributed]'): {e}") from None
    _quiet_cluster_logging()
    return quorvex_dask


_CLUSTER_LOGGERS = ("distributed", "tornado", "asyncio", "bokeh")


def _quiet_cluster_logging() -> None:
    # The library logs a lost scheduler with tracebacks before the run fails;
    # the failure itself is the command's one error line. Dask gives several
    # of its loggers a handler of their own, so each one is silenced.
    for name in _CLUSTER_LOGGERS:
        logging.getLogger(name)
    for name, logger in list(logging.root.manager.loggerDict.items()):
        if isinstance(logger, logging.Logger) and name.split(".")[0] in _CLUSTER_LOGGERS:
            logger.handlers = [logging.NullHandler()]
            logger.propagate = False

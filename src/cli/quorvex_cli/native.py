"""Calls into the extension: its failures become one-line errors, and its
console lines can be moved off standard output while a table is written there.
"""

import os
import sys
from collections.abc import Iterator
from contextlib import contextmanager
from types import ModuleType

from quorvex_cli.errors import CliError


def _is_panic(error: BaseException) -> bool:
    # The class is not a module attribute; it is known by its qualified name.
    # A worker's panic reaches a cluster run as quorvex_dask's class.
    kind = type(error)
    return kind.__module__ in ("quorvex", "quorvex_dask") and kind.__name__ == "PanicException"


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


@contextmanager
def native_call(action: str, messages_to_stderr: bool = False) -> Iterator[None]:
    """Runs the body, reporting the extension's OSError and PanicException as
    a CliError that names the step which failed."""
    # Our own lines must reach the terminal before the extension's.
    sys.stdout.flush()
    try:
        if messages_to_stderr:
            with _messages_to_stderr():
                yield
        else:
            yield
    except OSError as e:
        raise CliError(f"{action}: {e}") from None
    except BaseException as e:
        if _is_panic(e):
            raise CliError(f"{action}: internal failure: {e}") from None
        raise


def cluster_module(address: str | None) -> ModuleType | None:
    """quorvex_dask when a scheduler address is given, else None."""
    if address is None:
        return None
    try:
        import quorvex_dask
    except ImportError as e:
        raise CliError(f"--scheduler needs dask.distributed (pip install 'dask[distributed]'): {e}") from None
    return quorvex_dask

"""Shared fixtures for the Python suite.

The module writes its messages to file descriptor 1 and decides colour once per
process, so tests that look at exact console bytes run a fresh interpreter with
`run_python`.
"""

import os
import subprocess
import sys
import textwrap

import pytest


def write_fasta(path, records, width=None):
    """Writes (header, sequence) pairs as FASTA, wrapping sequences at `width`."""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for header, seq in records:
            f.write(f">{header}\n")
            if width:
                for i in range(0, len(seq), width):
                    f.write(seq[i : i + width] + "\n")
            elif seq:
                f.write(seq + "\n")
    return str(path)


def run_python(code, env=None, cwd=None, timeout=120):
    """Runs `code` in a fresh interpreter; returns the CompletedProcess (bytes)."""
    full_env = dict(os.environ)
    for name in ("NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE"):
        full_env.pop(name, None)
    if env:
        full_env.update(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        env=full_env,
        cwd=cwd,
        timeout=timeout,
    )


@pytest.fixture
def fasta_writer():
    return write_fasta


CLI_SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "src", "cli")


def run_cli(*args, cwd=None, env=None, timeout=120):
    """Runs the `quorvex` command from the source tree in a fresh interpreter;
    returns the CompletedProcess with text output."""
    full_env = dict(os.environ)
    for name in ("NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE"):
        full_env.pop(name, None)
    full_env["PYTHONPATH"] = os.pathsep.join(p for p in (CLI_SOURCE, full_env.get("PYTHONPATH")) if p)
    if env:
        full_env.update(env)
    return subprocess.run(
        [sys.executable, "-m", "quorvex_cli", *map(str, args)],
        capture_output=True,
        text=True,
        env=full_env,
        cwd=cwd,
        timeout=timeout,
    )

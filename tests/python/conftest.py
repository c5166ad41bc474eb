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


def child_env(env=None):
    """The environment for a child interpreter: no colour settings of the
    caller's, and the same quorvex build as this process first on the path
    (a relative PYTHONPATH would not survive the child's own cwd)."""
    import quorvex

    full_env = dict(os.environ)
    for name in ("NO_COLOR", "CLICOLOR", "CLICOLOR_FORCE"):
        full_env.pop(name, None)
    paths = [os.path.dirname(os.path.abspath(quorvex.__file__))]
    paths += [os.path.abspath(p) for p in full_env.get("PYTHONPATH", "").split(os.pathsep) if p]
    full_env["PYTHONPATH"] = os.pathsep.join(paths)
    if env:
        full_env.update(env)
    return full_env


def run_python(code, env=None, cwd=None, timeout=120):
    """Runs `code` in a fresh interpreter; returns the CompletedProcess (bytes)."""
    full_env = child_env(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        env=full_env,
        cwd=cwd,
        timeout=timeout,
    )


def run_python_on_pty(code, env=None, cwd=None, timeout=60):
    """Runs `code` in a fresh interpreter whose standard error is a terminal;
    returns (returncode, stdout bytes, everything the terminal received, text)."""
    import pty

    master, slave = pty.openpty()
    proc = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], env=child_env(env), cwd=cwd,
                            stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the other side is gone
            break
        if not data:
            break
        chunks.append(data)
    os.close(master)
    out, _ = proc.communicate(timeout=timeout)
    return proc.returncode, out, b"".join(chunks).decode()


def local_cluster():
    """The suite's Dask cluster: two worker processes of one thread each, no
    dashboard. Use as a context manager; needs dask.distributed."""
    from dask.distributed import LocalCluster

    return LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None)


@pytest.fixture
def fasta_writer():
    return write_fasta


CLI_SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "src", "cli")


def run_cli(*args, cwd=None, env=None, timeout=120):
    """Runs the `quorvex` command from the source tree in a fresh interpreter;
    returns the CompletedProcess with text output."""
    full_env = child_env()
    full_env["PYTHONPATH"] = os.pathsep.join((CLI_SOURCE, full_env["PYTHONPATH"]))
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

"""Outputs are replaced only by a whole run: an interrupted or failed run, or
one that runs out of memory, leaves the earlier report and FASTA file as they
were and no temporary file behind; two runs writing the same paths leave one
whole output. Each case runs in a fresh interpreter."""

import json
import os
import random
import resource
import subprocess
import sys
import textwrap

import pytest

from conftest import CLI_SOURCE, child_env, run_python, write_fasta

SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

CHILD = """
import glob, json, os, resource, signal, sys, threading, time
import quorvex

def run(ref, report="out.txt", fasta="out.fa"):
    return quorvex.process_seqs(ref, "cmp", 15, 2, 0, report, fasta, 1)

def temporaries():
    return glob.glob(".*quorvex-*")
"""


def dna(n, seed):
    raw = random.Random(seed).randbytes(n)
    return raw.translate(bytes.maketrans(bytes(range(256)), b"ACGT" * 64)).decode()


@pytest.fixture
def ws(tmp_path):
    (tmp_path / "cmp").mkdir()
    write_fasta(tmp_path / "small.fa", [("small", dna(2_000, 1))])
    # Every k-mer of it is exclusive: the scan writes one long region per contig.
    write_fasta(tmp_path / "big.fa", [(f"c{i}", dna(40_000, 10 + i)) for i in range(400)])
    return tmp_path


def in_child(ws, body, prefix="", **kw):
    done = run_python(CHILD + prefix + textwrap.dedent(body), cwd=ws, **kw)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return json.loads(done.stdout.decode().strip().splitlines()[-1])


def earlier_outputs(ws):
    in_child(ws, "run('small.fa'); print('[]')")
    return (ws / "out.txt").read_bytes(), (ws / "out.fa").read_bytes()


def test_ctrl_c_during_the_contig_scan_keeps_the_earlier_outputs(ws):
    before = earlier_outputs(ws)
    assert before[0].startswith(b"HEADER: small\n")
    # Ctrl-C is pressed again and again; it counts only once the scan has
    # begun writing (its temporary files exist), so the stop lands mid-scan.
    got = in_child(ws, """
        seen = []
        def handler(signum, frame):
            if temporaries():
                seen.append(temporaries())
                raise KeyboardInterrupt
        signal.signal(signal.SIGINT, handler)
        done = threading.Event()
        def press():
            while not done.wait(0.005):
                os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=press, daemon=True).start()
        try:
            run("big.fa")
            stopped = False
        except KeyboardInterrupt:
            stopped = True
        done.set()
        print(json.dumps([stopped, seen[:1], temporaries()]))
    """)
    stopped, seen, left = got
    assert stopped, "the scan finished before a Ctrl-C counted"
    assert seen and all(name.startswith((".out.txt.", ".out.fa.")) for name in seen[0])
    assert left == []
    assert ((ws / "out.txt").read_bytes(), (ws / "out.fa").read_bytes()) == before


def test_a_failed_write_to_either_output_keeps_both_earlier_outputs(ws):
    before = earlier_outputs(ws)
    # The FASTA file may not grow past 64 KiB: the scan fails part-way,
    # after the report has been written further than that.
    got = in_child(ws, """
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 16, resource.RLIM_INFINITY))
        try:
            run("big.fa")
            error = None
        except OSError as e:
            error = [str(e), e.errno, e.__notes__]
        print(json.dumps([error, temporaries()]))
    """)
    error, left = got
    assert error[0] == "File too large (os error 27)" and error[1] == 27
    assert error[2][0] in ("while writing out.txt", "while writing out.fa")
    assert left == []
    assert ((ws / "out.txt").read_bytes(), (ws / "out.fa").read_bytes()) == before


def test_two_runs_writing_the_same_paths_leave_one_whole_output(ws):
    write_fasta(ws / "other.fa", [(f"o{i}", dna(30_000, 900 + i)) for i in range(200)])
    wholes = {}
    for ref in ("big.fa", "other.fa"):
        in_child(ws, f"run({ref!r}); print('[]')")
        wholes[ref] = ((ws / "out.txt").read_bytes(), (ws / "out.fa").read_bytes())
    got = in_child(ws, """
        threads = [threading.Thread(target=run, args=(ref,)) for ref in ("big.fa", "other.fa", "big.fa")]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(json.dumps(temporaries()))
    """)
    assert got == []
    assert (ws / "out.txt").read_bytes() in (wholes["big.fa"][0], wholes["other.fa"][0])
    assert (ws / "out.fa").read_bytes() in (wholes["big.fa"][1], wholes["other.fa"][1])


LIMIT = """
def vm_size():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024

def limit_memory(extra):
    # Room for the interpreter and the pool, not for the reference's index.
    resource.setrlimit(resource.RLIMIT_AS, (vm_size() + extra, resource.RLIM_INFINITY))
"""


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves far more address space than any limit allows")
def test_running_out_of_memory_raises_memory_error_and_keeps_the_earlier_outputs(ws):
    write_fasta(ws / "huge.fa", [("huge", dna(60_000_000, 3))])
    before = earlier_outputs(ws)
    got = in_child(ws, prefix=LIMIT, body="""
        quorvex.process_seqs("small.fa", "cmp", 15, 2, 0, "warm.txt", "warm.fa", 1)  # the pool is up
        limit_memory(64 << 20)
        try:
            run("huge.fa")
            error = None
        except MemoryError as e:
            error = str(e)
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        after = len(run("small.fa"))
        print(json.dumps([error, after, temporaries()]))
    """)
    error, after, left = got
    assert error == "out of memory while building the reference k-mer index"
    assert after == 1 and left == []
    assert ((ws / "out.txt").read_bytes(), (ws / "out.fa").read_bytes()) == before


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer reserves far more address space than any limit allows")
def test_the_command_says_in_one_line_that_memory_ran_out(ws):
    write_fasta(ws / "huge.fa", [("huge", dna(60_000_000, 3))])
    # The command refuses an empty comparison folder before any work.
    write_fasta(ws / "cmp" / "g.fa", [("g", dna(1000, 4))])
    code = LIMIT + (
        "import quorvex\n"
        "limit_memory(96 << 20)\n"
        "from quorvex_cli.main import main\n"
        "sys.exit(main(sys.argv[1:]))\n"
    )
    env = child_env()
    env["PYTHONPATH"] = os.pathsep.join((CLI_SOURCE, env["PYTHONPATH"]))
    done = subprocess.run([sys.executable, "-c", "import resource, sys\n" + code, "regions", "huge.fa", "cmp",
                           "--threads", "2"], capture_output=True, text=True, cwd=ws, env=env, timeout=300)
    assert done.returncode == 1, done.stderr
    # The first pass over the reference, which lists its records, holds its
    # one 60 Mb line.
    assert done.stderr.splitlines()[-1] == "quorvex: error: out of memory while building the reference's record list"
    assert [line for line in done.stderr.splitlines() if "error" in line.lower()] == done.stderr.splitlines()[-1:]

"""Ctrl-C during a long call stops it promptly with KeyboardInterrupt, well
before the work is done, and the process can call again at once. Each case
runs in a fresh interpreter that sends SIGINT to itself from a timer thread
while the call runs.

How prompt is measured against the work, not the clock: the same interpreter
first times a twentieth of the job, uninterrupted, and the stop must come
within that time of the signal. The whole job takes over a minute here, so a
stop that is ignored until the end misses that bound by far, also on a loaded
machine or in a sanitized build, which slow the part and the stop alike."""

import json

import pytest

from conftest import run_python

SETUP = """
import json, os, random, signal, threading, time
import quorvex

def dna(n, seed):
    raw = random.Random(seed).randbytes(n)
    return raw.translate(bytes.maketrans(bytes(range(256)), b"ACGT" * 64)).decode()

def fasta(path, records):
    with open(path, "w") as f:
        for header, seq in records:
            f.write(">" + header + "\\n" + seq + "\\n")

def interrupt_after(seconds):
    sent = {}
    def fire():
        sent["at"] = time.monotonic()
        os.kill(os.getpid(), signal.SIGINT)
    threading.Timer(seconds, fire).start()
    return sent

def timed(call):
    started = time.monotonic()
    call()
    return time.monotonic() - started

def timed_interrupt(call):
    sent = interrupt_after(0.5)
    started = time.monotonic()
    try:
        call()
    except KeyboardInterrupt:
        stopped = time.monotonic()
        return {"interrupted": True, "after_signal": stopped - sent["at"], "ran": stopped - started}
    return {"interrupted": False, "ran": time.monotonic() - started}
"""


def run_case(tmp_path, body):
    done = run_python(SETUP + body, cwd=tmp_path, timeout=300)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return json.loads(done.stdout.decode().strip().splitlines()[-1])


def test_ctrl_c_stops_process_seqs_and_the_next_call_works(tmp_path):
    outcome = run_case(tmp_path, """
import sys
os.mkdir("cmp")
os.mkdir("part")
fasta("ref.fa", [("ref", dna(200_000, 1))])
# 480 views of one 40 Mb genome: over a minute of reading on two threads.
fasta("big.fasta", [("big", dna(40_000_000, 2))])
for i in range(480):
    os.symlink(os.path.abspath("big.fasta"), f"cmp/copy{i}.fa")
for i in range(480 // 20):
    os.symlink(os.path.abspath("big.fasta"), f"part/copy{i}.fa")
sys.stdout.flush()
twentieth = timed(lambda: quorvex.process_seqs("ref.fa", "part", 15, 2, 0, "p.txt", "p.fa", 1))
out = timed_interrupt(lambda: quorvex.process_seqs("ref.fa", "cmp", 15, 2, 0, "o.txt", "o.fa", 1))
out["twentieth"] = twentieth
os.mkdir("small")
fasta("small/other.fa", [("x", dna(5_000, 3))])
again = quorvex.process_seqs("ref.fa", "small", 15, 2, 0, "o2.txt", "o2.fa", 1)
out["next_call_contigs"] = len(again)
print(json.dumps(out))
""")
    assert outcome["interrupted"], outcome
    assert outcome["after_signal"] < outcome["twentieth"], outcome
    assert outcome["next_call_contigs"] == 1


def test_ctrl_c_stops_check_specificity_and_the_next_call_works(tmp_path):
    outcome = run_case(tmp_path, """
os.mkdir("targets")
# Ten bacterial-sized targets and two thousand candidates: over a minute on two
# threads. A stop waits for at most one target per worker.
fasta("targets/t.fa", [(f"t{i}", dna(2_000_000, 4 + i)) for i in range(10)])
candidates = []
for i in range(2000):
    region = dna(300, 100 + i)
    candidates.append(quorvex.PrimerCandidate(f"r{i}", region, 0, 300, region[:20], region[-20:], 0, 299))
# The part pays for reading the targets as the whole job does, so it takes
# somewhat more than a twentieth of it: the bound errs on the lenient side.
twentieth = timed(lambda: quorvex.check_specificity(candidates[:2000 // 20], "targets", 80.0, 3, 2, []))
out = timed_interrupt(lambda: quorvex.check_specificity(candidates, "targets", 80.0, 3, 2, []))
out["twentieth"] = twentieth
again = quorvex.check_specificity(candidates[:1], "targets", 99.0, 3, 2, [])
out["next_call_results"] = len(again)
print(json.dumps(out))
""")
    assert outcome["interrupted"], outcome
    assert outcome["after_signal"] < outcome["twentieth"], outcome
    assert outcome["next_call_results"] == 1


@pytest.mark.parametrize("function", ["process_seqs", "check_specificity"])
def test_a_handler_that_does_not_raise_lets_the_call_finish(tmp_path, function):
    """Only a raising handler stops a call: one that swallows SIGINT leaves the
    call to finish with its full result."""
    outcome = run_case(tmp_path, f"""
signal.signal(signal.SIGINT, lambda *a: None)
os.mkdir("cmp")
fasta("ref.fa", [("ref", dna(50_000, 5))])
fasta("cmp/a.fa", [("a", dna(3_000_000, 6))])
region = dna(300, 7)
calls = {{
    "process_seqs": lambda: quorvex.process_seqs("ref.fa", "cmp", 15, 2, 0, "o.txt", "o.fa", 1),
    "check_specificity": lambda: quorvex.check_specificity(
        [quorvex.PrimerCandidate("r", region, 0, 300, region[:20], region[-20:], 0, 299)] * 50,
        "cmp", 80.0, 3, 2, []),
}}
threading.Timer(0.05, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
result = calls[{function!r}]()
print(json.dumps({{"length": len(result)}}))
""")
    assert outcome["length"] == (1 if function == "process_seqs" else 50)

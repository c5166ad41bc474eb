"""Inputs read the way users and scripts feed them: FIFOs whose writer comes
late or never, a reference on a pipe, a byte order mark, a NUL byte in a path,
closed standard descriptors. Cases that could hang or leak run in a fresh
interpreter."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import quorvex
from conftest import child_env, run_python, write_fasta

# A reference with an exclusive stretch in the middle; the genome shares both
# ends with it, so the regions depend on the genome being read whole.
LEFT = "ACGTTGCAAGGCTTAACCGGTATGCATCGATCGGATCCAAGCTTGGCCAATTGGCC"
MIDDLE = "TTTTGGGGCCCCAAAATGCATGCATGCAACCGGTTAACCGGTT"
RIGHT = "GATTACAGATTACACCATGGCCATGGAAGCTTAGCTAGCTAGGGATCCTTAACGT"
REFERENCE = LEFT + MIDDLE + RIGHT
GENOME = LEFT + "A" * 20 + RIGHT
REGION = LEFT[-10:] + MIDDLE + RIGHT[:10]

CHILD = """
import json, os, signal, sys, threading, time
import quorvex

def regions(result):
    return [[c.header, c.sequence_length, [[r.start, r.end] for r in c.regions]] for c in result]

def feed_later(path, data):
    # The writer opens the FIFO only once the call is waiting on it.
    def write():
        time.sleep(0.3)
        with open(path, "wb") as f:
            f.write(data)
    threading.Thread(target=write, daemon=True).start()

def process(ref, cmp):
    return regions(quorvex.process_seqs(ref, cmp, 11, 2, 10, "out.txt", "out.fa", 1))

def check(targets):
    c = quorvex.PrimerCandidate("c", REGION, 0, len(REGION), REGION[:12], REGION[-12:], 0, len(REGION) - 1)
    return [[int(r.tag), r.max_similarity, r.most_similar_target]
            for r in quorvex.check_specificity([c], targets, 80.0, 3, 2, [])]
"""


def fasta_bytes(header, seq):
    return f">{header}\n{seq}\n".encode()


@pytest.fixture
def ws(tmp_path):
    write_fasta(tmp_path / "ref.fa", [("ref", REFERENCE)])
    for folder in ("cmp", "targets"):
        (tmp_path / folder).mkdir()
    write_fasta(tmp_path / "genome.fa", [("g", GENOME)])
    write_fasta(tmp_path / "target.fa", [("t", "CCCC" + REGION + "GGGG")])
    return tmp_path


def in_child(ws, body, **kw):
    code = CHILD + f"REGION = {REGION!r}\nos.chdir({str(ws)!r})\n" + textwrap.dedent(body)
    done = run_python(code, cwd=ws, **kw)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return json.loads(done.stdout.decode().strip().splitlines()[-1])


def on_disk(ws):
    """The results of the same inputs as regular files, in this process."""
    (ws / "cmp" / "genome.fa").write_bytes((ws / "genome.fa").read_bytes())
    (ws / "targets" / "t.fa").write_bytes((ws / "target.fa").read_bytes())
    got = quorvex.process_seqs(str(ws / "ref.fa"), str(ws / "cmp"), 11, 2, 10,
                               str(ws / "disk.txt"), str(ws / "disk.fa"), 1)
    process = [[c.header, c.sequence_length, [[r.start, r.end] for r in c.regions]] for c in got]
    c = quorvex.PrimerCandidate("c", REGION, 0, len(REGION), REGION[:12], REGION[-12:], 0, len(REGION) - 1)
    check = [[int(r.tag), r.max_similarity, r.most_similar_target]
             for r in quorvex.check_specificity([c], str(ws / "targets"), 80.0, 3, 2, [])]
    os.remove(ws / "cmp" / "genome.fa")
    os.remove(ws / "targets" / "t.fa")
    # Read as empty, the genome would leave the whole reference exclusive.
    assert process[0][2] != [[0, len(REFERENCE)]]
    return {"process": process, "check": check}


def place_genomes(ws, but=None):
    """The comparison genome and the target as regular files, except `but`."""
    for path, source in (("cmp/genome.fa", "genome.fa"), ("targets/t.fa", "target.fa")):
        if path != but:
            (ws / path).write_bytes((ws / source).read_bytes())


# What the FIFO stands for, and the call that reads it.
FIFO_CASES = {
    "comparison genome": ("cmp/genome.fa", "genome.fa", "process('ref.fa', 'cmp')"),
    "reference": ("ref.pipe", "ref.fa", "process('ref.pipe', 'cmp')"),
    "target genome": ("targets/t.fa", "target.fa", "check('targets')"),
}


@pytest.mark.parametrize("case", FIFO_CASES, ids=list(FIFO_CASES))
def test_a_fifo_whose_writer_starts_late_is_read_whole(ws, case):
    fifo, source, call = FIFO_CASES[case]
    expected = on_disk(ws)
    place_genomes(ws, but=fifo)
    os.mkfifo(ws / fifo)
    got = in_child(ws, f"""
        feed_later({fifo!r}, open({source!r}, "rb").read())
        print(json.dumps({call}))
    """)
    assert got == (expected["check"] if case == "target genome" else expected["process"])
    if case == "reference":
        assert (ws / "out.txt").read_bytes() == (ws / "disk.txt").read_bytes()
        assert (ws / "out.fa").read_bytes() == (ws / "disk.fa").read_bytes()


@pytest.mark.parametrize("case", FIFO_CASES, ids=list(FIFO_CASES))
def test_a_fifo_nobody_writes_waits_until_ctrl_c_and_the_next_call_works(ws, case):
    fifo, _, call = FIFO_CASES[case]
    expected = on_disk(ws)
    place_genomes(ws)
    if case != "reference":
        os.rename(ws / fifo, ws / (fifo + ".saved"))
    os.mkfifo(ws / fifo)
    got = in_child(ws, f"""
        threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
        try:
            {call}
            stopped = False
        except KeyboardInterrupt:
            stopped = True
        os.remove({fifo!r})
        if {case != "reference"!r}:
            os.rename({fifo + ".saved"!r}, {fifo!r})
        print(json.dumps([stopped, {call.replace("ref.pipe", "ref.fa")}]))
    """)
    assert got[0], "the call ended without the Ctrl-C"
    assert got[1] == (expected["check"] if case == "target genome" else expected["process"])


@pytest.mark.parametrize("how", ["/dev/stdin", "process substitution"])
def test_a_reference_on_a_pipe_gives_what_the_file_gives(ws, how):
    expected = on_disk(ws)["process"]
    (ws / "cmp" / "genome.fa").write_bytes((ws / "genome.fa").read_bytes())
    if how == "/dev/stdin":
        code = CHILD + "print(json.dumps(process('/dev/stdin', 'cmp')))"
        with open(ws / "ref.fa", "rb") as stdin:
            done = subprocess.run([sys.executable, "-c", code], stdin=stdin, capture_output=True, cwd=ws,
                                  env=child_env(), timeout=120)
    else:
        code = CHILD + "print(json.dumps(process(sys.argv[1], 'cmp')))"
        done = subprocess.run(["bash", "-c", f'"$0" -c "$1" <(cat ref.fa)', sys.executable, code],
                              capture_output=True, cwd=ws, env=child_env(), timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    assert json.loads(done.stdout.decode().splitlines()[-1]) == expected
    assert b"Scanning 1 contig(s)" in done.stdout
    assert (ws / "out.txt").read_bytes() == (ws / "disk.txt").read_bytes()
    assert (ws / "out.fa").read_bytes() == (ws / "disk.fa").read_bytes()


BOM = b"\xef\xbb\xbf"


@pytest.mark.parametrize("where", ["reference", "target genome"])
def test_a_byte_order_mark_at_the_start_changes_nothing(ws, where):
    expected = on_disk(ws)
    files = {"reference": ws / "ref.fa", "target genome": ws / "targets" / "t.fa"}
    place_genomes(ws)
    files[where].write_bytes(BOM + files[where].read_bytes())
    if where == "target genome":
        c = quorvex.PrimerCandidate("c", REGION, 0, len(REGION), REGION[:12], REGION[-12:], 0, len(REGION) - 1)
        got = [[int(r.tag), r.max_similarity, r.most_similar_target]
               for r in quorvex.check_specificity([c], str(ws / "targets"), 80.0, 3, 2, [])]
        assert got == expected["check"]
    else:
        result = quorvex.process_seqs(str(ws / "ref.fa"), str(ws / "cmp"), 11, 2, 10, str(ws / "o.txt"),
                                      str(ws / "o.fa"), 1)
        assert [[c.header, c.sequence_length, [[r.start, r.end] for r in c.regions]] for c in result] == \
            expected["process"]
        assert (ws / "o.txt").read_bytes() == (ws / "disk.txt").read_bytes()


PROCESS_PATHS = ["reference_path", "sequences_dir", "regions_output_path", "fasta_output_path"]


@pytest.mark.parametrize("param", PROCESS_PATHS + ["check sequences_dir"])
def test_a_path_with_a_nul_byte_is_refused_before_anything_is_touched(ws, param):
    args = dict(reference_path=str(ws / "ref.fa"), sequences_dir=str(ws / "cmp"), k=11, num_threads=2,
                min_region_length=10, regions_output_path=str(ws / "r.txt"), fasta_output_path=str(ws / "r.fa"),
                max_abundance=1)
    (ws / "r.txt").write_text("earlier\n")
    before = sorted(os.listdir(ws))
    with pytest.raises(ValueError) as info:
        if param == "check sequences_dir":
            quorvex.check_specificity([], str(ws / "targets") + "\0.old", 80.0, 3, 1, [])
        else:
            args[param] = args[param] + "\0.old"
            quorvex.process_seqs(**args)
    assert type(info.value) is ValueError
    assert str(info.value) == "embedded null byte"
    assert sorted(os.listdir(ws)) == before
    assert (ws / "r.txt").read_text() == "earlier\n"


@pytest.mark.parametrize("closed", [(1,), (0, 1, 2), (2,)], ids=["stdout", "all three", "stderr"])
def test_outputs_hold_only_their_own_content_when_standard_descriptors_are_closed(ws, closed):
    (ws / "cmp" / "genome.fa").write_bytes((ws / "genome.fa").read_bytes())
    expected = quorvex.process_seqs(str(ws / "ref.fa"), str(ws / "cmp"), 11, 2, 10, str(ws / "disk.txt"),
                                    str(ws / "disk.fa"), 1)
    assert expected[0].regions
    still_closed = in_child(ws, f"""
        saved = os.dup(1)
        for fd in {closed!r}:
            os.close(fd)
        process('ref.fa', 'cmp')
        # Nothing of ours took the closed numbers.
        still_closed = []
        for fd in {closed!r}:
            try:
                os.fstat(fd)
            except OSError:
                still_closed.append(fd)
        os.dup2(saved, 1)
        print(json.dumps(still_closed))
    """)
    assert (ws / "out.txt").read_bytes() == (ws / "disk.txt").read_bytes()
    assert (ws / "out.fa").read_bytes() == (ws / "disk.fa").read_bytes()
    assert still_closed == list(closed)

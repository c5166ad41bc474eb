"""Bad input through the Python API: one table of cases, each with what it must
raise or warn, and a check that nothing outside the expected outputs changed."""

import math
import os
from pathlib import Path

import pytest

from conftest import write_fasta

quorvex = pytest.importorskip("quorvex")
Tag = quorvex.PrimerSpecificityTag

REF = "ACGTACGTTTGACCAGTAGGACCATTAGCCGATAGGATCCA"
REGION = "GACCAGTAGGACCATTAGCCGATAGG"
NOT_UTF8 = b">x\nAC\xffGT\n"


def snapshot(root):
    """Every entry under `root`: kind, and for files their bytes and mtime."""
    seen = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = Path(dirpath) / name
            rel = str(p.relative_to(root))
            if p.is_symlink() or not (p.is_file() or p.is_dir()):
                seen[rel] = ("special", os.readlink(p) if p.is_symlink() else None)
            elif p.is_dir():
                seen[rel] = ("dir",)
            else:
                seen[rel] = ("file", p.read_bytes(), p.stat().st_mtime_ns)
    return seen


@pytest.fixture
def ws(tmp_path):
    write_fasta(tmp_path / "ref.fa", [("c1", REF)])
    (tmp_path / "cmp").mkdir()
    write_fasta(tmp_path / "cmp" / "o.fa", [("o", REF[:12])])
    (tmp_path / "targets").mkdir()
    write_fasta(tmp_path / "targets" / "g.fa", [("g", "TTTT" + REGION + "CCCC")])
    return tmp_path


def candidate(region=REGION, left=0, right=None):
    right = len(region) - 1 if right is None else right
    return quorvex.PrimerCandidate("c", region, 0, len(region), region[:6], region[-6:], left, right)


def process(ws, **kw):
    args = dict(reference_path=str(ws / "ref.fa"), sequences_dir=str(ws / "cmp"), k=5, num_threads=2,
                min_region_length=0, regions_output_path=str(ws / "out.txt"),
                fasta_output_path=str(ws / "out.fa"), max_abundance=1)
    args.update(kw)
    return quorvex.process_seqs(**args)


def check(ws, **kw):
    args = dict(candidates=[candidate()], sequences_dir=str(ws / "targets"), similarity_threshold=80.0,
                local_mismatch_threshold=1, num_threads=2, penalty_array=[1.0] * 6)
    args.update(kw)
    return quorvex.check_specificity(**args)


def put(path, data):
    Path(path).write_bytes(data)
    return path


OUTPUTS = {"out.txt", "out.fa"}
NO_UTF8 = "stream did not contain valid UTF-8"
ENOENT = "No such file or directory (os error 2)"
EISDIR = "Is a directory (os error 21)"
ENOSPC = "No space left on device (os error 28)"
OVERFLOW = OverflowError("int too big to convert")
K_LIMIT = "k must be <= 31 for u64 representation"


def tags(results):
    return [int(r.tag) for r in results]


# id, prepare (ws -> call), expected outcome, files the call may create.
# An outcome is an exception instance (type and str are compared), a
# ("warns", text) pair for a skipped comparison file (the run succeeds and
# prints the WARNING line), or ("returns", predicate on the result).
CASES = [
    ("reference not utf-8",
     lambda ws: (put(ws / "bad.fa", NOT_UTF8), lambda: process(ws, reference_path=str(ws / "bad.fa")))[1],
     OSError(NO_UTF8), set()),
    ("reference is a directory",
     lambda ws: lambda: process(ws, reference_path=str(ws / "cmp")), OSError(EISDIR), set()),
    ("comparison file not utf-8",
     lambda ws: (put(ws / "cmp" / "bad.fa", NOT_UTF8), lambda: process(ws))[1],
     ("warns", f'"{{ws}}/cmp/bad.fa": {NO_UTF8}'), OUTPUTS),
    ("comparison directory named like fasta",
     lambda ws: ((ws / "cmp" / "sub.fasta").mkdir(), lambda: process(ws))[1],
     ("warns", f'"{{ws}}/cmp/sub.fasta": {EISDIR}'), OUTPUTS),
    ("comparison file vanished",
     lambda ws: (os.symlink(ws / "gone.fa", ws / "cmp" / "v.fna"), lambda: process(ws))[1],
     ("warns", f'"{{ws}}/cmp/v.fna": {ENOENT}'), OUTPUTS),
    ("report in a missing folder",
     lambda ws: lambda: process(ws, regions_output_path=str(ws / "nodir" / "r.txt")), OSError(ENOENT), set()),
    ("fasta in a missing folder",
     lambda ws: lambda: process(ws, fasta_output_path=str(ws / "nodir" / "r.fa")), OSError(ENOENT), set()),
    ("report write fails",
     lambda ws: lambda: process(ws, regions_output_path="/dev/full"), OSError(ENOSPC), set()),
    ("fasta write fails",
     lambda ws: lambda: process(ws, fasta_output_path="/dev/full"), OSError(ENOSPC), set()),
    ("k 0", lambda ws: lambda: process(ws, k=0), ("returns", lambda r: len(r) == 1), OUTPUTS),
    ("k 31", lambda ws: lambda: process(ws, k=31),
     ("returns", lambda r: [(g.start, g.end) for g in r[0].regions] == [(0, len(REF))]), OUTPUTS),
    ("k 32", lambda ws: lambda: process(ws, k=32), ("panic", K_LIMIT), set()),
    ("k largest word", lambda ws: lambda: process(ws, k=2**64 - 1), ("panic", K_LIMIT), set()),
    ("k beyond a word", lambda ws: lambda: process(ws, k=2**64), OVERFLOW, set()),
    ("target not utf-8",
     lambda ws: (put(ws / "targets" / "bad.fas", NOT_UTF8), lambda: check(ws))[1], OSError(NO_UTF8), set()),
    ("target directory named like fasta",
     lambda ws: ((ws / "targets" / "sub.fa").mkdir(), lambda: check(ws))[1], OSError(EISDIR), set()),
    ("target vanished",
     lambda ws: (os.symlink(ws / "gone.fa", ws / "targets" / "v.fa"), lambda: check(ws))[1], OSError(ENOENT), set()),
    # A threshold that is not a number gives the limit 0 and never the
    # low-similarity tag; +inf always gives it; -inf accepts any distance.
    ("threshold nan", lambda ws: lambda: check(ws, similarity_threshold=math.nan),
     ("returns", lambda r: tags(r) == [int(Tag.NonSpecific_Amplification)]), set()),
    ("threshold inf", lambda ws: lambda: check(ws, similarity_threshold=math.inf),
     ("returns", lambda r: tags(r) == [int(Tag.Specific_LowGlobalSim)]), set()),
    ("threshold -inf on a region found nowhere",
     lambda ws: lambda: check(ws, candidates=[candidate("GGGGGGGGGGGG")], similarity_threshold=-math.inf),
     ("returns", lambda r: tags(r) != [int(Tag.Specific_LowGlobalSim)] and 0.0 <= r[0].max_similarity < 100.0),
     set()),
    ("nan penalty weights", lambda ws: lambda: check(ws, penalty_array=[math.nan] * 6),
     ("returns", lambda r: len(r) == 1), set()),
    ("empty region", lambda ws: lambda: check(ws, candidates=[candidate("", right=0), candidate()]),
     ("panic", "Pattern is empty"), set()),
    ("offsets beyond the region", lambda ws: lambda: check(ws, candidates=[candidate(left=500, right=2**64 - 1)]),
     ("returns", lambda r: tags(r) == [int(Tag.NonSpecific_Amplification)] and r[0].left_primer_penalty == 0.0),
     set()),
    ("candidates as a generator", lambda ws: lambda: check(ws, candidates=(c for c in [candidate()])),
     TypeError("argument 'candidates': 'generator' object cannot be converted to 'Sequence'"), set()),
    ("candidates as a str", lambda ws: lambda: check(ws, candidates="ACGT"),
     TypeError("argument 'candidates': Can't extract `str` to `Vec`"), set()),
    ("candidate of the wrong type", lambda ws: lambda: check(ws, candidates=[candidate(), quorvex.Region(0, 1, "A")]),
     TypeError("argument 'candidates': 'Region' object cannot be converted to 'PrimerCandidate'"), set()),
    ("penalties as a generator", lambda ws: lambda: check(ws, penalty_array=(1.0 for _ in range(6))),
     TypeError("argument 'penalty_array': 'generator' object cannot be converted to 'Sequence'"), set()),
    ("penalties as a str", lambda ws: lambda: check(ws, penalty_array="111111"),
     TypeError("argument 'penalty_array': Can't extract `str` to `Vec`"), set()),
    ("penalty of the wrong type", lambda ws: lambda: check(ws, penalty_array=[1.0, None, 1.0, 1.0, 1.0, 1.0]),
     TypeError("argument 'penalty_array': must be real number, not NoneType"), set()),
]


@pytest.mark.parametrize("name,prepare,outcome,created", CASES, ids=[c[0] for c in CASES])
def test_bad_input(ws, capfd, name, prepare, outcome, created):
    call = prepare(ws)
    before = snapshot(ws)
    if isinstance(outcome, BaseException):
        with pytest.raises(type(outcome)) as err:
            call()
        assert type(err.value) is type(outcome)
        assert str(err.value) == str(outcome)
    elif outcome[0] == "panic":
        with pytest.raises(BaseException) as err:
            call()
        assert type(err.value).__name__ == "PanicException"
        assert err.value.args == (outcome[1],)
    elif outcome[0] == "warns":
        result = call()
        assert len(result) == 1
        seen = capfd.readouterr()
        lines = [line for line in (seen.out + seen.err).splitlines() if "WARNING" in line]
        assert len(lines) == 1 and outcome[1].replace("{ws}", str(ws)) in lines[0], seen
    else:
        assert outcome[1](call())
    after = snapshot(ws)
    assert {k: v for k, v in after.items() if k in before} == before, "an input changed"
    assert set(after) - set(before) == created

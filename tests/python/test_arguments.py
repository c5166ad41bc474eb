"""Calling the two functions and the constructors: argument matching, conversion,
and what a driver's outcome becomes in Python."""

import collections.abc
import pathlib
import random
import threading
import time

import pytest

import quorvex
from conftest import write_fasta
from quorvex import (
    ContigRegions,
    PrimerCandidate,
    PrimerSpecificityResult,
    PrimerSpecificityTag,
    Region,
    check_specificity,
    process_seqs,
)

Tag = PrimerSpecificityTag
PROCESS_PARAMS = (
    "reference_path",
    "sequences_dir",
    "k",
    "num_threads",
    "min_region_length",
    "regions_output_path",
    "fasta_output_path",
    "max_abundance",
)
PROCESS_ARGS = ("ref.fa", "dir", 21, 1, 100, "out.txt", "out.fa", 1)
CHECK_ARGS = ([], "dir", 90.0, 3, 1, [1.0, 3.0, 3.0, 3.0, 3.0, 3.0])
RESULT_ARGS = ("r1", 10, 20, Tag.Specific_LowGlobalSim, 97.5, "t1", 0.0, 1.25)


def candidate(header="r1"):
    return PrimerCandidate(header, "ACGTACGTAC", 100, 110, "ACG", "GTA", 0, 9)


def replaced(args, index, value):
    args = list(args)
    args[index] = value
    return args


class Indexable:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floatable:
    def __float__(self):
        return 2.5


class LyingLength(collections.abc.Sequence):
    """A sequence whose length query fails; its items come from iteration."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        raise RuntimeError("no length")

    def __getitem__(self, i):
        return self.items[i]

    def __iter__(self):
        return iter(self.items)


# --- matching -----------------------------------------------------------------

ARITY_FAULTS = [
    (
        process_seqs,
        (),
        {n: v for n, v in zip(PROCESS_PARAMS, PROCESS_ARGS) if n != "k"},
        "process_seqs() missing 1 required positional argument: 'k'",
    ),
    (
        process_seqs,
        PROCESS_ARGS[:5],
        {},
        "process_seqs() missing 3 required positional arguments: "
        "'regions_output_path', 'fasta_output_path', and 'max_abundance'",
    ),
    (process_seqs, PROCESS_ARGS, {"x": 1}, "process_seqs() got an unexpected keyword argument 'x'"),
    (process_seqs, (1.5,), {}, "process_seqs() missing 7 required positional arguments: "
     "'sequences_dir', 'k', 'num_threads', 'min_region_length', 'regions_output_path', "
     "'fasta_output_path', and 'max_abundance'"),
    (check_specificity, CHECK_ARGS, {"candidates": []}, "check_specificity() got multiple values for argument 'candidates'"),
    (check_specificity, CHECK_ARGS + (7,), {}, "check_specificity() takes 6 positional arguments but 7 were given"),
    (Region, (1, 2), {}, "Region.__new__() missing 1 required positional argument: 'subsequence'"),
    (Region, (1,), {}, "Region.__new__() missing 2 required positional arguments: 'end' and 'subsequence'"),
    (Region, (), {"start": 1, "x": 2}, "Region.__new__() got an unexpected keyword argument 'x'"),
    (ContigRegions, ("c", []), {"header": "d", "sequence_length": 1}, "ContigRegions.__new__() got multiple values for argument 'header'"),
    (PrimerCandidate, ("a",) * 9, {}, "PrimerCandidate.__new__() takes 8 positional arguments but 9 were given"),
    (
        PrimerSpecificityResult,
        RESULT_ARGS[:6],
        {},
        "PrimerSpecificityResult.__new__() missing 2 required positional arguments: "
        "'left_primer_penalty' and 'right_primer_penalty'",
    ),
]


@pytest.mark.parametrize("callable_,args,kwargs,message", ARITY_FAULTS)
def test_arity_and_naming_faults(callable_, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        callable_(*args, **kwargs)
    assert str(info.value) == message


def test_keyword_and_positional_forms_match_for_constructors():
    by_position = PrimerSpecificityResult(*RESULT_ARGS)
    by_keyword = PrimerSpecificityResult(
        **dict(zip(PrimerSpecificityResult.__text_signature__.strip("()").split(", "), RESULT_ARGS))
    )
    mixed = PrimerSpecificityResult(*RESULT_ARGS[:3], **dict(zip(
        ("tag", "max_similarity", "most_similar_target", "left_primer_penalty", "right_primer_penalty"),
        RESULT_ARGS[3:],
    )))
    assert repr(by_position) == repr(by_keyword) == repr(mixed)


# --- conversion ---------------------------------------------------------------

CONVERSION_FAULTS = [
    # (callable, args, exception, exact message)
    (process_seqs, replaced(PROCESS_ARGS, 0, pathlib.Path("ref.fa")), TypeError,
     "argument 'reference_path': 'PosixPath' object cannot be converted to 'str'"),
    (process_seqs, replaced(PROCESS_ARGS, 1, b"dir"), TypeError,
     "argument 'sequences_dir': 'bytes' object cannot be converted to 'str'"),
    (process_seqs, replaced(PROCESS_ARGS, 2, 21.0), TypeError,
     "argument 'k': 'float' object cannot be interpreted as an integer"),
    (process_seqs, replaced(PROCESS_ARGS, 3, "4"), TypeError,
     "argument 'num_threads': 'str' object cannot be interpreted as an integer"),
    (process_seqs, replaced(PROCESS_ARGS, 2, -1), OverflowError, "can't convert negative int to unsigned"),
    (process_seqs, replaced(PROCESS_ARGS, 7, 2**64), OverflowError, "int too big to convert"),
    (process_seqs, replaced(PROCESS_ARGS, 6, "bad\ud800"), UnicodeEncodeError, None),
    # the first failing argument wins
    (process_seqs, replaced(replaced(PROCESS_ARGS, 2, -1), 0, None), TypeError,
     "argument 'reference_path': 'NoneType' object cannot be converted to 'str'"),
    (check_specificity, replaced(CHECK_ARGS, 0, "ACGT"), TypeError,
     "argument 'candidates': Can't extract `str` to `Vec`"),
    (check_specificity, replaced(CHECK_ARGS, 0, (c for c in [candidate()])), TypeError,
     "argument 'candidates': 'generator' object cannot be converted to 'Sequence'"),
    (check_specificity, replaced(CHECK_ARGS, 0, {1: candidate()}), TypeError,
     "argument 'candidates': 'dict' object cannot be converted to 'Sequence'"),
    (check_specificity, replaced(CHECK_ARGS, 0, [candidate(), Region(0, 1, "A")]), TypeError,
     "argument 'candidates': 'Region' object cannot be converted to 'PrimerCandidate'"),
    (check_specificity, replaced(CHECK_ARGS, 2, "90"), TypeError,
     "argument 'similarity_threshold': must be real number, not str"),
    (check_specificity, replaced(CHECK_ARGS, 5, [1.0, "x"]), TypeError,
     "argument 'penalty_array': must be real number, not str"),
    (check_specificity, replaced(CHECK_ARGS, 5, "123456"), TypeError,
     "argument 'penalty_array': Can't extract `str` to `Vec`"),
    (check_specificity, replaced(CHECK_ARGS, 5, 1.0), TypeError,
     "argument 'penalty_array': 'float' object cannot be converted to 'Sequence'"),
    (check_specificity, replaced(replaced(CHECK_ARGS, 0, ["bad"]), 1, 5), TypeError,
     "argument 'candidates': 'str' object cannot be converted to 'PrimerCandidate'"),
    (Region, (0, Indexable(-3), ""), OverflowError, "can't convert negative int to unsigned"),
    (Region, (0, Indexable(1.5), ""), TypeError, "argument 'end': __index__ returned non-int (type float)"),
    (ContigRegions, ("c", "AC", 0), TypeError, "argument 'regions': Can't extract `str` to `Vec`"),
    (ContigRegions, ("c", [Region(0, 1, "A"), 1], 0), TypeError,
     "argument 'regions': 'int' object cannot be converted to 'Region'"),
]


@pytest.mark.parametrize("callable_,args,error,message", CONVERSION_FAULTS)
def test_conversion_faults(callable_, args, error, message, capfd):
    with pytest.raises(error) as info:
        callable_(*args)
    assert type(info.value) is error
    if message is not None:
        assert str(info.value) == message
    out, _ = capfd.readouterr()
    assert out == ""  # the driver did not run


def test_renamed_type_error_keeps_the_original_as_cause():
    with pytest.raises(TypeError) as info:
        Region("x", 1, "A")
    assert str(info.value) == "argument 'start': 'str' object cannot be interpreted as an integer"
    cause = info.value.__cause__
    assert type(cause) is TypeError
    assert str(cause) == "'str' object cannot be interpreted as an integer"
    assert info.value.__suppress_context__


def test_unrenamed_errors_carry_no_parameter_name():
    with pytest.raises(UnicodeEncodeError) as info:
        Region(0, 1, "\udcff")
    assert "argument" not in str(info.value)
    with pytest.raises(ValueError, match="^boom$"):

        class Exploding(collections.abc.Sequence):
            def __len__(self):
                return 1

            def __getitem__(self, i):
                return Region(0, 1, "A")

            def __iter__(self):
                raise ValueError("boom")

        ContigRegions("c", Exploding(), 0)


ACCEPTED = [
    # (value given as `start`/`max_similarity`, value read back)
    ("start", True, 1),
    ("start", Indexable(7), 7),
    ("start", 2**64 - 1, 2**64 - 1),
    ("max_similarity", 3, 3.0),
    ("max_similarity", Floatable(), 2.5),
    ("max_similarity", Indexable(4), 4.0),
    ("max_similarity", True, 1.0),
]


@pytest.mark.parametrize("name,value,expected", ACCEPTED)
def test_numbers_accepted(name, value, expected):
    if name == "start":
        got = Region(value, 0, "").start
    else:
        got = PrimerSpecificityResult(*replaced(RESULT_ARGS, 4, value)).max_similarity
    assert got == expected and type(got) is type(expected)


def test_lists_accept_any_sequence_and_str_subclasses():
    class Name(str):
        pass

    assert ContigRegions(Name("c"), (Region(0, 1, "A"),), 0).header == "c"
    items = ContigRegions("c", LyingLength([Region(0, 1, "A"), Region(2, 3, "C")]), 0).regions
    assert [r.start for r in items] == [0, 2]
    assert ContigRegions("c", range(0), 0).regions == []


# --- driver outcomes (need the real drivers) ---------------------------------


@pytest.fixture
def reference(tmp_path):
    rng = random.Random(7)
    contigs = [(f"contig{i} desc", "".join(rng.choices("ACGT", k=600))) for i in range(2)]
    path = write_fasta(tmp_path / "ref.fa", contigs, width=60)
    others = tmp_path / "others"
    others.mkdir()
    write_fasta(others / "other.fa", [("o1", contigs[0][1][100:400])])
    return path, str(others), contigs


def _outputs(tmp_path, report="o.txt"):
    return str(tmp_path / report), str(tmp_path / "o.fa")


# (what fails, the call, the file the note names, relative to tmp_path)
OS_ERROR_CASES = [
    ("reference", lambda t, ref, others: process_seqs(str(t / "missing.fa"), others, 21, 1, 100, *_outputs(t), 1),
     "while reading ", "missing.fa"),
    ("folder", lambda t, ref, others: process_seqs(ref, str(t / "nowhere"), 21, 1, 100, *_outputs(t), 1),
     "while listing ", "nowhere"),
    ("output", lambda t, ref, others: process_seqs(ref, others, 21, 1, 100, *_outputs(t, "no/o.txt"), 1),
     "while writing ", "no/o.txt"),
    ("target", lambda t, ref, others: quorvex.check_specificity([], others, 80.0, 3, 1, []),
     "while reading ", "others/sub.fa"),
]


@pytest.mark.parametrize("what, call, verb, name", OS_ERROR_CASES, ids=[c[0] for c in OS_ERROR_CASES])
def test_os_error_keeps_its_text_and_names_the_file_in_errno_and_a_note(reference, tmp_path, what, call, verb,
                                                                        name):
    path, others, _ = reference
    (tmp_path / "others" / "sub.fa").mkdir()  # a listed target that cannot be read
    with pytest.raises(OSError) as info:
        call(tmp_path, path, others)
    error = info.value
    text, code = (("Is a directory (os error 21)", 21) if what == "target"
                  else ("No such file or directory (os error 2)", 2))
    assert type(error) is OSError
    # str() and args are the text alone; errno and a note say what and where.
    assert str(error) == text
    assert error.args == (text,)
    assert (error.errno, error.strerror, error.filename) == (code, None, None)
    assert error.__notes__ == [verb + str(tmp_path / name)]


def test_k_too_large_raises_panic_exception_past_except_exception(reference, tmp_path):
    path, others, _ = reference
    caught_by_exception = False
    try:
        try:
            process_seqs(path, others, 32, 1, 10, str(tmp_path / "o.txt"), str(tmp_path / "o.fa"), 1)
        except Exception:  # noqa: BLE001 - the point is that this does not catch it
            caught_by_exception = True
    except BaseException as error:  # noqa: BLE001
        panic = error
    assert not caught_by_exception
    cls = type(panic)
    assert cls.__name__ == "PanicException"
    assert cls.__bases__ == (BaseException,)
    assert cls.__doc__
    assert panic.args == ("k must be <= 31 for u64 representation",)
    # Catchable by name, and not one of the seven names of __all__.
    assert cls is quorvex.PanicException
    assert cls.__module__ == "quorvex"
    assert "PanicException" not in quorvex.__all__
    import quorvex_stages
    with pytest.raises(quorvex.PanicException):
        from quorvex_glue import RegionSettings
        quorvex_stages.reference_candidates(path, RegionSettings.of(32, 1, 0, 1))
    # the interpreter lock is back and the module keeps working
    assert repr(Region(0, 1, "A")) == "Region(start=0, end=1, len=1)"


def test_keyword_and_positional_forms_agree(reference, tmp_path):
    path, others, contigs = reference

    def run(tag, **overrides):
        values = dict(zip(PROCESS_PARAMS, (path, others, 21, 2, 20, str(tmp_path / f"{tag}.txt"),
                                           str(tmp_path / f"{tag}.fa"), 1)))
        values.update(overrides)
        return values

    positional = process_seqs(*run("pos").values())
    keyword = process_seqs(**run("kw"))
    as_bool = process_seqs(**run("bool", k=True, min_region_length=1))
    as_int = process_seqs(**run("int", k=1, min_region_length=1))

    def fields(result):
        return [(c.header, c.sequence_length, [(r.start, r.end, r.subsequence) for r in c.regions]) for c in result]

    assert type(positional) is list and all(type(c) is ContigRegions for c in positional)
    assert [c.header for c in positional] == [h for h, _ in contigs]
    assert fields(positional) == fields(keyword)
    assert fields(as_bool) == fields(as_int)
    assert (tmp_path / "pos.fa").read_bytes() == (tmp_path / "kw.fa").read_bytes()
    assert (tmp_path / "pos.txt").read_bytes().replace(b"pos.", b"kw.") == (tmp_path / "kw.txt").read_bytes()


def test_check_specificity_outcomes(reference, tmp_path):
    path, others, contigs = reference
    region = contigs[0][1][100:300]
    make = lambda header: PrimerCandidate(header, region, 100, 300, region[:20], region[-20:], 0, 199)  # noqa: E731
    default = [1.0, 3.0, 3.0, 3.0, 3.0, 3.0]

    assert check_specificity([], others, 90.0, 3, 1, default) == []
    baseline = [repr(r) for r in check_specificity([make("a"), make("b")], others, 90.0, 3, 1, default)]
    assert len(baseline) == 2 and baseline[0].startswith("PrimerSpecificityResult(region='a', start=100, end=300")
    for penalties in ([], [1.0] * 5, [1.0] * 7, (1, 3, 3, 3, 3, 3)):
        again = check_specificity((make("a"), make("b")), others, 90.0, 3, 1, penalties)
        assert [repr(r) for r in again] == baseline
        assert all(type(r) is PrimerSpecificityResult for r in again)


def test_check_specificity_works_on_copies_of_the_candidates(reference):
    _, others, contigs = reference
    region = contigs[0][1][100:300]
    first = PrimerCandidate("first", region, 1, 2, region[:20], region[-20:], 0, 199)
    second = PrimerCandidate("second", region, 3, 4, region[:20], region[-20:], 0, 199)

    class ChangesFirstWhileIterated(collections.abc.Sequence):
        def __len__(self):
            return 2

        def __getitem__(self, i):
            return (first, second)[i]

        def __iter__(self):
            yield first
            first.header = "changed"
            first.start = 99
            yield second

    results = check_specificity(ChangesFirstWhileIterated(), others, 90.0, 3, 1, [])
    assert [(r.region_header, r.region_start) for r in results] == [("first", 1), ("second", 3)]
    assert first.header == "changed"


def test_other_threads_run_while_a_call_works(tmp_path):
    rng = random.Random(3)
    path = write_fasta(tmp_path / "big.fa", [("big", "".join(rng.choices("ACGT", k=1_500_000)))])
    others = tmp_path / "others"
    others.mkdir()
    ticks = []
    stop = threading.Event()

    def ticker():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    thread = threading.Thread(target=ticker)
    thread.start()
    try:
        time.sleep(0.02)
        start = time.monotonic()
        process_seqs(path, str(others), 21, 1, 100, str(tmp_path / "o.txt"), str(tmp_path / "o.fa"), 1)
        end = time.monotonic()
    finally:
        stop.set()
        thread.join()
    duration = end - start
    assert duration > 0.05, "the call is too short to tell"
    during = [t for t in ticks if start + 0.01 < t < end - 0.01]
    # With the lock held for the whole call there would be no tick at all.
    assert len(during) > (duration - 0.02) / 0.01, (len(during), duration)

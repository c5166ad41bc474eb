"""The five classes: class properties, constructors, attributes, repr, tags, memory."""

import math
import sys
import weakref

import pytest

from quorvex import ContigRegions, PrimerCandidate, PrimerSpecificityResult, PrimerSpecificityTag, Region

Tag = PrimerSpecificityTag
CANDIDATE_ARGS = ("r1", "ACGTACGTAC", 100, 110, "ACG", "GTA", 0, 9)
CANDIDATE_FIELDS = (
    "header",
    "region_sequence",
    "start",
    "end",
    "left_primer_seq",
    "right_primer_seq",
    "left_primer_offset",
    "right_primer_offset",
)
RESULT_FIELDS = (
    "region_header",
    "region_start",
    "region_end",
    "tag",
    "max_similarity",
    "most_similar_target",
    "left_primer_penalty",
    "right_primer_penalty",
)
PENALTY_SECOND_LINE = "0 = perfect binding (non-specific). Higher = more mismatches protecting specificity."


def result(max_similarity=97.5, left=0.0, right=1.25, tag=Tag.NonSpecific_Amplification):
    return PrimerSpecificityResult("r1", 10, 20, tag, max_similarity, "t1", left, right)


def make_instances():
    return [
        Region(0, 5, "ACGTA"),
        ContigRegions("chr1", [Region(0, 5, "ACGTA")], 100),
        PrimerCandidate(*CANDIDATE_ARGS),
        result(),
        Tag.Specific_LowGlobalSim,
    ]


# --- class properties -------------------------------------------------------

CLASS_TABLE = [
    (Region, "A struct representing a genomic region.", "(start, end, subsequence)"),
    (
        ContigRegions,
        "A struct collecting all exclusive regions found in a contig.",
        "(header, regions, sequence_length)",
    ),
    (
        PrimerCandidate,
        "A struct representing a candidate region for primer design.\n\n"
        "This struct holds information about a specific genomic region and the primers\n"
        "designed for it, which will be evaluated for specificity.",
        "(" + ", ".join(CANDIDATE_FIELDS) + ")",
    ),
    (Tag, "Tag indicating primer specificity classification", None),
    (
        PrimerSpecificityResult,
        "Result of primer specificity analysis for a single region.",
        "(" + ", ".join(RESULT_FIELDS) + ")",
    ),
]


@pytest.mark.parametrize("cls,doc,signature", CLASS_TABLE, ids=lambda v: getattr(v, "__name__", None))
def test_class_names_docs_and_signatures(cls, doc, signature):
    name = cls.__name__
    assert cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert cls.__doc__ == doc
    assert cls.__text_signature__ == signature
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("instance", make_instances(), ids=lambda v: type(v).__name__)
def test_instances_have_no_dict_no_weakref_and_identity_equality(instance):
    assert not hasattr(instance, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(instance)
    with pytest.raises(AttributeError):
        instance.colour = 1
    twin = make_instances()[[type(i) for i in make_instances()].index(type(instance))]
    if twin is not instance:
        assert instance != twin
    assert instance == instance
    assert hash(instance) == object.__hash__(instance)


ATTRIBUTE_DOCS = [
    (Region, "start", ""),
    (Region, "end", ""),
    (Region, "subsequence", "The extracted subsequence for this region (avoids storing the full contig)."),
    (ContigRegions, "header", ""),
    (ContigRegions, "regions", ""),
    (ContigRegions, "sequence_length", "Full length of the original contig sequence (for visualization)."),
    *[(PrimerCandidate, name, "") for name in CANDIDATE_FIELDS],
    (PrimerSpecificityResult, "region_header", "The header of the region being tested."),
    (PrimerSpecificityResult, "region_start", "start position of the region."),
    (PrimerSpecificityResult, "region_end", "End position of the region."),
    (PrimerSpecificityResult, "tag", "The specificity classification tag."),
    (PrimerSpecificityResult, "max_similarity", "The maximum similarity percentage found in the database."),
    (
        PrimerSpecificityResult,
        "most_similar_target",
        "The header of the target sequence with the highest similarity.",
    ),
    (
        PrimerSpecificityResult,
        "left_primer_penalty",
        "Weighted positional penalty score for the LEFT primer at the best off-target.\n" + PENALTY_SECOND_LINE,
    ),
    (
        PrimerSpecificityResult,
        "right_primer_penalty",
        "Weighted positional penalty score for the RIGHT primer at the best off-target.\n" + PENALTY_SECOND_LINE,
    ),
]


@pytest.mark.parametrize("cls,name,doc", ATTRIBUTE_DOCS)
def test_attribute_docstrings(cls, name, doc):
    assert vars(cls)[name].__doc__ == doc


# --- Region and ContigRegions -------------------------------------------------


def test_region_repr_str_and_fields():
    r = Region(0, 5, "ACGTA")
    assert repr(r) == str(r) == "Region(start=0, end=5, len=5)"
    assert (r.start, r.end, r.subsequence) == (0, 5, "ACGTA")
    assert repr(Region(5, 0, "")) == "Region(start=5, end=0, len=0)"
    # len counts UTF-8 bytes of the stored text
    assert repr(Region(0, 1, "é")) == "Region(start=0, end=1, len=2)"
    k = Region(start=1, end=2, subsequence="A")
    p = Region(1, 2, "A")
    assert (k.start, k.end, k.subsequence) == (p.start, p.end, p.subsequence)
    assert Region(0, 5, "ACGTA") != Region(0, 5, "ACGTA")


def test_contig_regions_repr_does_not_escape_header():
    c = ContigRegions("chr1", [Region(0, 5, "ACGTA")], 100)
    assert repr(c) == str(c) == "ContigRegions(header='chr1', num_regions=1, seq_len=100)"
    assert repr(ContigRegions("it's", (), 0)) == "ContigRegions(header='it's', num_regions=0, seq_len=0)"
    assert repr(ContigRegions("a\nb", [], 1)) == "ContigRegions(header='a\nb', num_regions=0, seq_len=1)"


def test_contig_regions_copy_in_and_out():
    r = Region(0, 5, "ACGTA")
    c = ContigRegions("c", [r, Region(7, 9, "GG")], 10)
    r.start = 3
    first, second = c.regions, c.regions
    assert first is not second and first[0] is not second[0]
    assert [(x.start, x.end, x.subsequence) for x in first] == [(0, 5, "ACGTA"), (7, 9, "GG")]
    assert [(x.start, x.end, x.subsequence) for x in second] == [(0, 5, "ACGTA"), (7, 9, "GG")]
    first.append(Region(1, 1, ""))
    first[0].start = 99
    assert [x.start for x in c.regions] == [0, 7]
    c.regions = (Region(1, 2, "A"),)
    assert repr(c) == "ContigRegions(header='c', num_regions=1, seq_len=10)"
    assert c.regions[0].subsequence == "A"


def test_reads_build_new_objects():
    r = Region(0, 5, "ACGTA" * 10)
    assert r.subsequence is not r.subsequence
    res = result()
    assert res.tag is not res.tag


# --- writes and deletes -------------------------------------------------------

WRITE_FAILURES = [
    # (factory, attribute, value, exception, message prefix)
    (lambda: Region(1, 2, "A"), "start", -1, OverflowError, "can't convert negative int to unsigned"),
    (lambda: Region(1, 2, "A"), "start", "x", TypeError, "argument 'start': "),
    (lambda: Region(1, 2, "A"), "end", 2**64, OverflowError, ""),
    (lambda: Region(1, 2, "A"), "subsequence", b"A", TypeError, "argument 'subsequence': 'bytes' object"),
    (lambda: ContigRegions("c", [], 1), "regions", "AC", TypeError, "argument 'regions': Can't extract `str` to `Vec`"),
    (
        lambda: ContigRegions("c", [], 1),
        "regions",
        [Region(0, 1, "A"), 3],
        TypeError,
        "argument 'regions': 'int' object cannot be converted to 'Region'",
    ),
    (lambda: PrimerCandidate(*CANDIDATE_ARGS), "start", "x", TypeError, "argument 'start':"),
    (lambda: PrimerCandidate(*CANDIDATE_ARGS), "left_primer_offset", -1, OverflowError, ""),
    (lambda: result(), "max_similarity", "x", TypeError, "argument 'max_similarity':"),
    (lambda: result(), "region_end", 1.5, TypeError, "argument 'region_end':"),
]


@pytest.mark.parametrize("factory,name,value,error,prefix", WRITE_FAILURES)
def test_failed_write_leaves_the_attribute_unchanged(factory, name, value, error, prefix):
    instance = factory()
    before = getattr(instance, name)
    with pytest.raises(error) as info:
        setattr(instance, name, value)
    assert type(info.value) is error
    assert str(info.value).startswith(prefix)
    after = getattr(instance, name)
    if isinstance(before, list):
        assert [(x.start, x.end, x.subsequence) for x in after] == [(x.start, x.end, x.subsequence) for x in before]
    else:
        assert after == before


@pytest.mark.parametrize("instance", make_instances()[:4], ids=lambda v: type(v).__name__)
def test_every_field_is_writable_and_undeletable(instance):
    names = [n for n, d in vars(type(instance)).items() if type(d).__name__ == "getset_descriptor" and n != "tag"]
    for name in names:
        before = getattr(instance, name)
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(instance, name)
        setattr(instance, name, before)  # converts and replaces
        value = getattr(instance, name)
        if not isinstance(value, list):
            assert value == before


def test_writes_convert_and_replace():
    c = PrimerCandidate(*CANDIDATE_ARGS)
    c.header = "r2"
    c.start = True
    c.right_primer_offset = 2**64 - 1
    assert (c.header, c.start, c.right_primer_offset) == ("r2", 1, 2**64 - 1)
    res = result()
    res.max_similarity = 5  # int accepted as float
    res.left_primer_penalty = True
    assert (res.max_similarity, res.left_primer_penalty) == (5.0, 1.0)
    assert type(res.max_similarity) is float


def test_primer_candidate_fields_and_default_repr():
    c = PrimerCandidate(*CANDIDATE_ARGS)
    assert tuple(getattr(c, n) for n in CANDIDATE_FIELDS) == CANDIDATE_ARGS
    k = PrimerCandidate(**dict(zip(CANDIDATE_FIELDS, CANDIDATE_ARGS)))
    assert tuple(getattr(k, n) for n in CANDIDATE_FIELDS) == CANDIDATE_ARGS
    assert repr(c).startswith("<builtins.PrimerCandidate object at 0x")
    assert str(c) == repr(c)


# --- tags ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "name,value",
    [("Specific_LowGlobalSim", 0), ("NonSpecific_Amplification", 1), ("Specific_PositionalMismatches", 2)],
)
def test_tag_members(name, value):
    member = getattr(Tag, name)
    assert member is getattr(Tag, name)
    assert type(member) is Tag
    assert repr(member) == str(member) == name
    assert int(member) == value
    assert not hasattr(member, "__index__")
    with pytest.raises(TypeError):
        [0, 1, 2][member]


def test_tag_members_in_definition_order():
    members = [n for n, v in vars(Tag).items() if type(v) is Tag]
    assert members == ["Specific_LowGlobalSim", "NonSpecific_Amplification", "Specific_PositionalMismatches"]


@pytest.mark.parametrize("args", [(), (0,), ("Specific_LowGlobalSim",)])
def test_tag_cannot_be_created(args):
    with pytest.raises(TypeError, match=r"^cannot create 'builtins\.PrimerSpecificityTag' instances$"):
        Tag(*args)
    with pytest.raises(TypeError):
        Tag.__new__(Tag)


def test_result_tag_is_a_new_read_only_copy():
    r = result(tag=Tag.Specific_LowGlobalSim)
    assert r.tag is not r.tag
    assert r.tag != Tag.Specific_LowGlobalSim
    assert int(r.tag) == 0 and str(r.tag) == "Specific_LowGlobalSim"
    with pytest.raises(AttributeError):
        r.tag = Tag.NonSpecific_Amplification
    with pytest.raises(AttributeError):
        del r.tag
    assert int(r.tag) == 0


def test_result_refuses_int_tag():
    with pytest.raises(TypeError, match=r"^argument 'tag': 'int' object cannot be converted to 'PrimerSpecificityTag'$"):
        PrimerSpecificityResult("r1", 10, 20, 1, 97.5, "t1", 0.0, 1.25)


# --- result repr --------------------------------------------------------------


def test_result_repr_example():
    r = result()
    expected = (
        "PrimerSpecificityResult(region='r1', start=10, end=20, tag=NonSpecific_Amplification, "
        "max_sim=97.50%, target='t1', L_penalty=0.0, R_penalty=1.2)"
    )
    assert repr(r) == str(r) == expected


@pytest.mark.parametrize(
    "max_similarity,penalty,max_text,penalty_text",
    [
        (0.125, 1.25, "0.12", "1.2"),  # exact ties go to even
        (0.375, 0.75, "0.38", "0.8"),
        (2.675, 0.25, "2.67", "0.2"),  # 2.675 is stored just below the tie
        (-250.0, -1.0, "-250.00", "-1.0"),
        (-0.0, -0.0, "-0.00", "-0.0"),
        (-0.001, -0.04, "-0.00", "-0.0"),
        (math.nan, -math.nan, "NaN", "NaN"),
        (math.inf, -math.inf, "inf", "-inf"),
        (1e21, 1e16, "1000000000000000000000.00", "10000000000000000.0"),
        (5e-324, 0.05, "0.00", "0.1"),  # 0.05 is stored just above the tie
    ],
)
def test_result_repr_floats(max_similarity, penalty, max_text, penalty_text):
    text = repr(result(max_similarity=max_similarity, left=penalty, right=penalty))
    assert f"max_sim={max_text}%," in text
    assert text.endswith(f"L_penalty={penalty_text}, R_penalty={penalty_text})")


def test_result_repr_does_not_escape_texts():
    r = PrimerSpecificityResult("it's", 0, 0, Tag.Specific_LowGlobalSim, 0.0, 'a"b\\c', 0.0, 0.0)
    assert repr(r).startswith("PrimerSpecificityResult(region='it's', ")
    assert "target='a\"b\\c'," in repr(r)


# --- reference counting -------------------------------------------------------


def _rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def _exercise(text):
    region = Region(1, 2, text)
    contig = ContigRegions(text, [region, region, region], 10)
    for r in contig.regions:
        r.subsequence, r.start, r.end  # noqa: B018
    contig.regions = contig.regions
    contig.header = text
    candidate = PrimerCandidate(text, text, 1, 2, text, text, 3, 4)
    candidate.left_primer_seq = candidate.region_sequence
    res = PrimerSpecificityResult(text, 1, 2, Tag.NonSpecific_Amplification, 1.5, text, 2.5, 3.5)
    res.most_similar_target = res.region_header
    [getattr(res, name) for name in RESULT_FIELDS]
    [getattr(candidate, name) for name in CANDIDATE_FIELDS]
    int(res.tag), str(res.tag), repr(res), repr(contig), repr(region)  # noqa: B018
    for bad in (lambda: Region(1, "x", text), lambda: setattr(res, "max_similarity", "x"), lambda: Region(1, 2)):
        try:
            bad()
        except TypeError:
            pass


def test_memory_stays_flat_over_many_instances():
    text = "ACGT" * 64
    refs_before = (sys.getrefcount(text), sys.getrefcount(Region), sys.getrefcount(Tag.Specific_LowGlobalSim))
    samples = []
    for _ in range(10):
        for _ in range(10_000):
            _exercise(text)
        samples.append(_rss_bytes())
    refs_after = (sys.getrefcount(text), sys.getrefcount(Region), sys.getrefcount(Tag.Specific_LowGlobalSim))
    assert refs_after == refs_before
    # A leak of one small object per round trip would add several MB here.
    assert samples[-1] - samples[1] < 2 * 1024 * 1024, samples

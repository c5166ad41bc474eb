"""Soft-masked genomes: letters compare without regard to case in the
specificity check, on both strands and in the stage that the spread-out check
runs, while N matches only N and an IUPAC code only itself."""

import random

import pytest

from conftest import write_fasta

quorvex = pytest.importorskip("quorvex")
stages = pytest.importorskip("quorvex_stages")
CheckSettings = pytest.importorskip("quorvex_glue").CheckSettings

COMP = str.maketrans("ACGTacgt", "TGCAtgca")
LENGTH = 120
ONE_OFF = 100.0 * (1 - 1 / LENGTH)


def revcomp(s):
    return s.translate(COMP)[::-1]


def bases(rng, n):
    return "".join(rng.choice("ACGT") for _ in range(n))


def soft_mask(rng, s, stretches, longest):
    """Lower case over a few random stretches, as repeat-masked assemblies have."""
    out = list(s)
    for _ in range(stretches):
        at = rng.randrange(len(out))
        for i in range(at, min(len(out), at + rng.randint(1, longest))):
            out[i] = out[i].lower()
    return "".join(out)


def at(s, i, c):
    return s[:i] + c + s[i + 1:]


def candidate(header, region):
    n = len(region)
    return quorvex.PrimerCandidate(header, region, 0, n, region[:20], region[-20:], 0, n - 1)


def fields(r):
    return (str(r.tag), r.max_similarity, r.most_similar_target, r.left_primer_penalty, r.right_primer_penalty)


RNG = random.Random(8)
REGION = bases(RNG, LENGTH)
FLANK_L, FLANK_R = bases(RNG, 400), bases(RNG, 400)
MIXED = soft_mask(random.Random(3), REGION, 4, 30)

AMPLIFIES = ("NonSpecific_Amplification", 100.0, "t", 0.0, 0.0)
# One mismatch at the left primer's 3'-terminal base (position 19): W[5] = 3,
# which with limit 1 keeps the left primer from binding.
LEFT_END_MISMATCH = ("Specific_PositionalMismatches", ONE_OFF, "t", 3.0, 0.0)

# (name, region, the region as the target holds it, reverse strand, whole
# target in lower case, expected fields).
CASES = [
    ("soft-masked target", REGION, REGION.lower(), False, True, AMPLIFIES),
    ("soft-masked target, reverse", REGION, REGION.lower(), True, True, AMPLIFIES),
    ("lower region", REGION.lower(), REGION, False, False, AMPLIFIES),
    ("lower region, reverse", REGION.lower(), REGION, True, False, AMPLIFIES),
    ("both lower, reverse", REGION.lower(), REGION.lower(), True, True, AMPLIFIES),
    ("mixed case", MIXED, soft_mask(random.Random(4), REGION, 4, 30), False, False, AMPLIFIES),
    ("mixed case, reverse", MIXED, soft_mask(random.Random(5), REGION, 4, 30), True, False, AMPLIFIES),
    ("n against N", at(REGION, 19, "n"), at(REGION, 19, "N"), False, False, AMPLIFIES),
    ("N against n, reverse", at(REGION, 19, "N"), at(REGION, 19, "n"), True, True, AMPLIFIES),
    ("N against A", at(REGION, 19, "N"), at(REGION, 19, "A"), False, False, LEFT_END_MISMATCH),
    ("n against a", at(REGION, 19, "n"), at(REGION, 19, "a"), False, True, LEFT_END_MISMATCH),
    ("A against n, reverse", at(REGION, 19, "A"), at(REGION, 19, "n"), True, False, LEFT_END_MISMATCH),
    ("r against R", at(REGION, 19, "r"), at(REGION, 19, "R"), False, False, AMPLIFIES),
    ("R against r, reverse", at(REGION, 19, "R"), at(REGION, 19, "r"), True, True, AMPLIFIES),
    ("r against a", at(REGION, 19, "r"), at(REGION, 19, "a"), False, True, LEFT_END_MISMATCH),
    ("R against G", at(REGION, 19, "R"), at(REGION, 19, "G"), False, False, LEFT_END_MISMATCH),
    ("r against n", at(REGION, 19, "r"), at(REGION, 19, "n"), False, True, LEFT_END_MISMATCH),
]


def check_one(tmp_path, name, region, held, reverse, lower):
    folder = tmp_path / name.replace(" ", "_").replace(",", "")
    folder.mkdir()
    seq = FLANK_L + held + FLANK_R
    if reverse:
        seq = revcomp(seq)
    if lower:
        seq = seq.lower()
    write_fasta(folder / "t.fa", [("t", seq)], width=60)
    cand = candidate("c", region)
    (result,) = quorvex.check_specificity([cand], str(folder), 90.0, 1, 1, [])
    # The candidate is read, never changed; the result names, it holds no text.
    assert cand.region_sequence == region
    assert {v for k in dir(result) if not k.startswith("_")
            for v in [getattr(result, k)] if isinstance(v, str)} <= {"c", "t"}
    return fields(result)


@pytest.mark.parametrize("name, region, held, reverse, lower, expected", CASES, ids=[c[0] for c in CASES])
def test_case_does_not_decide_a_match(tmp_path, capfd, name, region, held, reverse, lower, expected):
    got = check_one(tmp_path, name, region, held, reverse, lower)
    # Where N or an IUPAC code meets another letter the result is not an
    # exact copy's; everywhere the same data in upper case gives the same.
    assert got == expected
    assert got == check_one(tmp_path, name + " upper", region.upper(), held.upper(), reverse, False)
    capfd.readouterr()


@pytest.fixture(scope="module")
def random_data(tmp_path_factory):
    """Candidates with mutated copies on both strands in three target files,
    written once in upper case and once soft-masked (targets and regions)."""
    rng = random.Random(21)
    regions = [bases(rng, rng.choice([40, 64, 65, 120, 200])) for _ in range(14)]
    targets = [[f"g{i}", bases(rng, 3000)] for i in range(3)]
    for region in regions:
        for copy in range(2):
            piece = list(region)
            for _ in range(rng.randrange(len(region) // 15 + 1) if copy else 0):
                piece[rng.randrange(len(piece))] = rng.choice("ACGT")
            piece = "".join(piece)
            if rng.random() < 0.5:
                piece = revcomp(piece)
            t = rng.choice(targets)
            cut = rng.randrange(len(t[1]))
            t[1] = t[1][:cut] + piece + t[1][cut:]
    root = tmp_path_factory.mktemp("soft")
    out = {}
    for kind in ("upper", "masked"):
        (root / kind).mkdir()
        paths = []
        for i, (header, seq) in enumerate(targets):
            if kind == "masked":
                seq = seq.lower() if i == 1 else soft_mask(rng, seq, 12, 400)
            paths.append(write_fasta(root / kind / f"{header}.fa", [(header, seq)], width=70))
        cands = []
        for j, region in enumerate(regions):
            if kind == "masked":
                region = region.lower() if j % 3 == 0 else soft_mask(rng, region, 3, 40)
            cands.append(candidate(f"r{j}", region))
        out[kind] = (root / kind, paths, cands)
    return out


@pytest.mark.parametrize("threshold, limit", [(80.0, 2), (95.0, 5)])
def test_soft_masked_data_gives_the_results_of_upper_case_data(random_data, capfd, threshold, limit):
    results = {}
    for kind, (folder, _, cands) in random_data.items():
        results[kind] = [fields(r) for r in quorvex.check_specificity(cands, str(folder), threshold, limit, 2, [])]
    capfd.readouterr()
    assert results["masked"] == results["upper"]
    tags = [r[0] for r in results["upper"]]
    assert tags.count("NonSpecific_Amplification") >= 5


def test_the_target_group_stage_folds_case_too(random_data):
    partials = {}
    for kind, (_, paths, cands) in random_data.items():
        rows = [(c.header, c.region_sequence, c.start, c.end, c.left_primer_seq, c.right_primer_seq,
                 c.left_primer_offset, c.right_primer_offset) for c in cands]
        partials[kind] = stages.check_target_group(rows, paths, CheckSettings(90.0, 3, (), 2))
    assert partials["masked"] == partials["upper"]
    count, found = partials["upper"]
    assert count == 3 and sum(p[2] != "" for p in found) >= 10

"""Settings travel as one value per job: the command's options build it,
quorvex_glue defines it, the stub types it and the native stages read it by
the field names they list. A field that one layer forgets fails here."""

import ast
import dataclasses
from pathlib import Path

import pytest

import quorvex_stages as stages
from quorvex_glue import CheckSettings, GroupSettings, ProductSettings, RegionSettings

STUB = Path(__file__).resolve().parents[2] / "src" / "stubs" / "quorvex_stages-stubs" / "__init__.pyi"


def stub_protocol_fields(name):
    tree = ast.parse(STUB.read_text())
    [protocol] = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == name]
    return tuple(f.name for f in protocol.body if isinstance(f, ast.FunctionDef))


@pytest.mark.parametrize("settings, native, protocol", [
    (RegionSettings, "REGION_SETTINGS_FIELDS", "_RegionSettings"),
    (GroupSettings, "GROUP_SETTINGS_FIELDS", "_GroupSettings"),
    (CheckSettings, "CHECK_SETTINGS_FIELDS", "_CheckSettings"),
    (ProductSettings, "PRODUCT_SETTINGS_FIELDS", "_ProductSettings"),
])
def test_every_layer_knows_every_setting(settings, native, protocol):
    fields = tuple(f.name for f in dataclasses.fields(settings))
    assert fields == getattr(stages, native)
    assert stub_protocol_fields(protocol) == fields


def differing_fields(a, b):
    return {f.name for f in dataclasses.fields(a) if getattr(a, f.name) != getattr(b, f.name)}


def test_the_command_builds_every_check_setting_from_its_options():
    from quorvex_cli.main import build_parser
    from quorvex_cli.options import check_settings

    parse = build_parser().parse_args
    args = parse(["check", "c.tsv", "genomes", "--similarity", "91.5", "--mismatch-limit", "7",
                  "--penalties", "2", "4", "5", "6", "7", "8", "--threads", "1"])
    assert check_settings(args) == CheckSettings(similarity_threshold=91.5, local_mismatch_threshold=7,
                                                 penalty_array=(2.0, 4.0, 5.0, 6.0, 7.0, 8.0), num_threads=1)
    # Every setting follows an option: a new one must be given above too.
    defaults = check_settings(parse(["check", "c.tsv", "genomes", "--threads", "2"]))
    assert differing_fields(check_settings(args), defaults) == set(stages.CHECK_SETTINGS_FIELDS)
    # The API's positional order: similarity, mismatch limit, threads, weights.
    assert CheckSettings.of(91.5, 7, 1, [2, 4, 5, 6, 7, 8]) == check_settings(args)


def test_the_command_builds_every_product_setting_from_its_options():
    from quorvex_cli.main import build_parser
    from quorvex_cli.options import product_settings

    parse = build_parser().parse_args
    args = parse(["pcr", "c.tsv", "genomes", "--max-edits", "2", "--exact-3prime", "4", "--max-product", "900",
                  "--threads", "1"])
    assert product_settings(args) == ProductSettings(max_edits=2, exact_3prime=4, max_product=900,
                                                     target_ambiguity="match", num_threads=1)
    # Every setting follows an option (the target's ambiguity follows the
    # question asked, not an option).
    defaults = product_settings(parse(["pcr", "c.tsv", "genomes", "--threads", "2"]))
    assert differing_fields(product_settings(args), defaults) == set(stages.PRODUCT_SETTINGS_FIELDS) - {
        "target_ambiguity"}
    assert product_settings(args, "mismatch").target_ambiguity == "mismatch"


def test_the_command_builds_the_region_and_group_settings_from_its_options(tmp_path):
    from quorvex_cli.main import build_parser
    from quorvex_cli.options import region_settings
    from quorvex_cli.regions_command import conserved_group
    from quorvex_cli.guards import Inputs

    args = build_parser().parse_args(["regions", "ref.fa", "genomes", "-k", "17", "--threads", "1", "--min-length",
                                      "55", "--max-abundance", "3", "--conserved-in", str(tmp_path / "group"),
                                      "--min-conserved", "0.75", "--both-strands"])
    assert region_settings(args) == RegionSettings(k=17, num_threads=1, min_region_length=55, max_abundance=3,
                                                   neighbour_strands="both")
    defaults = region_settings(build_parser().parse_args(["regions", "ref.fa", "genomes", "--threads", "2"]))
    assert differing_fields(region_settings(args), defaults) == set(stages.REGION_SETTINGS_FIELDS)
    assert RegionSettings.of(17, 1, 55, 3, "both") == region_settings(args)
    # process_seqs's own order matches the neighbours on the forward strand.
    assert RegionSettings.of(17, 1, 55, 3).neighbour_strands == defaults.neighbour_strands == "forward"
    with pytest.raises(ValueError, match="neighbour_strands"):
        RegionSettings.of(17, 1, 55, 3, "reverse")
    (tmp_path / "group").mkdir()
    (tmp_path / "group" / "a.fa").write_text(">a\nACGT\n")
    group = conserved_group(args, Inputs([], str(tmp_path / "genomes"), []))
    assert group.settings == GroupSettings(min_conserved=0.75)


@pytest.mark.parametrize("command, options, strands", [
    ("regions", [], "forward"),
    ("regions", ["--both-strands"], "both"),
    ("design", [], "both"),
    ("design", ["--forward-only"], "forward"),
    ("design", ["--both-strands"], "both"),
])
def test_each_command_has_its_default_strands(command, options, strands):
    from quorvex_cli.main import build_parser
    from quorvex_cli.options import region_settings

    args = build_parser().parse_args([command, "ref.fa", "genomes", *options])
    assert region_settings(args).neighbour_strands == strands


def test_the_strand_options_exclude_each_other(capsys):
    from quorvex_cli.main import build_parser

    with pytest.raises(SystemExit) as exited:
        build_parser().parse_args(["design", "ref.fa", "genomes", "--forward-only", "--both-strands"])
    assert exited.value.code == 2 and "not allowed with argument" in capsys.readouterr().err


def test_the_stages_read_each_setting_by_name():
    good = CheckSettings(80.0, 3, (), 1)
    assert stages.check_target_group([], [], good) == (0, [])
    lacking = type("Lacking", (), {name: getattr(good, name) for name in stages.CHECK_SETTINGS_FIELDS[:-1]})()
    with pytest.raises(AttributeError, match=stages.CHECK_SETTINGS_FIELDS[-1]):
        stages.check_target_group([], [], lacking)
    with pytest.raises(TypeError, match="similarity_threshold"):
        stages.check_target_group([], [], dataclasses.replace(good, similarity_threshold="high"))


def test_settings_change_the_check(tmp_path):
    # A similarity threshold of 0 makes every similar target count: the same
    # candidate, checked with two settings, gets two verdicts.
    target = "ACGTTGCAAGGCTTACCGATTGACCAGTACGATCGGATCCTAGGCATGCAATTCGGA"
    (tmp_path / "t.fa").write_text(f">t\n{target}\n")
    region = target[5:55]
    row = ("r", region, 0, len(region), region[:18], "TCCGAATTGCATGCCTAG", 0, len(region) - 1)
    strict = stages.classify([row], stages.check_target_group([row], [str(tmp_path / "t.fa")],
                                                              CheckSettings(100.0, 0, (), 1)),
                             CheckSettings(100.0, 0, (), 1))
    loose = stages.classify([row], stages.check_target_group([row], [str(tmp_path / "t.fa")],
                                                             CheckSettings(10.0, 100, (), 1)),
                            CheckSettings(10.0, 100, (), 1))
    assert strict[0][3] != loose[0][3]

"""The check's settings travel as one value: the command's options build it,
quorvex_glue defines it, the stub types it and the native stages read it by
the field names they list. A field that one layer forgets fails here."""

import ast
import dataclasses
from pathlib import Path

import pytest

import quorvex_stages as stages
from quorvex_glue import CheckSettings

STUB = Path(__file__).resolve().parents[2] / "src" / "stubs" / "quorvex_stages-stubs" / "__init__.pyi"


def stub_protocol_fields(name):
    tree = ast.parse(STUB.read_text())
    [protocol] = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == name]
    return tuple(f.name for f in protocol.body if isinstance(f, ast.FunctionDef))


def test_every_layer_knows_every_check_setting():
    fields = tuple(f.name for f in dataclasses.fields(CheckSettings))
    assert fields == stages.CHECK_SETTINGS_FIELDS
    assert stub_protocol_fields("_CheckSettings") == fields


def test_the_command_builds_every_check_setting_from_its_options():
    from quorvex_cli.main import build_parser
    from quorvex_cli.options import check_settings

    args = build_parser().parse_args(["check", "c.tsv", "genomes", "--similarity", "91.5", "--mismatch-limit", "7",
                                      "--penalties", "2", "4", "5", "6", "7", "8", "--threads", "1"])
    assert check_settings(args) == CheckSettings(similarity_threshold=91.5, local_mismatch_threshold=7,
                                                 penalty_array=(2.0, 4.0, 5.0, 6.0, 7.0, 8.0), num_threads=1)
    # The API's positional order: similarity, mismatch limit, threads, weights.
    assert CheckSettings.of(91.5, 7, 1, [2, 4, 5, 6, 7, 8]) == check_settings(args)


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

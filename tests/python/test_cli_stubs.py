"""The extension's type stubs: they match the module, mypy --strict accepts the
typed example with them and refuses misuse."""

import os
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

import pytest

pytest.importorskip("mypy")

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "src" / "stubs" / "quorvex-stubs" / "__init__.pyi"
EXAMPLE = ROOT / "examples" / "python_api.py"


def mypy(args, tmp_path, stubs_from_source=True):
    env = dict(os.environ)
    env.pop("MYPYPATH", None)
    env["MYPY_CACHE_DIR"] = str(tmp_path / ".mypy_cache")
    if stubs_from_source:
        # A single-file stub on MYPYPATH, the form stubtest also reads.
        shutil.copy(STUB, tmp_path / "quorvex.pyi")
        env["MYPYPATH"] = str(tmp_path)
    return subprocess.run(
        [sys.executable, "-m", *args],
        capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300,
    )


def test_stubs_match_the_module(tmp_path):
    proc = mypy(["mypy.stubtest", "quorvex"], tmp_path)
    assert proc.returncode == 0, proc.stdout + proc.stderr


def test_example_passes_strict_and_runs(tmp_path):
    proc = mypy(["mypy", "--strict", str(EXAMPLE)], tmp_path)
    assert proc.returncode == 0, proc.stdout
    run = subprocess.run([sys.executable, str(EXAMPLE), str(tmp_path / "run")], capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "tag=Specific_LowGlobalSim" in run.stdout


def test_strict_mypy_refuses_misuse(tmp_path):
    (tmp_path / "misuse.py").write_text(
        "from pathlib import Path\n"
        "import quorvex\n"
        "quorvex.process_seqs(Path('r.fa'), 'd', 21, 1, 100, 'r.txt', 'r.fa', 1)\n"
        "r = quorvex.PrimerSpecificityResult('r', 0, 1, 1, 0.0, 't', 0.0, 0.0)\n"
        "ok = quorvex.PrimerSpecificityResult('r', 0, 1, quorvex.PrimerSpecificityTag.Specific_LowGlobalSim,"
        " 0.0, 't', 0.0, 0.0)\n"
        "ok.tag = quorvex.PrimerSpecificityTag.NonSpecific_Amplification\n"
        "c = quorvex.ContigRegions('c', [], 0)\n"
        "c.regions = 'AC'\n"
        "n: str = quorvex.check_specificity([], 'd', 80.0, 3, 1, [])\n"
        "quorvex.Region(0, 1, 'A').colour = 1\n"
    )
    proc = mypy(["mypy", "--strict", "misuse.py"], tmp_path)
    lines = {int(line.split(":")[1]) for line in proc.stdout.splitlines() if ": error:" in line}
    assert lines == {3, 4, 6, 8, 9, 10}, proc.stdout


def test_installed_stubs_are_found_without_a_path(tmp_path):
    if not (Path(sysconfig.get_paths()["purelib"]) / "quorvex-stubs" / "__init__.pyi").exists():
        pytest.skip("quorvex is not installed in this interpreter's environment")
    proc = mypy(["mypy", "--strict", str(EXAMPLE)], tmp_path, stubs_from_source=False)
    assert proc.returncode == 0, proc.stdout

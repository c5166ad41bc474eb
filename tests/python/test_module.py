"""The module object: attributes, docstrings, re-import, interpreter rules, exports."""

import shutil
import subprocess
import sys

import pytest

import quorvex
from conftest import run_python

NAMES = [
    "Region",
    "ContigRegions",
    "PrimerCandidate",
    "PrimerSpecificityTag",
    "PrimerSpecificityResult",
    "process_seqs",
    "check_specificity",
]

PROCESS_SEQS_DOC = """Python-exposed function to find regions with exclusive k-mers.

This is the main entry point for the k-mer analysis part of the pipeline.
{free}

# Arguments

* `py` - Python interpreter token.
* `reference_path` - Path to reference FASTA.
* `sequences_dir` - Directory with other sequence files.
* `k` - K-mer size.
* `num_threads` - Number of threads.
* `min_region_length` - Minimum region length.
* `regions_output_path` - Output path for text report.
* `fasta_output_path` - Output path for FASTA file.
* `max_abundance` - Max abundance in reference.

# Returns

A Python list of `ContigRegions` objects."""

CHECK_SPECIFICITY_DOC = """Python-exposed function to check primer specificity.

{free}
{free2}

# Arguments

* `py` - Python interpreter token.
* `candidates` - List of `PrimerCandidate` objects.
* `sequences_dir` - Directory containing target sequences to check against.
* `similarity_threshold` - Global similarity threshold.
* `local_mismatch_threshold` - Local mismatch threshold for primer binding.
* `num_threads` - Number of threads to use.

# Returns

A Python list of `PrimerSpecificityResult` objects."""


def test_module_docstring_and_all_in_order():
    assert quorvex.__doc__ == ""
    assert quorvex.__all__ == NAMES
    in_dict_order = [name for name in vars(quorvex) if name in NAMES]
    assert in_dict_order == NAMES
    assert set(NAMES) <= set(dir(quorvex))
    # The exception class is an attribute too, but not one of the seven.
    assert set(vars(quorvex)) - set(NAMES) - {n for n in vars(quorvex) if n.startswith("__")} == {"PanicException"}


def test_module_is_the_extension_itself():
    assert quorvex.__file__.endswith(".so")
    assert quorvex.__name__ == "quorvex"


@pytest.mark.parametrize("name", ["process_seqs", "check_specificity"])
def test_functions_are_builtins_of_the_module(name):
    function = getattr(quorvex, name)
    assert type(function).__name__ == "builtin_function_or_method"
    assert function.__module__ == "quorvex"
    assert function.__name__ == name


def test_function_signatures_and_docstrings():
    assert quorvex.process_seqs.__text_signature__ == (
        "(reference_path, sequences_dir, k, num_threads, min_region_length, "
        "regions_output_path, fasta_output_path, max_abundance)"
    )
    assert quorvex.check_specificity.__text_signature__ == (
        "(candidates, sequences_dir, similarity_threshold, local_mismatch_threshold, num_threads, penalty_array)"
    )
    doc = quorvex.process_seqs.__doc__.split("\n")
    free = doc[3]
    assert "GIL" in free
    assert quorvex.process_seqs.__doc__ == PROCESS_SEQS_DOC.format(free=free)

    doc = quorvex.check_specificity.__doc__.split("\n")
    assert "`check_primer_specificity_candidates`" in doc[2]
    assert doc[3].endswith("handling loading of sequences and parallel execution.")
    assert quorvex.check_specificity.__doc__ == CHECK_SPECIFICITY_DOC.format(free=doc[2], free2=doc[3])
    assert "penalty_array` -" not in quorvex.check_specificity.__doc__


def test_second_import_gives_the_same_module_object():
    first = sys.modules.pop("quorvex")
    try:
        import quorvex as again

        assert again is first
        assert again.Region is first.Region
    finally:
        sys.modules["quorvex"] = first


def test_second_import_in_fresh_interpreter_after_sys_modules_removal():
    result = run_python(
        """
        import sys, quorvex
        first = quorvex
        del sys.modules["quorvex"]
        import quorvex
        print(quorvex is first, quorvex.__all__ == first.__all__)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout == b"True True\n"


def test_sub_interpreter_import_is_refused():
    result = run_python(
        """
        import quorvex, _testcapi, tempfile, os
        out = os.path.join(tempfile.mkdtemp(), "outcome")
        code = (
            "try:\\n"
            "    import quorvex\\n"
            "    outcome = 'imported'\\n"
            "except ImportError as e:\\n"
            "    outcome = 'ImportError: ' + str(e)\\n"
            f"open({out!r}, 'w').write(outcome)\\n"
        )
        assert _testcapi.run_in_subinterp(code) == 0
        print(open(out).read())
        """
    )
    assert result.returncode == 0, result.stderr
    text = result.stdout.decode()
    assert text.startswith("ImportError: ")
    assert "sub-interpreter" in text


def test_only_the_init_function_is_exported():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("nm is not installed")
    listing = subprocess.run(
        [nm, "-D", "--defined-only", "-C", quorvex.__file__], capture_output=True, text=True, check=True
    ).stdout
    names = [line.split(" ", 2)[2] for line in listing.splitlines() if line.count(" ") >= 2]
    assert names == ["PyInit_quorvex"]

"""What a process_seqs run shows on the terminal, byte for byte."""

import os
import textwrap

from conftest import run_python, run_python_on_pty, write_fasta

ESC = "\x1b["


def style(text, *codes):
    return "".join(f"{ESC}{c}m" for c in codes) + str(text) + f"{ESC}0m"


def label(t):
    return style(t, 36, 1)


def bold(t):
    return style(t, 1)


def count(t):
    return style(t, 37, 1)


def done(t):
    return style(t, 32, 1)


def path(t):
    return style(t, 36)


def make_run(tmp_path, extra_cmp=()):
    write_fasta(tmp_path / "ref.fa", [("r1", "ACGTACGTTTGACCA"), ("r2 plasmid", "ggggccccAAAA")])
    cmp_dir = tmp_path / "cmp"
    cmp_dir.mkdir()
    write_fasta(cmp_dir / "c.fa", [("c", "ACGTAC")])
    for name in extra_cmp:
        os.mkdir(cmp_dir / name)
    return f"""
        import quorvex
        quorvex.process_seqs("ref.fa", "cmp", 4, 2, 0, "out.txt", "out.fa", 1)
    """


def test_stdout_bytes_with_forced_colour(tmp_path):
    proc = run_python(make_run(tmp_path), env={"CLICOLOR_FORCE": "1"}, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    expected = (
        f"      After abundance filter (<= {bold(1)})  --  {count(19)} candidate k-mers retained\n"
        f"\n{label('[2/3]')} Subtracting k-mers  --  {bold(1)} comparison file(s)  |  {bold(2)} thread(s)\n"
        f"      {done('Done.')} Subtraction done  --  {count(17)} exclusive k-mers remaining\n"
        f"\n{label('[2/3]')} Scanning {bold(2)} contig(s) for exclusive regions  (k={bold(4)}, min-len={bold(0)} bp)...\n"
        f"      {done('Done.')} Contig scan done  --  {count(2)} exclusive region(s) extracted\n"
        f"      Regions report  -->  {path('out.txt')}\n"
        f"      Regions FASTA   -->  {path('out.fa')}\n"
    )
    assert proc.stdout.decode() == expected
    # Standard error is a pipe: no spinner, no bars.
    assert proc.stderr == b""


def test_skipped_file_warning_is_a_plain_stderr_line_without_terminal(tmp_path):
    proc = run_python(make_run(tmp_path, extra_cmp=["d.fa"]), env={"CLICOLOR_FORCE": "1"}, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    warning = f"    {style('WARNING', 33, 1)}: Error processing \"cmp/d.fa\": Is a directory (os error 21)\n"
    assert proc.stderr.decode() == warning
    assert f"{bold(2)} comparison file(s)" in proc.stdout.decode()


def test_spinner_and_bars_are_drawn_on_a_terminal(tmp_path):
    code = textwrap.dedent(make_run(tmp_path, extra_cmp=["d.fa"]))
    returncode, out, err = run_python_on_pty(code, cwd=tmp_path)
    assert returncode == 0
    # Standard output is a pipe, so no colour anywhere.
    assert ESC + "3" not in err
    assert "/ [1/3] Done  --  20 unique 4-mers found in reference" in err
    assert "Subtracting  [00:00:" in err and " files  " in err and "remaining" in err
    assert "Scanning    [00:00:" in err and "contigs" in err
    # Through the bar, exactly once (not also as a plain line).
    assert err.count('WARNING: Error processing "cmp/d.fa": Is a directory (os error 21)') == 1
    # Bars are cleared: the terminal's last draw erases them.
    assert ESC + "2K" in err[err.rindex("contigs"):]
    assert b"Contig scan done" in out and b"WARNING" not in out

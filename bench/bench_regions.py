"""process_seqs against a KMC3 pipeline on real bacterial genomes.

Both sides find the forward-strand 21-mers seen at most max_abundance times in
the reference and in none of the other genomes. They run alternately (the
order flips every run), each in its own child process; the script checks that
both find the same k-mers and prints the median of the run-by-run wall-time
ratios (ours / KMC3) and both peak memories.

Then it runs process_seqs alone on the comparison folder repeated 1, 4 and 16
times (links under new names) and prints time and peak memory for each: the
memory should stay flat and the time grow with the bytes read.

Last, the group pass of a conserved run (quorvex_conserved, `regions
--conserved-in`) beside the plain run: its cost per base read against the
subtraction's (each the difference of two runs that differ only by that pass
over the folder's bytes), and its peak memory as the group grows 1, 4 and 16
times.

With --large-runs N, it also measures memory per reference base on a large
reference: every ragout genome of every species laid end to end as one
reference (about 49 Mb, past the narrow index), against the comparison folder,
ours and KMC3 side by side, and prints the peak in bytes per reference base.

KMC3 comes from Debian's `kmc` package, downloaded and unpacked into
bench/.cache (nothing is installed system-wide).

    PYTHONPATH=build/release python bench/bench_regions.py [--runs 5]
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from genomes import CACHE, mixed_reference_and_folder, reference_and_folder  # noqa: E402

KMC_ROOT = CACHE / "kmc" / "root"


def kmc_binaries():
    """Paths of kmc and kmc_tools, unpacked from the Debian package on first use."""
    bin_dir = KMC_ROOT / "usr" / "bin"
    if not (bin_dir / "kmc").exists():
        work = CACHE / "kmc"
        work.mkdir(parents=True, exist_ok=True)
        if not list(work.glob("kmc_*.deb")):
            subprocess.run(["apt-get", "download", "kmc"], cwd=work, check=True, capture_output=True)
        deb = sorted(work.glob("kmc_*.deb"))[-1]
        subprocess.run(["dpkg", "-x", str(deb), str(KMC_ROOT)], check=True)
    missing = subprocess.run(["ldd", str(bin_dir / "kmc")], capture_output=True, text=True).stdout
    if "not found" in missing:
        sys.exit(f"kmc needs shared libraries that are missing:\n{missing}")
    return bin_dir / "kmc", bin_dir / "kmc_tools"


def timed(cmd, **kwargs):
    """Runs one child; returns (seconds, peak RSS in MiB, stdout text)."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kwargs)
    out = proc.stdout.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed with {proc.returncode}")
    return seconds, usage.ru_maxrss / 1024, out.decode(errors="replace")


def run_ours(module_dir, reference, folder, k, threads, max_abundance, work):
    """Returns (seconds in the process_seqs call, peak RSS, stdout, seconds of
    the whole child process, interpreter start included)."""
    code = (
        "import sys, time, quorvex\n"
        "started = time.perf_counter()\n"
        f"quorvex.process_seqs({str(reference)!r}, {str(folder)!r}, {k}, {threads}, 0, "
        f"{str(work / 'regions.txt')!r}, {str(work / 'regions.fa')!r}, {max_abundance})\n"
        "print(f'CALL_SECONDS {time.perf_counter() - started:.6f}')\n"
    )
    env = dict(os.environ, PYTHONPATH=str(module_dir), NO_COLOR="1")
    process_seconds, rss, out = timed([sys.executable, "-c", code], env=env)
    call = [line for line in out.splitlines() if line.startswith("CALL_SECONDS ")]
    return float(call[-1].split()[1]), rss, out, process_seconds


def run_kmc(kmc, kmc_tools, reference, folder, k, threads, max_abundance, work):
    """The KMC3 pipeline (count the reference, count the comparisons,
    subtract); time is the sum of those steps, memory the largest step. The
    dump that the agreement check reads afterwards is not timed."""
    tmp = work / "kmc_tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    tmp.mkdir()
    listing = work / "comparison.list"
    listing.write_text("".join(f"{p}\n" for p in sorted(folder.iterdir())))
    common = [f"-k{k}", f"-t{threads}", "-b", "-fm", "-ci1"]
    steps = [
        [str(kmc), *common, f"-cx{max_abundance}", str(reference), str(work / "ref"), str(tmp)],
        [str(kmc), *common, f"@{listing}", str(work / "cmp"), str(tmp)],
        [str(kmc_tools), f"-t{threads}", "simple", str(work / "ref"), str(work / "cmp"), "kmers_subtract",
         str(work / "exclusive")],
        [str(kmc_tools), f"-t{threads}", "transform", str(work / "exclusive"), "dump", str(work / "exclusive.txt")],
    ]
    total, peak = 0.0, 0.0
    for n, cmd in enumerate(steps):
        seconds, rss, _ = timed(cmd)
        if n < 3:
            total += seconds
        peak = max(peak, rss)
    return total, peak


def repeated_folder(folder, times, work):
    """A folder holding every file of `folder` `times` times, under new names."""
    out = work / f"repeat{times}"
    out.mkdir()
    for i in range(times):
        for p in sorted(folder.iterdir()):
            (out / f"{i}_{p.name}").symlink_to(p.resolve())
    return out


def folder_bytes(folder):
    return sum(p.stat().st_size for p in folder.iterdir())


def scaling(args, reference, folder, work):
    """Time and peak memory of ours as the comparison folder grows."""
    print("\nscaling with the number of comparison files (ours alone, median time, largest peak):")
    rows = []
    for times in (1, 4, 16):
        repeated = repeated_folder(folder, times, work)
        stdout = None
        seconds, peaks = [], []
        for _ in range(args.scaling_runs):
            t, m, out, _ = run_ours(args.module_dir, reference, repeated, args.k, args.threads, args.max_abundance,
                                 work)
            seconds.append(t)
            peaks.append(m)
            stdout = stdout or out
        count = int(re.search(r"(\d+) exclusive k-mers remaining", stdout).group(1))
        rows.append((times, folder_bytes(repeated), statistics.median(seconds), max(peaks), count))
    base_bytes, base_time, base_mem = rows[0][1], rows[0][2], rows[0][3]
    for times, nbytes, t, mem, count in rows:
        print(f"  {times:>2}x: {len(list(folder.iterdir())) * times:>3} files, {nbytes / 2**20:7.1f} MiB read, "
              f"{t:.3f} s ({t / base_time:5.2f}x time for {nbytes / base_bytes:4.1f}x bytes), "
              f"peak {mem:.0f} MiB ({(mem / base_mem - 1) * 100:+.1f} %), {count} exclusive k-mers")
    if len({row[4] for row in rows}) != 1:
        sys.exit("repeating the comparison files changed the exclusive set")
    spread = max(row[3] for row in rows) / min(row[3] for row in rows) - 1
    print(f"  peak memory spread 1x..16x: {spread * 100:.1f} % (target under 10 %)")


CLI_DIR = Path(__file__).resolve().parents[1] / "src" / "cli"


def run_conserved(module_dir, reference, folder, group, k, threads, max_abundance, work):
    """Returns (seconds in the conserved_regions call, peak RSS, stdout)."""
    code = (
        "import sys, time, quorvex_conserved\n"
        "started = time.perf_counter()\n"
        f"quorvex_conserved.conserved_regions({str(reference)!r}, {str(folder)!r}, {str(group)!r}, {k}, "
        f"{threads}, 0, {str(work / 'conserved.txt')!r}, {str(work / 'conserved.fa')!r}, {max_abundance})\n"
        "print(f'CALL_SECONDS {time.perf_counter() - started:.6f}')\n"
    )
    # The package sits beside an installed module; in a build tree it is in src/cli.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join((str(module_dir), str(CLI_DIR))), NO_COLOR="1")
    _, rss, out = timed([sys.executable, "-c", code], env=env)
    call = [line for line in out.splitlines() if line.startswith("CALL_SECONDS ")]
    return float(call[-1].split()[1]), rss, out


def group_pass(args, reference, folder, work):
    """The group pass beside the plain run, per base and as the group grows."""
    nbytes = folder_bytes(folder)
    folder_16 = repeated_folder(folder, 16, work)
    groups = work / "groups"
    groups.mkdir()
    group_dirs = {times: repeated_folder(folder, times, groups) for times in (1, 4, 16)}
    # Each pass is timed as the difference of two runs that differ only by
    # that pass over 15 more copies of the folder; the four runs alternate,
    # so that drift in the machine's load does not favour either pass.
    plain = {1: [], 16: []}
    conserved = {times: [] for times in group_dirs}
    peaks = {times: 0.0 for times in group_dirs}
    kept = {}
    for _ in range(args.group_runs):
        for times, target in ((1, folder), (16, folder_16)):
            plain[times].append(run_ours(args.module_dir, reference, target, args.k, args.threads,
                                         args.max_abundance, work)[0])
        for times, group in group_dirs.items():
            seconds, peak, out = run_conserved(args.module_dir, reference, folder, group, args.k, args.threads,
                                               args.max_abundance, work)
            conserved[times].append(seconds)
            peaks[times] = max(peaks[times], peak)
            kept[times] = re.search(r"(\d+) k-mers held by", out).group(1)
    med = {key: statistics.median(v) for key, v in plain.items()}
    cmed = {key: statistics.median(v) for key, v in conserved.items()}
    subtraction = (med[16] - med[1]) / (15 * nbytes) * 1e9
    per_base = (cmed[16] - cmed[1]) / (15 * nbytes) * 1e9
    print(f"\ngroup pass of a conserved run (neighbours: the comparison folder; group: its genomes, repeated; "
          f"{args.group_runs} runs each, median):")
    print(f"  plain run, folder 1x {med[1]:.3f} s, 16x {med[16]:.3f} s: subtraction {subtraction:.2f} ns per base")
    print(f"  conserved run, group 1x {cmed[1]:.3f} s, 16x {cmed[16]:.3f} s: group pass {per_base:.2f} ns "
          f"per base (ratio to the subtraction {per_base / subtraction:.2f}, target at most 1)")
    for times in group_dirs:
        print(f"  group {times:>2}x: {len(list(folder.iterdir())) * times:>3} files, {cmed[times]:.3f} s, "
              f"peak {peaks[times]:.0f} MiB ({(peaks[times] / peaks[1] - 1) * 100:+.1f} %), "
              f"{kept[times]} k-mers conserved")
    spread = max(peaks.values()) / min(peaks.values()) - 1
    print(f"  peak memory spread 1x..16x: {spread * 100:.1f} % (target under 10 %)")
    if len(set(kept.values())) != 1:
        sys.exit("repeating the group's genomes changed the conserved set")


def large_reference(args, kmc, kmc_tools, folder, work):
    """Peak memory per reference base on a reference of all the genomes."""
    from genomes import SPECIES, species_genomes

    reference = work / "all_genomes.fasta"
    with open(reference, "wb") as out:
        for species in SPECIES:
            for g in species_genomes(species):
                out.write(g.read_bytes())
    bases = sum(len(seq) for _, seq in read_fasta(reference))
    ours, kmc_peak = [], []
    for i in range(args.large_runs):
        for side in (["ours", "kmc"] if i % 2 == 0 else ["kmc", "ours"]):
            if side == "ours":
                t, m, _, _ = run_ours(args.module_dir, reference, folder, args.k, args.threads, args.max_abundance,
                                      work)
                ours.append((t, m))
            else:
                kmc_peak.append(run_kmc(kmc, kmc_tools, reference, folder, args.k, args.threads, args.max_abundance,
                                        work))
    peak = max(m for _, m in ours)
    print(f"\nlarge reference: {reference.name}, {bases / 1e6:.1f} Mb; {args.large_runs} runs each")
    print(f"  ours: median {statistics.median(t for t, _ in ours):.2f} s, peak {peak:.0f} MiB = "
          f"{peak * 2**20 / bases:.1f} bytes per reference base (target at most 16)")
    print(f"  KMC3: median {statistics.median(t for t, _ in kmc_peak):.2f} s, "
          f"peak {max(m for _, m in kmc_peak):.0f} MiB")


def read_fasta(path):
    records, header, parts = [], None, []
    for line in Path(path).read_text().splitlines():
        line = line.strip()
        if line.startswith(">"):
            if header is not None:
                records.append((header, "".join(parts)))
            header, parts = line[1:].strip(), []
        elif line:
            parts.append(line)
    if header is not None:
        records.append((header, "".join(parts)))
    return records


def regions_from_set(reference, exclusive, k):
    """The regions a correct run must report for this exclusive set."""
    out = []
    for header, seq in read_fasta(reference):
        up, spans = seq.upper(), []
        for p in range(len(up) - k + 1):
            if up[p : p + k] in exclusive:
                if spans and p <= spans[-1][1]:
                    spans[-1][1] = p + k
                else:
                    spans.append([p, p + k])
        out += [(header, s, e) for s, e in spans]
    return out


def check_agreement(reference, work, k, ours_stdout):
    kmc_set = {line.split("\t", 1)[0] for line in (work / "exclusive.txt").read_text().splitlines() if line}
    ours_count = int(re.search(r"(\d+) exclusive k-mers remaining", ours_stdout).group(1))
    ours_regions = []
    for header, seq in read_fasta(work / "regions.fa"):
        contig, start, end = re.fullmatch(r"(.*)_region_\d+_(\d+):(\d+)", header).groups()
        ours_regions.append((contig, int(start), int(end)))
        assert len(seq) == int(end) - int(start)
    region_kmers = set()
    for _, seq in read_fasta(work / "regions.fa"):
        up = seq.upper()
        region_kmers.update(up[i : i + k] for i in range(len(up) - k + 1))
    # Regions join overlapping k-mers, so they may also hold a few shared
    # k-mers; the set itself is compared by size, containment and the regions
    # it implies.
    problems = []
    if ours_count != len(kmc_set):
        problems.append(f"exclusive k-mers: ours {ours_count}, KMC3 {len(kmc_set)}")
    if not kmc_set <= region_kmers:
        problems.append(f"{len(kmc_set - region_kmers)} KMC3 k-mers outside our regions")
    if regions_from_set(reference, kmc_set, k) != ours_regions:
        problems.append("regions differ from those KMC3's set implies")
    return len(kmc_set), len(ours_regions), problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--species", default="S.Aureus")
    ap.add_argument("--folder", choices=("same", "mixed"), default="same",
                    help="comparison genomes of the reference's species, or of every species")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--k", type=int, default=21)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--max-abundance", type=int, default=1)
    ap.add_argument("--module-dir", default=None, help="folder holding the built quorvex module")
    ap.add_argument("--scaling-runs", type=int, default=3, help="runs per size of the scaling check (0 skips it)")
    ap.add_argument("--group-runs", type=int, default=3, help="runs per size of the group pass check (0 skips it)")
    ap.add_argument("--large-runs", type=int, default=0,
                    help="runs of the large-reference memory case (0 skips it; about a minute a run)")
    args = ap.parse_args()

    if args.module_dir is None:
        import quorvex

        args.module_dir = os.path.dirname(os.path.abspath(quorvex.__file__))
    kmc, kmc_tools = kmc_binaries()
    pick = reference_and_folder if args.folder == "same" else mixed_reference_and_folder
    reference, folder = pick(args.species)
    print(f"reference {reference.name}, {len(list(folder.iterdir()))} comparison genomes, "
          f"k={args.k}, threads={args.threads}, max_abundance={args.max_abundance}")

    ratios, ours_mem, kmc_mem, ours_times, kmc_times, process_times = [], [], [], [], [], []
    with tempfile.TemporaryDirectory(prefix="bench_regions_") as tmp:
        work = Path(tmp)
        for i in range(args.runs):
            # Alternate which side goes first, so that drift in the machine's
            # load does not favour either.
            sides = ["ours", "kmc"] if i % 2 == 0 else ["kmc", "ours"]
            for side in sides:
                if side == "ours":
                    t_ours, m_ours, out, t_process = run_ours(args.module_dir, reference, folder, args.k, args.threads,
                                                   args.max_abundance, work)
                else:
                    t_kmc, m_kmc = run_kmc(kmc, kmc_tools, reference, folder, args.k, args.threads,
                                           args.max_abundance, work)
            if i == 0:
                n_kmers, n_regions, problems = check_agreement(reference, work, args.k, out)
                if problems:
                    sys.exit("results differ: " + "; ".join(problems))
                print(f"same exclusive set: {n_kmers} k-mers, {n_regions} regions")
            ratios.append(t_ours / t_kmc)
            ours_times.append(t_ours)
            process_times.append(t_process)
            kmc_times.append(t_kmc)
            ours_mem.append(m_ours)
            kmc_mem.append(m_kmc)
            print(f"run {i + 1}: ours {t_ours:.3f} s (whole interpreter {t_process:.3f} s), "
                  f"KMC3 {t_kmc:.3f} s, ratio {t_ours / t_kmc:.2f}")

    print(f"median wall time: ours {statistics.median(ours_times):.3f} s, "
          f"KMC3 {statistics.median(kmc_times):.3f} s")
    print(f"median ratio ours/KMC3: {statistics.median(ratios):.2f} "
          f"(with interpreter start and import: "
          f"{statistics.median(p / k for p, k in zip(process_times, kmc_times)):.2f})")
    print(f"peak memory: ours {max(ours_mem):.0f} MiB, KMC3 {max(kmc_mem):.0f} MiB "
          f"(ratio {max(ours_mem) / max(kmc_mem):.2f})")
    if args.scaling_runs > 0:
        with tempfile.TemporaryDirectory(prefix="bench_regions_") as tmp:
            scaling(args, reference, folder, Path(tmp))
    if args.group_runs > 0:
        with tempfile.TemporaryDirectory(prefix="bench_regions_") as tmp:
            group_pass(args, reference, folder, Path(tmp))
    if args.large_runs > 0:
        with tempfile.TemporaryDirectory(prefix="bench_regions_") as tmp:
            large_reference(args, kmc, kmc_tools, folder, Path(tmp))


if __name__ == "__main__":
    main()

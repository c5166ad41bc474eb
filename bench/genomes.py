"""Real bacterial genomes for the benchmarks, from Debian's ragout-examples.

The package is downloaded with `apt-get download` and unpacked with `dpkg -x`
into bench/.cache; nothing is installed system-wide. Each species' reference
genomes are decompressed into a folder of plain FASTA files.
"""

import gzip
import shutil
import subprocess
from pathlib import Path

CACHE = Path(__file__).resolve().parent / ".cache"
PACKAGE = "ragout-examples"
EXAMPLES = "usr/share/doc/ragout/examples"
SPECIES = ("S.Aureus", "V.Cholerae", "E.Coli", "H.Pylori")


def _unpacked() -> Path:
    root = CACHE / "ragout"
    if (root / EXAMPLES).is_dir():
        return root
    CACHE.mkdir(parents=True, exist_ok=True)
    debs = sorted(CACHE.glob(f"{PACKAGE}_*.deb"))
    if not debs:
        try:
            subprocess.run(["apt-get", "download", PACKAGE], cwd=CACHE, check=True,
                           capture_output=True)
        except subprocess.CalledProcessError:
            # The package lists may be missing on a fresh machine.
            subprocess.run(["apt-get", "update", "-qq"], check=True, capture_output=True)
            subprocess.run(["apt-get", "download", PACKAGE], cwd=CACHE, check=True,
                           capture_output=True)
        debs = sorted(CACHE.glob(f"{PACKAGE}_*.deb"))
    tmp = CACHE / "ragout.tmp"
    shutil.rmtree(tmp, ignore_errors=True)
    subprocess.run(["dpkg", "-x", str(debs[-1]), str(tmp)], check=True)
    tmp.rename(root)
    return root


def species_genomes(species: str = "S.Aureus") -> list[Path]:
    """Decompressed reference genomes of one species, sorted by name."""
    out = CACHE / "genomes" / species
    src = _unpacked() / EXAMPLES / species / "references"
    out.mkdir(parents=True, exist_ok=True)
    paths = []
    for gz in sorted(src.glob("*.fasta.gz")):
        dest = out / gz.name[: -len(".gz")]
        if not dest.exists():
            part = dest.with_suffix(".part")
            with gzip.open(gz, "rb") as fin, open(part, "wb") as fout:
                shutil.copyfileobj(fin, fout)
            part.rename(dest)
        paths.append(dest)
    return paths


def reference_and_folder(species: str = "S.Aureus", reference_index: int = 0):
    """One genome as the reference and a folder holding all the others."""
    genomes = species_genomes(species)
    reference = genomes[reference_index]
    folder = CACHE / "folders" / f"{species}-without-{reference.stem}"
    folder.mkdir(parents=True, exist_ok=True)
    for g in genomes:
        if g != reference:
            link = folder / g.name
            if not link.exists():
                link.symlink_to(g)
    return reference, folder


def mixed_reference_and_folder(species: str = "S.Aureus", reference_index: int = 0):
    """One genome as the reference and a folder holding every other genome of
    every species, its own species included: most comparison k-mers are then
    absent from the reference."""
    reference = species_genomes(species)[reference_index]
    folder = CACHE / "folders" / f"mixed-without-{reference.stem}"
    folder.mkdir(parents=True, exist_ok=True)
    for other in SPECIES:
        for g in species_genomes(other):
            if g != reference:
                link = folder / f"{other}_{g.name}"
                if not link.exists():
                    link.symlink_to(g)
    return reference, folder


if __name__ == "__main__":
    ref, folder = reference_and_folder()
    print(ref, folder, sorted(p.name for p in folder.iterdir()))

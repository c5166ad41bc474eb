"""BED6 tracks of regions, amplicons and primers, for genome browsers and
bedtools: chrom is the record's identifier (its header up to the first white
space), coordinates are 0-based with the end excluded, as everywhere in the
command's tables."""

from collections.abc import Iterable, Sequence
from typing import TextIO

import quorvex

from quorvex_cli.names import contig_name
from quorvex_cli.output_files import PendingFiles

# (chrom, start, end, name, score, strand)
BedLine = tuple[str, int, int, str, int, str]


def write_bed(f: TextIO, lines: Iterable[BedLine]) -> None:
    # No header line and plain tabs: bedtools refuses neither, and a browser
    # takes the file as a custom track.
    for chrom, start, end, name, score, strand in lines:
        f.write(f"{chrom}\t{start}\t{end}\t{name}\t{score}\t{strand}\n")


def sorted_lines(lines: Iterable[BedLine]) -> list[BedLine]:
    """Lines by record then position, as `LC_ALL=C sort -k1,1 -k2,2n` orders
    them (str order is byte order for UTF-8): what `bedtools merge`,
    `bedtools intersect -sorted` and bedToBigBed take as they are. Ties go by
    end, then name."""
    return sorted(lines, key=lambda line: (line[0], line[1], line[2], line[3]))


def region_lines(contigs: Sequence[quorvex.ContigRegions]) -> list[BedLine]:
    """One line per region in report order, named as `design` names its
    candidates."""
    lines: list[BedLine] = []
    for index, contig in enumerate(contigs, 1):
        chrom = contig_name(contig.header, index)
        for number, region in enumerate(contig.regions, 1):
            lines.append((chrom, region.start, region.end, f"{chrom}_region_{number}", 0, "."))
    return lines


def write_regions_bed(files: PendingFiles, path: str, contigs: Sequence[quorvex.ContigRegions]) -> None:
    with files.text(path) as f:
        write_bed(f, region_lines(contigs))

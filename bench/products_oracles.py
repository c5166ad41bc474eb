"""Independent answers to "which products does this pair make here?", for the
product benchmark and the planted sites: a plain dynamic-programming scan in
numpy (edit distance, indels counted, IUPAC codes), and the two in-silico PCR
tools of Debian, exonerate's `ipcress` and EMBOSS `primersearch`, run and
parsed.

Coordinates are those of `quorvex pcr`: 0-based start, end excluded, on the
record's forward strand; a product's forward site is the oligo read 5'->3'
on the forward strand at the product's left end, its reverse site the oligo's
reverse complement at the right end.
"""

import os
import re
import shutil
import subprocess
from collections.abc import Iterable, Iterator, Sequence
from dataclasses import dataclass
from pathlib import Path

import numpy as np

COMPLEMENT = str.maketrans("ACGTRYSWKMBDHVNacgtryswkmbdhvn", "TGCAYRSWMKVHDBNtgcayrswmkvhdbn")

# The bases each IUPAC code stands for.
IUPAC = {
    "A": "A", "C": "C", "G": "G", "T": "T", "U": "T",
    "R": "AG", "Y": "CT", "S": "CG", "W": "AT", "K": "GT", "M": "AC",
    "B": "CGT", "D": "AGT", "H": "ACT", "V": "ACG", "N": "ACGT",
}


def reverse_complement(seq: str) -> str:
    return seq.translate(COMPLEMENT)[::-1]


def _match_table() -> np.ndarray:
    """table[oligo letter, target byte]: whether they can pair. A target code
    that may stand for a base of the oligo's code counts as a match: the worst
    case when the question is whether a non-target amplifies."""
    table = np.zeros((256, 256), dtype=bool)
    for code, bases in IUPAC.items():
        for target, target_bases in IUPAC.items():
            if set(bases) & set(target_bases):
                for a in (code, code.lower()):
                    for b in (target, target.lower()):
                        table[ord(a), ord(b)] = True
    return table


MATCH = _match_table()


def edit_ends(oligo: str, text: np.ndarray, max_edits: int) -> np.ndarray:
    """For every end position j (exclusive) of `text` (uint8), the least edit
    distance between `oligo` and a stretch of text ending at j, capped at
    max_edits + 1. Semi-global: the stretch may start anywhere.

    Row by row over the oligo, every text position at once; a row's
    horizontal moves (bases of the text left unpaired) form chains, and a
    chain of more than max_edits steps reaches the cap anyway, so they are
    max_edits shifts.
    """
    cap = max_edits + 1
    n = len(text)
    row = np.zeros(n + 1, dtype=np.int16)  # row 0: a match may start anywhere
    for i, letter in enumerate(oligo.encode(), start=1):
        cost = (~MATCH[letter][text]).astype(np.int16)
        diag = np.empty(n + 1, dtype=np.int16)
        diag[0] = i
        np.add(row[:-1], cost, out=diag[1:])
        np.minimum(diag, row + 1, out=diag)
        diag[0] = i
        new = diag.copy()
        for t in range(1, max_edits + 1):
            np.minimum(new[t:], diag[:-t] + t, out=new[t:])
        np.minimum(new, cap, out=new)
        row = new
    return row


@dataclass(frozen=True)
class Site:
    pos: int    # forward site: its first base; reverse site: the end (exclusive) of its stretch
    edits: int


def _sites(distances: np.ndarray, limit: int, lo: int, hi: int, unclear: np.ndarray) -> list[Site]:
    """One site per run of neighbouring positions in [lo, hi] within the limit
    and with at most `limit` unclear target bytes under the oligo (`unclear`,
    per position), at the run's least distance (its first such position),
    relative to lo."""
    window = distances[lo:hi + 1]
    hits = np.flatnonzero((window <= limit) & (unclear[lo:hi + 1] <= limit))
    if hits.size == 0:
        return []
    breaks = np.flatnonzero(np.diff(hits) > 1) + 1
    sites = []
    for run in np.split(hits, breaks):
        best = run[np.argmin(window[run])]
        sites.append(Site(int(best), int(window[best])))
    return sites


@dataclass(frozen=True)
class Product:
    header: str
    target_file: str
    target: str
    start: int
    end: int
    fwd_primer: str
    rev_primer: str
    fwd_edits: int
    rev_edits: int

    @property
    def length(self) -> int:
        return self.end - self.start


@dataclass(frozen=True)
class Record:
    target_file: str
    target: str
    seq: str


# Between two records in the scanned text: a letter that pairs with nothing,
# longer than any site could bridge.
_GAP = b"#" * 64


class RecordScan:
    """Edit distances of oligos along a set of records, both strands, up to a
    cap: one scan per oligo and strand over the records laid end to end."""

    def __init__(self, records: Sequence[Record], max_edits: int):
        self.records = list(records)
        self.max_edits = max_edits
        joined = _GAP.join(r.seq.encode() for r in self.records)
        self.text = np.frombuffer(joined, dtype=np.uint8)
        self.rev_text = self.text[::-1].copy()
        self.bounds = []
        at = 0
        for r in self.records:
            self.bounds.append((at, at + len(r.seq)))
            at += len(r.seq) + len(_GAP)
        self._cache: dict[str, tuple[np.ndarray, np.ndarray]] = {}
        # Target letters other than A, C, G, T pair with the oligo (the worst
        # case), but a site over more of them than edits allowed is no site:
        # a run of N, an assembly's gap, is no binding place.
        unclear = ~np.isin(self.text, np.frombuffer(b"ACGTacgt", dtype=np.uint8))
        self._unclear_before = np.concatenate(([0], np.cumsum(unclear, dtype=np.int64)))

    def distances(self, oligo: str) -> tuple[np.ndarray, np.ndarray]:
        """(starts, ends): starts[s], the least distance of the oligo to a
        forward stretch starting at s; ends[e], of its reverse complement to a
        stretch ending (exclusive) at e."""
        if oligo not in self._cache:
            # The oligo reversed, searched in the reversed text, ends where a
            # forward site starts.
            starts = edit_ends(oligo[::-1], self.rev_text, self.max_edits)[::-1]
            ends = edit_ends(reverse_complement(oligo), self.text, self.max_edits)
            self._cache[oligo] = (starts, ends)
        return self._cache[oligo]

    def _unclear(self, length: int) -> tuple[np.ndarray, np.ndarray]:
        """Unclear bytes under an oligo of `length` placed from each start
        position, and placed to end (exclusive) at each end position."""
        n, before = len(self.text), self._unclear_before
        at = np.arange(n + 1)
        from_start = before[np.minimum(at + length, n)] - before[at]
        to_end = before[at] - before[np.maximum(at - length, 0)]
        return from_start, to_end

    def products(self, header: str, oligos: Sequence[tuple[str, str]], max_edits: int,
                 max_product: int) -> list[Product]:
        """Every product of the named oligos (("left", seq), ("right", seq)):
        a forward site of either upstream of a reverse site of either on one
        record, each within max_edits (at most the scan's cap), the length at
        most max_product and at least the longer oligo's."""
        if max_edits > self.max_edits:
            raise ValueError("max_edits past the scan's cap")
        longest = max(len(o) for _, o in oligos)
        unclear = {o: self._unclear(len(o)) for _, o in oligos}
        found = []
        for record, (lo, hi) in zip(self.records, self.bounds):
            fwd = [(name, s) for name, o in oligos
                   for s in _sites(self.distances(o)[0], max_edits, lo, hi, unclear[o][0])]
            rev = [(name, s) for name, o in oligos
                   for s in _sites(self.distances(o)[1], max_edits, lo, hi, unclear[o][1])]
            for fname, f in fwd:
                for rname, r in rev:
                    if longest <= r.pos - f.pos <= max_product:
                        found.append(Product(header, record.target_file, record.target, f.pos, r.pos,
                                             fname, rname, f.edits, r.edits))
        found.sort(key=lambda p: (p.target_file, p.target, p.start, p.end, p.fwd_primer, p.rev_primer))
        return found


def read_fasta(path: Path) -> Iterator[tuple[str, str]]:
    """(identifier, sequence) of each record: the identifier is the header up to
    its first space or tab."""
    name, parts = None, []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith(">"):
                if name is not None:
                    yield name, "".join(parts)
                name, parts = re.split(r"[ \t]", line[1:], maxsplit=1)[0], []
            elif line:
                parts.append(line)
    if name is not None:
        yield name, "".join(parts)


# --- ipcress ---------------------------------------------------------------

@dataclass(frozen=True)
class ToolProduct:
    """A product as a tool reports it: the pair's header, the record, and the
    span on the forward strand, with the mismatches of each site."""

    header: str
    target: str
    start: int
    end: int
    fwd_primer: str
    rev_primer: str
    fwd_mismatches: int
    rev_mismatches: int

    @property
    def length(self) -> int:
        return self.end - self.start


def write_ipcress_input(path: Path, pairs: Iterable[tuple[str, str, str]], max_product: int) -> None:
    """One experiment per pair: id, primer A (the left), primer B (the right),
    the least and the largest product length."""
    with open(path, "w") as f:
        for header, left, right in pairs:
            f.write(f"{header} {left} {right} 1 {max_product}\n")


IPCRESS_ROLE = {"A": "left", "B": "right"}


def parse_ipcress(text: str) -> list[ToolProduct]:
    """The machine-readable lines of ipcress (-p FALSE):

        ipcress: SEQ:filter(unmasked) ID LENGTH P5 POS5 MM5 P3 POS3 MM3 KIND

    POS5 is the product's first base (0-based), POS3 the first base of the
    reverse site on the forward strand; LENGTH runs from POS5 to the end of the
    reverse site. P5 sits on the forward strand, P3 on the reverse."""
    products = []
    for line in text.splitlines():
        if not line.startswith("ipcress:"):
            continue
        f = line.split()
        seq = f[1].rsplit(":filter(", 1)[0]
        length, pos5, mm5, mm3 = int(f[3]), int(f[5]), int(f[6]), int(f[9])
        products.append(ToolProduct(f[2], seq, pos5, pos5 + length, IPCRESS_ROLE[f[4]], IPCRESS_ROLE[f[7]],
                                    mm5, mm3))
    return products


def ipcress_command(input_path: Path, fasta_paths: Sequence[Path], mismatches: int, memory_mb: int) -> list[str]:
    # The positional form takes one FASTA file only; -s takes a list.
    return ["ipcress", "-m", str(mismatches), "-M", str(memory_mb), "-p", "FALSE", "-i", str(input_path),
            "-s", *map(str, fasta_paths)]


# --- primersearch ----------------------------------------------------------

def write_primersearch_input(path: Path, pairs: Iterable[tuple[str, str, str]]) -> None:
    with open(path, "w") as f:
        for header, left, right in pairs:
            f.write(f"{header}\t{left}\t{right}\n")


def mismatch_percent(primer_lengths: Iterable[int], mismatches: int) -> int:
    """The least percent at which primersearch allows `mismatches` in every
    primer (it allows floor(length * percent / 100)); longer primers then get
    more, and the caller drops their products past `mismatches`."""
    shortest = min(primer_lengths)
    percent = -(-mismatches * 100 // shortest)
    while shortest * percent // 100 < mismatches:
        percent += 1
    return percent


_PS_PAIR = re.compile(r"^Primer name (\S+)")
_PS_SEQ = re.compile(r"^\s*Sequence: (\S+)")
_PS_HIT = re.compile(r"^\s*(\S+) hits (forward|reverse) strand at \[?(\d+)\]? with (\d+) mismatches")
_PS_LEN = re.compile(r"^\s*Amplimer length: (\d+) bp")


def emboss_name(identifier: str) -> str:
    """The name EMBOSS reports for a record: an NCBI `gi|N|db|ACCESSION|`
    identifier becomes its accession."""
    parts = identifier.split("|")
    if parts[0] == "gi" and len(parts) > 3 and parts[3]:
        return parts[3]
    return identifier


def parse_primersearch(text: str, pairs: dict[str, tuple[str, str]], record_lengths: dict[str, int]) \
        -> list[ToolProduct]:
    """primersearch's report. The forward hit gives the product's first base
    (1-based); the reverse hit `[N]` counts from the record's last base to the
    reverse site's outer end (1-based), so the product ends (exclusive) at
    record length - N + 1. Either primer may be the forward one.
    record_lengths is keyed by our identifiers; products carry them too."""
    ours = {emboss_name(name): name for name in record_lengths}
    products = []
    header = target = None
    hits: list[tuple[str, str, int, int]] = []
    for line in text.splitlines():
        if m := _PS_PAIR.match(line):
            header = m.group(1)
        elif m := _PS_SEQ.match(line):
            target, hits = m.group(1), []
        elif m := _PS_HIT.match(line):
            hits.append((m.group(1), m.group(2), int(m.group(3)), int(m.group(4))))
        elif (m := _PS_LEN.match(line)) and header is not None and target is not None:
            (fseq, _, fpos, fmm), (rseq, _, rpos, rmm) = sorted(hits, key=lambda h: h[1] != "forward")
            left, right = pairs[header]
            target = ours[target]
            start = fpos - 1
            end = record_lengths[target] - rpos + 1
            role = {left: "left", right: "right"}
            products.append(ToolProduct(header, target, start, end, role[fseq], role[rseq], fmm, rmm))
            if end - start != int(m.group(1)):
                raise ValueError(f"primersearch: {header} on {target}: span {end - start} "
                                 f"but amplimer length {m.group(1)}")
    return products


def tool_available(name: str) -> bool:
    return shutil.which(name) is not None


def install_hint() -> str:
    return "apt-get install -y exonerate emboss"


def run_quiet(cmd: Sequence[str], out_path: Path, cwd: Path | None = None) -> None:
    with open(out_path, "w") as out:
        subprocess.run(cmd, stdout=out, stderr=subprocess.DEVNULL, check=True, cwd=cwd,
                       env={**os.environ, "LC_ALL": "C"})


# --- why a product has no counterpart in a mismatch-only tool ----------------

_PLAIN = {b: b for b in "ACGT"}


def _mismatches(oligo: str, stretch: str, iupac: bool) -> int:
    """Mismatches of an ungapped placement: with `iupac`, codes pair with the
    bases they stand for (a target N with any); without, only equal letters
    A, C, G, T pair."""
    if len(stretch) < len(oligo):
        return len(oligo)
    if iupac:
        return sum(not MATCH[ord(a), ord(b)] for a, b in zip(oligo, stretch))
    return sum(not (a.upper() in _PLAIN and a.upper() == b.upper()) for a, b in zip(oligo, stretch))


def ungapped_mismatches(oligo: str, seq: str, start: int, end: int, forward: bool, shift: int,
                        iupac: bool) -> int:
    """The fewest mismatches of the oligo placed without gaps at a forward site
    starting at `start`, or a reverse site ending at `end`, moved by at most
    `shift` bases."""
    best = len(oligo)
    m = len(oligo)
    for s in range(-shift, shift + 1):
        if forward:
            lo = start + s
            if 0 <= lo and lo + m <= len(seq):
                best = min(best, _mismatches(oligo, seq[lo:lo + m], iupac))
        else:
            hi = end + s
            if m <= hi <= len(seq):
                best = min(best, _mismatches(reverse_complement(oligo), seq[hi - m:hi], iupac))
    return best


EXPLANATIONS = ("indel at a site", "N in the target", "IUPAC code in an oligo", "left/left or right/right",
                "other")


def _site_stretch(oligo: str, seq: str, start: int, end: int, forward: bool) -> str:
    return seq[start:start + len(oligo)] if forward else seq[max(0, end - len(oligo)):end]


def explain(product, oligos: dict[str, str], seq: str, max_edits: int) -> str:
    """Why a mismatch-only tool limited to max_edits mismatches per primer may
    miss this product: a site that needs an indel, a site over an N of the
    target (ipcress counts a target N as a mismatch, and misses some sites
    that hold one), an oligo with an IUPAC code, a pair of one primer, or none
    of these."""
    sites = ((oligos[product.fwd_primer], True), (oligos[product.rev_primer], False))
    iupac = [ungapped_mismatches(o, seq, product.start, product.end, fwd, max_edits, True) for o, fwd in sites]
    if max(iupac) > max_edits:
        return EXPLANATIONS[0]
    stretches = "".join(_site_stretch(o, seq, product.start, product.end, fwd) for o, fwd in sites)
    if set(stretches.upper()) - set("ACGT"):
        return EXPLANATIONS[1]
    if set((oligos[product.fwd_primer] + oligos[product.rev_primer]).upper()) - set("ACGT"):
        return EXPLANATIONS[2]
    if product.fwd_primer == product.rev_primer:
        return EXPLANATIONS[3]
    return EXPLANATIONS[4]


def _self_check(trials: int = 300, seed: int = 5) -> None:
    """edit_ends against the textbook dynamic programme, cell by cell, on
    random oligos and texts with IUPAC codes, N and lower case."""
    import random

    rng = random.Random(seed)
    for _ in range(trials):
        oligo = "".join(rng.choice("ACGTACGTRN") for _ in range(rng.randint(3, 12)))
        text = "".join(rng.choice("ACGTACGTNacg") for _ in range(rng.randint(0, 40)))
        k = rng.randint(0, 4)
        row = [0] * (len(text) + 1)
        for i in range(1, len(oligo) + 1):
            new = [i] + [0] * len(text)
            for j in range(1, len(text) + 1):
                cost = 0 if MATCH[ord(oligo[i - 1]), ord(text[j - 1])] else 1
                new[j] = min(row[j - 1] + cost, row[j] + 1, new[j - 1] + 1)
            row = new
        want = [min(v, k + 1) for v in row]
        got = edit_ends(oligo, np.frombuffer(text.encode(), dtype=np.uint8), k).tolist()
        if got != want:
            raise SystemExit(f"edit_ends({oligo!r}, {text!r}, {k}) = {got}, the plain programme gives {want}")
    print(f"edit_ends agrees with the plain dynamic programme on {trials} random cases")


if __name__ == "__main__":
    _self_check()

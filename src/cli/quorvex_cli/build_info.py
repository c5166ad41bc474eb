"""What ran: quorvex's version and build, the libraries' and Python's
versions, and the processor flags the extension's kernels depend on.

The extension picks its SIMD kernels from the processor at run time and does
not report the choice; what can be read from here is the compiler that built
it (the ELF `.comment` section of its shared object) and the flags of
/proc/cpuinfo that its kernels test."""

import platform
import struct
from importlib import metadata
from pathlib import Path

import quorvex

# The instruction-set flags that decide which search kernels run.
KERNEL_FLAGS = ("avx2", "avx512f", "avx512bw", "avx512vbmi")
KERNEL_NOTE = ("the extension picks its search kernels from these processor flags at run time "
               "and does not report its choice")
_ELF_MAGIC = b"\x7fELF"


def package_version(name: str) -> str | None:
    try:
        return metadata.version(name)
    except metadata.PackageNotFoundError:
        return None


def elf_comment(path: str) -> list[str]:
    """The distinct texts of an ELF file's .comment section (the compilers
    that built it), in their order; none for a file that is no ELF file."""
    try:
        data = Path(path).read_bytes()
    except OSError:
        return []
    if data[:4] != _ELF_MAGIC or len(data) < 64:
        return []
    wide, order = data[4] == 2, "<" if data[5] == 1 else ">"
    try:
        if wide:
            table, entry_size, count, names_index = struct.unpack_from(order + "Q10xHHH", data, 0x28)
            fields = order + "I20xQQ"
        else:
            table, entry_size, count, names_index = struct.unpack_from(order + "I10xHHH", data, 0x20)
            fields = order + "I12xII"
        sections = [struct.unpack_from(fields, data, table + i * entry_size) for i in range(count)]
        _, names_at, _ = sections[names_index]
        for name_at, offset, size in sections:
            end = data.index(b"\0", names_at + name_at)
            if data[names_at + name_at:end] == b".comment":
                texts = [t.decode("utf-8", "replace") for t in data[offset:offset + size].split(b"\0") if t]
                return list(dict.fromkeys(texts))
    except (struct.error, IndexError, ValueError):
        return []
    return []


def cpu_flags(cpuinfo: str = "/proc/cpuinfo") -> dict[str, bool] | None:
    """Which of KERNEL_FLAGS the processor has; None where /proc/cpuinfo
    cannot be read (not Linux)."""
    try:
        text = Path(cpuinfo).read_text(encoding="utf-8", errors="replace")
    except OSError:
        return None
    for line in text.splitlines():
        key, _, value = line.partition(":")
        if key.strip() == "flags":
            present = set(value.split())
            return {flag: flag in present for flag in KERNEL_FLAGS}
    return None


def build_info() -> dict[str, object]:
    """The program part of the run record."""
    extension = getattr(quorvex, "__file__", None) or ""
    return {
        "quorvex": {
            "version": package_version("quorvex"),
            "extension": Path(extension).name,
            "compiler": elf_comment(extension),
            "kernel_cpu_flags": cpu_flags(),
            "kernels": KERNEL_NOTE,
        },
        "python": platform.python_version(),
        "primer3_py": package_version("primer3-py"),
        "matplotlib": package_version("matplotlib"),
        "system": f"{platform.system()} {platform.machine()}",
    }

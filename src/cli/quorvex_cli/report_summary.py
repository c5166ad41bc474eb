"""The summary at the top of the report page, as HTML, from the run record:
what ran and how it ended, warnings, counts, inputs, options, stage times and
the programs."""

from collections.abc import Mapping, Sequence
from html import escape
from pathlib import PurePath
from typing import Any

from quorvex_cli.tag_style import TAG_STYLE

# Past this many inputs the list starts folded.
_FOLDED_INPUTS = 12
_DIGEST_SHOWN = 12


def _size(n: object) -> str:
    if not isinstance(n, int):
        return ""
    value = float(n)
    for unit in ("bytes", "KB", "MB", "GB"):
        if value < 1000 or unit == "GB":
            return f"{n} bytes" if unit == "bytes" else f"{value:.1f} {unit}"
        value /= 1000
    return ""


def _text(value: object) -> str:
    if value is None:
        return "-"
    if isinstance(value, bool):
        return "yes" if value else "no"
    if isinstance(value, float):
        return f"{value:g}"
    if isinstance(value, list):
        return " ".join(_text(v) for v in value)
    return str(value)


def _tag_chip(tag: str) -> str:
    colour, legend = TAG_STYLE.get(tag, ("#888888", tag))
    return f'<span class="chip" style="background:{colour}" title="{escape(tag)}"></span>{escape(legend)}'


def _counts(counts: Mapping[str, Any]) -> str:
    items = []
    for name, value in counts.items():
        label = escape(name.replace("_", " "))
        if name == "tags" and isinstance(value, Mapping):
            tags = "".join(f"<li><b>{n}</b> {_tag_chip(tag)}</li>" for tag, n in value.items())
            items.append(f'<div class="count wide"><span>{label}</span><ul class="tags">{tags}</ul></div>')
        elif isinstance(value, Mapping):
            inner = ", ".join(f"{escape(k.replace('_', ' '))} <b>{escape(_text(v))}</b>" for k, v in value.items())
            items.append(f'<div class="count wide"><span>{label}</span><p>{inner}</p></div>')
        else:
            items.append(f'<div class="count"><b>{escape(_text(value))}</b><span>{label}</span></div>')
    return f'<div class="counts">{"".join(items)}</div>'


def _inputs(inputs: Sequence[Mapping[str, Any]]) -> str:
    rows = []
    for entry in inputs:
        path = str(entry.get("path", ""))
        digest = str(entry.get("sha256", ""))
        problem = entry.get("error")
        rows.append(
            "<tr>"
            f"<td>{escape(str(entry.get('role', '')))}</td>"
            f'<td title="{escape(path)}">{escape(PurePath(path).name or path)}</td>'
            f'<td class="num">{escape(_size(entry.get("size")))}</td>'
            f'<td class="num">{escape(_text(entry.get("records", "")))}</td>'
            f"<td>{escape(str(entry.get('mtime', ''))[:19].replace('T', ' '))}</td>"
            f'<td class="mono" title="{escape(digest)}">{escape(digest[:_DIGEST_SHOWN])}</td>'
            f"<td>{escape(str(problem)) if problem else ''}</td>"
            "</tr>")
    table = ('<table class="plain"><thead><tr><th>role</th><th>file</th><th>size</th><th>records</th>'
             "<th>modified (UTC)</th><th>SHA-256</th><th></th></tr></thead>"
             f"<tbody>{''.join(rows)}</tbody></table>")
    opened = "" if len(inputs) > _FOLDED_INPUTS else " open"
    return f"<details{opened}><summary>Inputs ({len(inputs)} files)</summary>{table}</details>"


def _options(options: Mapping[str, Any]) -> str:
    cells = "".join(f"<tr><td>{escape(name)}</td><td>{escape(_text(value))}</td></tr>"
                    for name, value in options.items())
    return f'<details><summary>Options</summary><table class="plain">{cells}</table></details>'


def _stages(stages: Mapping[str, float], total: float) -> str:
    longest = max([*stages.values(), 1e-9])
    rows = "".join(
        f'<tr><td>{escape(name)}</td><td class="num">{seconds:.2f} s</td>'
        f'<td><span class="bar" style="width:{100 * seconds / longest:.0f}%"></span></td></tr>'
        for name, seconds in stages.items())
    return (f'<table class="plain stages">{rows}<tr><td><b>whole run</b></td>'
            f'<td class="num"><b>{total:.2f} s</b></td><td></td></tr></table>')


def _programs(record: Mapping[str, Any]) -> str:
    own = record.get("quorvex") or {}
    flags = own.get("kernel_cpu_flags")
    shown_flags = ("unknown" if not isinstance(flags, Mapping)
                   else " ".join(name for name, present in flags.items() if present) or "none")
    rows = [("quorvex", own.get("version")), ("extension", own.get("extension")),
            ("compiler", "; ".join(own.get("compiler") or []) or "unknown"),
            ("processor flags", f"{shown_flags} ({own.get('kernels', '')})"),
            ("Python", record.get("python")), ("primer3-py", record.get("primer3_py")),
            ("matplotlib", record.get("matplotlib")), ("system", record.get("system"))]
    cells = "".join(f"<tr><td>{escape(k)}</td><td>{escape(_text(v))}</td></tr>" for k, v in rows)
    return f'<details><summary>Programs</summary><table class="plain">{cells}</table></details>'


def summary_html(record: Mapping[str, Any]) -> str:
    inputs = record.get("inputs") or []
    named = next((e for e in inputs if e.get("role") in ("reference", "candidate table")), None)
    subject = f" — {escape(PurePath(str(named['path'])).name)}" if named else ""
    status = record.get("exit_status")
    ended = "finished" if status == 0 else f"ended with exit status {escape(_text(status))}"
    parts = [f"<h1>quorvex {escape(_text(record.get('command')))}{subject}</h1>",
             f'<p class="sub">started {escape(_text(record.get("started")))}, {ended}, '
             f'{float(record.get("total_seconds") or 0):.1f} s; '
             f'<span class="mono">{escape(" ".join(record.get("command_line") or []))}</span></p>']
    warnings = list(record.get("warnings") or [])
    if record.get("error"):
        warnings.insert(0, f"error: {record['error']}")
    if warnings:
        parts.append('<ul class="warnings">' + "".join(f"<li>{escape(w)}</li>" for w in warnings) + "</ul>")
    parts.append(_counts(record.get("counts") or {}))
    parts.append('<div class="columns">')
    parts.append(f"<div>{_inputs(inputs)}{_options(record.get('options') or {})}{_programs(record)}</div>")
    parts.append(f"<div><h3>Stage times</h3>"
                 f"{_stages(record.get('stage_seconds') or {}, float(record.get('total_seconds') or 0))}</div>")
    parts.append("</div>")
    return f'<section id="summary">{"".join(parts)}</section>'

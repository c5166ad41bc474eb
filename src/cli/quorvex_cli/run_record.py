"""The run record (run.json): what ran, on which inputs, with which options,
what it found, how long each stage took and how it ended.

Its keys come in one fixed order and the options by name, so that two runs
with the same inputs and options give files that differ only in their times
(`started`, `stage_seconds`, `total_seconds`)."""

import argparse
import json
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field

from quorvex_cli import run_clock
from quorvex_cli.build_info import build_info
from quorvex_cli.errors import PROG
from quorvex_cli.input_files import InputFile, describe_inputs
from quorvex_cli.options import usable_cores

RUN_JSON = "run.json"
# The record's keys whose values change from run to run by themselves.
TIME_KEYS = ("started", "stage_seconds", "total_seconds")


@dataclass(frozen=True)
class RunFacts:
    """What a command knows at its end: its name, its options, its inputs,
    its counts and warnings, and how it ends."""

    command: str
    args: argparse.Namespace
    inputs: Sequence[InputFile]
    counts: Mapping[str, object]
    warnings: Sequence[str] = ()
    # Options whose value the command settles after parsing (a default that
    # depends on another option), by name.
    settled: Mapping[str, object] = field(default_factory=dict)
    exit_status: int = 0
    error: str | None = None


def _plain(value: object) -> object:
    """A value as JSON holds it: tuples as lists, anything unknown as text."""
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, (list, tuple)):
        return [_plain(v) for v in value]
    return str(value)


def options_of(args: argparse.Namespace, settled: Mapping[str, object]) -> dict[str, object]:
    """Every option of the command with the value it ran with, by name."""
    values = {name: value for name, value in vars(args).items() if not callable(value)}
    values.update(settled)
    return {name: _plain(values[name]) for name in sorted(values)}


def run_record(facts: RunFacts) -> dict[str, object]:
    clock = run_clock.current()
    # --threads 0 means one per core, as for the run itself.
    threads = getattr(facts.args, "threads", 0) or usable_cores()
    with clock.stage("run record"):
        inputs = describe_inputs(facts.inputs, threads)
    record: dict[str, object] = {
        **build_info(),
        "command": facts.command,
        "command_line": [PROG, *clock.argv],
        "options": options_of(facts.args, facts.settled),
        "inputs": inputs,
        "counts": dict(facts.counts),
        "warnings": list(facts.warnings),
        "exit_status": facts.exit_status,
    }
    if facts.error is not None:
        record["error"] = facts.error
    record["started"] = clock.started.isoformat(timespec="seconds")
    record["stage_seconds"] = {name: round(s, 3) for name, s in clock.stage_seconds().items()}
    record["total_seconds"] = round(clock.elapsed(), 3)
    return record


def record_json(record: Mapping[str, object]) -> str:
    return json.dumps(record, indent=2, ensure_ascii=False) + "\n"

"""Veltrox from Python: run traces and sums, read results files into numpy
arrays, and get the room-acoustic parameters of `veltrox report`.

    import veltrox
    run = veltrox.trace("examples/hall/hall.ray", level=6)
    results = veltrox.read_results(run.results[0])
    params = veltrox.parameters(results)

Each trace and each sum runs in a process of its own (the library keeps
state for the whole process and reads VELTROX.INI and veltrox.mat from the
run's folder when it is loaded): the `veltrox` command, or, when a library
is named with library= (or no command is found), a small runner that loads
libveltrox.so.1 through ctypes. See docs/python.md.
"""
from __future__ import annotations

import json
import os
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable, Sequence

import numpy as np

from ._locate import NotFound, find_command, find_library
from .results import BANDS, Receiver, Results, leading_number, read_results

__all__ = ["trace", "sum", "read_results", "parameters", "parameter_array", "Results", "Receiver",
           "TraceRun", "VeltroxError", "NotFound", "BANDS", "SETTINGS", "PARTS", "find_command",
           "find_library"]
__version__ = "1.6"

#: The settings of trace() and the switch letter of each.
SETTINGS = {
    "save_all": "A", "balloon": "B", "temperature": "C", "diffraction": "D", "error_log": "E",
    "format": "F", "history": "H", "level": "L", "diffusion": "N", "precision": "P",
    "randomize_after": "R", "hit_level": "S", "time": "T", "humidity": "U",
}


class VeltroxError(RuntimeError):
    """A trace, sum or report that did not end with status 0."""

    def __init__(self, message: str, returncode: int, stderr: str):
        super().__init__(message)
        self.returncode = returncode
        self.stderr = stderr


@dataclass
class TraceRun:
    """What one trace or sum did: its command line, status and messages, and
    the results files it wrote (replaced or added)."""

    args: list[str]
    returncode: int
    stderr: str
    results: list[Path] = field(default_factory=list)


def _switch_words(settings: dict) -> list[str]:
    words = []
    for name, value in settings.items():
        letter = SETTINGS.get(name)
        if letter is None:
            raise TypeError(f"unknown setting {name!r}; the settings are {', '.join(SETTINGS)}")
        if isinstance(value, bool):
            value = int(value)
        if not isinstance(value, (int, float)):
            raise TypeError(f"setting {name} needs a number, not {value!r}")
        words.append(f"-{letter}{value!r}" if isinstance(value, float) else f"-{letter}{value}")
    return words


def _join_words(words: Iterable[str]) -> str:
    """One command line for the library: a word holding white space, or
    starting with a quote, in a quote character that it does not hold."""
    parts = []
    for word in words:
        if any(c.isspace() for c in word) or word[:1] in ('"', "'"):
            quote = "'" if '"' in word else '"'
            word = quote + word + quote
        parts.append(word)
    return " ".join(parts)


def _stamps(folder: Path, stem: str) -> dict[str, tuple[int, int]]:
    stamps = {}
    for path in folder.glob(stem + "._*"):
        # Only MODEL.TAG: a backup (MODEL.__a.bak) is no results file of the run.
        if path.stem != stem:
            continue
        tag = path.suffix[1:]
        if len(tag) >= 3 and set(tag) <= set("_abcdefghijklmnopqrstuvwxyz"):
            info = path.stat()
            stamps[path.name] = (info.st_ino, info.st_mtime_ns)
    return stamps


def _run(args: Sequence[str], cwd: Path | None, env: dict, timeout: float | None, check: bool,
         what: str) -> subprocess.CompletedProcess:
    done = subprocess.run(list(args), cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          errors="replace", timeout=timeout)
    if check and done.returncode != 0:
        last = done.stderr.strip().splitlines()[-1:] or [""]
        raise VeltroxError(f"{what} ended with status {done.returncode}: {last[0]}", done.returncode,
                           done.stderr)
    return done


#: The parts of a run that trace() takes, with the command's option and the
#: library's environment variable of each.
PARTS = {"sources": ("--sources", "VELTROX_SOURCES"), "receivers": ("--receivers", "VELTROX_RECEIVERS")}


def _range_text(name: str, value) -> str | None:
    """"N" or "A-B" for a part given as a number, a (first, last) pair, a
    range of consecutive numbers or such a text; None for None."""
    if value is None:
        return None
    if isinstance(value, range):
        if value.step != 1 or len(value) == 0:
            raise ValueError(f"{name} must be consecutive numbers, not {value!r}")
        value = (value.start, value.stop - 1)
    if isinstance(value, str):
        first, _, last = value.partition("-")
        value = (first, last or first)
    if isinstance(value, bool) or not isinstance(value, (int, tuple, list)):
        raise TypeError(f"{name} needs a number, a (first, last) pair or a range, not {value!r}")
    first, last = (value, value) if isinstance(value, int) else value
    try:
        first, last = int(first), int(last)
    except (TypeError, ValueError):
        raise ValueError(f"{name} needs whole numbers, not {value!r}") from None
    if not 1 <= first <= last:
        raise ValueError(f"{name} counts from 1 and needs first <= last, not {value!r}")
    return str(first) if first == last else f"{first}-{last}"


def _source_tag(index: int) -> str:
    """The extension of source `index`'s results file (0: "__a", 26: "_aa"),
    as the library names them."""
    front, n = "", index // 26
    while n > 0:
        n -= 1
        front = chr(ord("a") + n % 26) + front
        n //= 26
    return "_" + (front or "_") + chr(ord("a") + index % 26)


def _call(entry: str, argument_words: list[str], folder: Path, *, extra_args: Sequence[str],
          threads: int | None, command, library, timeout, check,
          parts: dict | None = None) -> subprocess.CompletedProcess:
    env = dict(os.environ)
    parts = parts or {}
    # A part that is not asked for is the whole run, whatever the caller's
    # environment holds.
    for _, variable in PARTS.values():
        env.pop(variable, None)
    use_library = library is not None
    if not use_library:
        try:
            program = find_command(command)
        except NotFound:
            if command is not None:
                raise
            use_library = True
    if not use_library:
        args = [str(program), "-C", str(folder), entry.lower(), *argument_words]
        if threads is not None:
            args += ["--threads", str(int(threads))]
        for name, text in parts.items():
            args += [PARTS[name][0], text]
        args += list(extra_args)
        return _run(args, None, env, timeout, check, f"veltrox {entry.lower()}")
    if extra_args:
        raise ValueError("extra_args are words of the veltrox command; name the command, not a library")
    lib = find_library(library, command)
    if os.sep in lib:
        lib = str(Path(lib).resolve())
    if threads is not None:
        env["VELTROX_THREADS"] = str(int(threads))
    for name, text in parts.items():
        env[PARTS[name][1]] = text
    line = _join_words(argument_words) if entry == "Trace" else argument_words[0]
    runner = Path(__file__).with_name("_runner.py")
    return _run([sys.executable, str(runner), lib, entry, line], folder, env, timeout, check,
                f"{entry} of {lib}")


def _folder_and_name(path: str | os.PathLike, folder: str | os.PathLike | None) -> tuple[Path, str]:
    path = Path(path)
    if folder is None:
        return (path.parent if str(path.parent) else Path(".")), path.name
    return Path(folder), str(path)


def trace(model: str | os.PathLike, folder: str | os.PathLike | None = None, *,
          threads: int | None = None, sources=None, receivers=None, extra_args: Sequence[str] = (),
          command=None, library=None, timeout: float | None = None, check: bool = True,
          **settings) -> TraceRun:
    """Traces `model` in a process of its own and returns what it wrote.

    The run happens in `folder` (default: the model's folder), whose
    VELTROX.INI and veltrox.mat apply; the model is then named relative to
    it. `settings` are switches by name (level=8, time=1.5, diffusion=False;
    see SETTINGS); `threads` is --threads; `extra_args` are further words for
    the veltrox command, passed after the others. With check, a status other
    than 0 raises VeltroxError.

    `sources` and `receivers` trace a part of the run (a number, a (first,
    last) pair or a range, counted from 1): the sources' results files as the
    whole run writes them, or a receiver group's files MODEL.rA-B.__a, which
    `veltrox merge` joins (docs/cluster.md). Parts are independent, so they
    can be traced on several machines at once.
    """
    folder, name = _folder_and_name(model, folder)
    parts = {part: text for part, text in (("sources", _range_text("sources", sources)),
                                           ("receivers", _range_text("receivers", receivers)))
             if text is not None}
    stem = Path(name).stem
    if "receivers" in parts:
        first, _, last = parts["receivers"].partition("-")
        stem += f".r{first}-{last or first}"
    results_folder = folder / Path(name).parent
    before = _stamps(results_folder, stem)
    done = _call("Trace", [name, *_switch_words(settings)], folder, extra_args=extra_args,
                 threads=threads, command=command, library=library, timeout=timeout, check=check,
                 parts=parts)
    after = _stamps(results_folder, stem)
    written = sorted(results_folder / n for n, stamp in after.items() if before.get(n) != stamp)
    if "sources" in parts:
        # Other parts may be writing beside this one at the same time.
        first, _, last = parts["sources"].partition("-")
        own = {f"{stem}.{_source_tag(i - 1)}" for i in range(int(first), int(last or first) + 1)}
        written = [path for path in written if path.name in own]
    return TraceRun(list(done.args), done.returncode, done.stderr, written)


def sum(listfile: str | os.PathLike, folder: str | os.PathLike | None = None, *, command=None,
        library=None, timeout: float | None = None, check: bool = True) -> TraceRun:
    """Adds up the results files of a list file (veltrox sum) in a process of
    its own; `results` holds the summed file (line 2 of the list with the
    extension ___) when it was written."""
    folder, name = _folder_and_name(listfile, folder)
    lines = (folder / name).read_text(encoding="latin-1").splitlines()
    output = Path(lines[1].replace('"', "").strip()).with_suffix(".___") if len(lines) > 1 else None
    target = folder / output if output else None
    before = target.stat().st_mtime_ns if target and target.exists() else None
    done = _call("Sum", [name], folder, extra_args=(), threads=None, command=command, library=library,
                 timeout=timeout, check=check)
    written = [target] if target and target.exists() and target.stat().st_mtime_ns != before else []
    return TraceRun(list(done.args), done.returncode, done.stderr, written)


def parameters(results: Results | str | os.PathLike, *, command=None,
               timeout: float | None = None) -> dict:
    """The room-acoustic parameters of a results file, as `veltrox report
    --json` gives them: a dict with "file", "model", "receivers" (each with
    "index", "position", "directTime" and "bands", a list of dicts holding
    "band", "T30", "EDT", "C80", ...) and so on."""
    path = results.path if isinstance(results, Results) else Path(results)
    done = _run([str(find_command(command)), "report", "--json", str(path)], None, dict(os.environ),
                timeout, True, "veltrox report")
    return json.loads(done.stdout)["files"][0]


def parameter_array(params: dict, name: str) -> np.ndarray:
    """One parameter of every receiver and band as an array (receivers,
    bands), the bands in the report's order (the ten octaves, then the
    totals it gives); a value the report leaves out is nan."""
    rows = []
    for receiver in params["receivers"]:
        rows.append([np.nan if band.get(name) is None else float(band[name]) for band in receiver["bands"]])
    return np.array(rows, dtype=float)

"""Reading a results file (or a summed one) into numpy arrays."""
from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

#: Centre frequencies of the ten octave bands, in Hz.
BANDS = (31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0)

_LEADING_NUMBER = re.compile(r"\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?")


def leading_number(text: str, default: float = 0.0) -> float:
    """The value's leading decimal number, as the library reads it ("1 s" is 1)."""
    match = _LEADING_NUMBER.match(text)
    return float(match.group(0)) if match else default


@dataclass
class Receiver:
    """One receiver block of a results file."""

    index: int
    position: np.ndarray
    axis: np.ndarray
    #: Time of the direct sound (the histogram's first time), in s.
    direct: float
    #: The lateral sums as written: LFC, LE and LF per band, each divided by
    #: the band's early energy where that is positive. The older unlabelled
    #: layout holds LFC only (le and lf are None).
    lfc: np.ndarray
    le: np.ndarray | None
    lf: np.ndarray | None
    #: Energy per time class and band: shape (classes, 10).
    histogram: np.ndarray


@dataclass
class Results:
    path: Path
    #: Every header section by name ([Version], [File], [Model],
    #: [Statistics], [Parameters]), each as a dict of its key texts.
    sections: dict[str, dict[str, str]]
    #: The [Source] sections, in file order.
    sources: list[dict[str, str]] = field(default_factory=list)
    receivers: list[Receiver] = field(default_factory=list)

    @property
    def precision(self) -> float:
        """Width of one time class in s."""
        return leading_number(self.sections.get("Parameters", {}).get("Precision", "0.001"))

    @property
    def time(self) -> float:
        return leading_number(self.sections.get("Parameters", {}).get("Time", "1"))

    def times(self) -> np.ndarray:
        """The start time of each class of the histograms, in s."""
        classes = self.receivers[0].histogram.shape[0] if self.receivers else 0
        return np.arange(classes) * self.precision

    def receiver(self, index: int) -> Receiver:
        """The receiver with the block number `index` ([Microphone_index])."""
        for r in self.receivers:
            if r.index == index:
                return r
        raise KeyError(f"{self.path} has no receiver {index}")


def _numbers(text: str, count: int | None = None) -> np.ndarray:
    values = np.array(text.split(), dtype=float)
    if count is not None and values.size != count:
        raise ValueError(f"expected {count} numbers, found {values.size}: {text!r}")
    return values


def _after_equals(line: str) -> str:
    if "=" not in line:
        raise ValueError(f"expected a line with '=': {line!r}")
    return line.split("=", 1)[1]


def read_results(path: str | os.PathLike) -> Results:
    """The header sections, the sources and every receiver of a results file."""
    path = Path(path)
    lines = path.read_text(encoding="latin-1").splitlines()
    results = Results(path=path, sections={})
    i = 0
    while i < len(lines) and not lines[i].startswith("[Microphone_"):
        line = lines[i]
        i += 1
        if not line.startswith("[") or "]" not in line:
            continue
        name = line[1:line.index("]")]
        if name.lower() == "end":
            break
        values: dict[str, str] = {}
        while i < len(lines) and lines[i].strip() and not lines[i].startswith("["):
            if "=" in lines[i]:
                key, value = lines[i].split("=", 1)
                values[key.strip()] = value.strip()
            i += 1
        if name == "Source":
            results.sources.append(values)
        else:
            results.sections[name] = values
    # Format 1.2 and above: the labelled blocks (the value is stored in
    # single precision, hence the margin).
    labelled = leading_number(results.sections.get("Parameters", {}).get("Format", "1"), 1) >= 1.2 - 1e-6
    while i < len(lines) and lines[i].startswith("[Microphone_"):
        index = int(lines[i][len("[Microphone_"):lines[i].index("]")])
        i += 1
        if labelled:
            placement = _numbers(_after_equals(lines[i]), 6)
            direct = leading_number(_after_equals(lines[i + 1]))
            lfc, le, lf = (_numbers(_after_equals(lines[i + k]), 10) for k in (2, 3, 4))
            i += 6  # past " Impulse response ="
        else:
            placement = _numbers(lines[i], 6)
            lfc, le, lf = _numbers(lines[i + 1], 10), None, None
            direct = leading_number(lines[i + 2])
            i += 3
        start = i
        while i < len(lines) and lines[i].strip() and not lines[i].startswith("["):
            i += 1
        histogram = _numbers(" ".join(lines[start:i])).reshape(-1, 10)
        results.receivers.append(Receiver(index, placement[:3], placement[3:], direct, lfc, le, lf,
                                          histogram))
        while i < len(lines) and not lines[i].strip():
            i += 1
    return results
